#include "engine/kept_places.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <string>
#include <string_view>

#include "engine/pieces_in_order.h"

namespace vesk {
namespace {

// Pieces of at most this many lines keep the buffers of the pieces in flight small, and are
// large enough that handing them out costs little beside their work.
constexpr std::uint64_t kMostPieceLines = 16384;
// How many replaced places ahead the text of a group's last line is fetched.
constexpr std::size_t kTextsAhead = 8;

// Calls `visit(line)` for each line of `block`, whose lines each end with a line feed.
template <typename Visit>
void ForEachLineOf(std::string_view block, Visit visit) {
    while (!block.empty()) {
        const std::size_t end = block.find('\n');
        visit(block.substr(0, end));
        block.remove_prefix(end + 1);
    }
}

bool HasBit(const std::vector<std::uint64_t>& bits, std::uint64_t number) {
    return number / 64 < bits.size() && ((bits[number / 64] >> (number % 64)) & 1) != 0;
}

// A set of line numbers that tells, for a number, how many lower ones it holds.
class RankedNumbers {
  public:
    explicit RankedNumbers(std::uint64_t lines) : m_bits((lines + 63) / 64) {}
    /// Safe on many threads at once.
    void Add(std::uint64_t number) {
        std::atomic_ref(m_bits[number / 64])
            .fetch_or(std::uint64_t{1} << (number % 64), std::memory_order_relaxed);
    }
    /// After the last Add.
    void Count() {
        m_before.reserve(m_bits.size());
        std::uint64_t before = 0;
        for (const std::uint64_t word : m_bits) {
            m_before.push_back(before);
            before += static_cast<std::uint64_t>(std::popcount(word));
        }
    }
    bool Has(std::uint64_t number) const { return HasBit(m_bits, number); }
    std::uint64_t Rank(std::uint64_t number) const {
        const std::uint64_t below = (std::uint64_t{1} << (number % 64)) - 1;
        return m_before[number / 64] +
               static_cast<std::uint64_t>(std::popcount(m_bits[number / 64] & below));
    }

  private:
    std::vector<std::uint64_t> m_bits;
    std::vector<std::uint64_t> m_before;  // for each word, the numbers in the words before it
};

// The lines in pieces of a whole number of bit words, several for each thread.
class Pieces {
  public:
    Pieces(KeptList& kept, unsigned threads) : m_lines(kept.Lines()) {
        const std::uint64_t even = m_lines / (std::uint64_t{threads} * 4) / 64 * 64;
        m_pieceLines = std::clamp<std::uint64_t>(even, 64, kMostPieceLines);
        const std::size_t count =
            static_cast<std::size_t>((m_lines + m_pieceLines - 1) / m_pieceLines);
        m_starts.reserve(count + 1);
        for (std::size_t piece = 0; piece < count; ++piece) {
            m_starts.push_back(kept.EntryOfLine(FirstLine(piece)));
        }
        m_starts.push_back(kept.NextEntry());
    }

    std::size_t Count() const noexcept { return m_starts.size() - 1; }
    std::uint64_t FirstLine(std::size_t piece) const noexcept { return piece * m_pieceLines; }
    KeptList::Entry Start(std::size_t piece) const { return m_starts[piece]; }
    KeptList::Entry End(std::size_t piece) const { return m_starts[piece + 1]; }

  private:
    std::uint64_t m_lines;
    std::uint64_t m_pieceLines;
    std::vector<KeptList::Entry> m_starts;
};

// What a piece in flight works in.
struct PieceBuffers {
    std::string read;  // its lines, where they are read from the file
    std::string out;
    std::string dropped;
    std::vector<std::size_t> at;
};

}  // namespace

void WriteKeptPlaces(KeptPlaces places, AtomicFile& destination, AtomicFile* dropped,
                     unsigned helpers) {
    KeptList& kept = places.kept;
    const std::vector<LatestLines>& tables = places.lastLines;
    const auto eachTable = [&](const std::function<void(const LatestLines&)>& visit) {
        ForEachPieceInOrder(
            tables.size(), helpers, tables.size(), [&](std::size_t table) { visit(tables[table]); },
            [](std::size_t) {});
    };
    // The replaced kept lines and the last lines, and for each last line, by its rank among
    // them, the rank of its group's kept line among the replaced: where its text goes.
    RankedNumbers replacedKept(kept.Lines());
    RankedNumbers lastLines(kept.Lines());
    eachTable([&](const LatestLines& table) {
        table.ForEach([&](std::uint64_t keptLine, std::uint64_t last) {
            replacedKept.Add(keptLine);
            lastLines.Add(last);
        });
    });
    replacedKept.Count();
    lastLines.Count();
    std::size_t groups = 0;
    for (const LatestLines& table : tables) {
        groups += table.Size();
    }
    std::vector<std::uint64_t> placeOfLast(groups);
    eachTable([&](const LatestLines& table) {
        table.ForEach([&](std::uint64_t keptLine, std::uint64_t last) {
            placeOfLast[lastLines.Rank(last)] = replacedKept.Rank(keptLine);
        });
    });
    places.lastLines = {};

    const Pieces pieces(kept, helpers + 1);
    const std::size_t ahead = std::size_t{helpers + 1} * 2;
    std::vector<PieceBuffers> buffers(ahead);
    const auto linesOf = [&](std::size_t piece, PieceBuffers& buffer) {
        return kept.Bytes(pieces.Start(piece), pieces.End(piece), places.lineFile, buffer.read);
    };

    // The last lines' texts, for each replaced kept line in their order.
    std::vector<std::string> lastTextsOfPiece(groups > 0 ? pieces.Count() : 0);
    std::vector<const char*> textOfPlace(groups);
    if (groups > 0) {
        ForEachPieceInOrder(
            pieces.Count(), helpers, ahead,
            [&](std::size_t piece) {
                PieceBuffers& buffer = buffers[piece % ahead];
                buffer.out.clear();
                buffer.at.clear();
                std::uint64_t number = pieces.FirstLine(piece);
                ForEachLineOf(linesOf(piece, buffer), [&](std::string_view line) {
                    if (lastLines.Has(number++)) {
                        buffer.at.push_back(buffer.out.size());
                        buffer.out.append(line).push_back('\n');
                    }
                });
                std::string& texts = lastTextsOfPiece[piece];
                texts.assign(buffer.out);  // no room to spare: they stay to the end
                const std::uint64_t rank = lastLines.Rank(pieces.FirstLine(piece));
                for (std::size_t text = 0; text < buffer.at.size(); ++text) {
                    textOfPlace[placeOfLast[rank + text]] = texts.data() + buffer.at[text];
                }
            },
            [](std::size_t) {});
    }
    placeOfLast = {};

    // Each kept place in order, with its group's last line where it had a duplicate.
    ForEachPieceInOrder(
        pieces.Count(), helpers, ahead,
        [&](std::size_t piece) {
            PieceBuffers& buffer = buffers[piece % ahead];
            buffer.out.clear();
            buffer.dropped.clear();
            const auto drop = [&](std::string_view line) {
                if (dropped != nullptr) {
                    buffer.dropped.append(line).push_back('\n');
                }
            };
            std::uint64_t number = pieces.FirstLine(piece);
            std::uint64_t replaced = replacedKept.Rank(number);
            // Runs of kept lines that lie side by side go out in one copy.
            const std::string_view lines = linesOf(piece, buffer);
            const char* runBegin = lines.data();
            const char* runEnd = lines.data();
            const auto keepRun = [&] {
                buffer.out.append(runBegin, static_cast<std::size_t>(runEnd - runBegin));
            };
            ForEachLineOf(lines, [&](std::string_view line) {
                const std::uint64_t here = number++;
                if (HasBit(places.notKept, here)) {
                    if (!lastLines.Has(here)) {
                        drop(line);  // replaced by a later line, or removed
                    }
                    return;
                }
                if (replacedKept.Has(here)) {
                    drop(line);
                    keepRun();
                    // The texts lie scattered: the ones a few places on are fetched ahead.
                    if (replaced + kTextsAhead < textOfPlace.size()) {
                        __builtin_prefetch(textOfPlace[replaced + kTextsAhead]);
                    }
                    const char* text = textOfPlace[replaced++];
                    const char* end = text;
                    while (*end++ != '\n') {
                    }
                    buffer.out.append(text, end);
                    runBegin = runEnd = line.data() + line.size() + 1;
                    return;
                }
                if (line.data() != runEnd) {
                    keepRun();
                    runBegin = line.data();
                }
                runEnd = line.data() + line.size() + 1;
            });
            keepRun();
        },
        [&](std::size_t piece) {
            const PieceBuffers& buffer = buffers[piece % ahead];
            destination.Write(buffer.out.data(), buffer.out.size());
            if (dropped != nullptr) {
                dropped->Write(buffer.dropped.data(), buffer.dropped.size());
            }
        });
}

}  // namespace vesk
