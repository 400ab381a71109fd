#include "engine/line_batch.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>

#include "engine/form_hash.h"

namespace vesk {
namespace {

constexpr std::size_t kMaxLines = 16 * 1024;
constexpr std::size_t kMaxBytes = 1024 * 1024;

bool ViewsInto(std::string_view part, std::string_view whole) {
    const std::less_equal<const char*> notAfter;
    return notAfter(whole.data(), part.data()) &&
           notAfter(part.data() + part.size(), whole.data() + whole.size());
}

}  // namespace

void LineBatch::Clear() {
    m_reachedEnd = false;
    m_fromPiece = false;
    m_readerLines = 0;
    m_text = {};
    m_bytes.clear();
    m_ends.clear();
    m_warnings.clear();
    m_readError = nullptr;
    m_workError = nullptr;
}

void LineBatch::MakeRoomForForms() {
    m_forms.resize(m_ends.size());
    m_hashes.resize(m_ends.size());
    m_partOfLine.resize(m_ends.size());
    if (m_changedForms.size() < m_ends.size()) {
        m_changedForms.resize(m_ends.size());
    }
}

void LineBatch::Fill(CLineReader& reader) {
    Clear();
    reader.SetWarningHandler([this](const std::string& title, const std::string& text) {
        m_warnings.push_back({m_ends.size(), title, text});
    });
    try {
        while (m_ends.size() < kMaxLines && m_bytes.size() - m_ends.size() < kMaxBytes) {
            if (reader.AppendLine(m_bytes) == 0) {
                m_reachedEnd = true;
                break;
            }
            m_ends.push_back(m_bytes.size());
            m_bytes.push_back('\n');
        }
    } catch (...) {
        m_readError = std::current_exception();
    }
    reader.SetWarningHandler({});
    m_text = m_bytes;
    MakeRoomForForms();
}

void LineBatch::ReadPiece(CLineReader& reader) {
    Clear();
    m_fromPiece = true;
    reader.ReadPiece(m_piece);
    m_reachedEnd = m_piece.end == SourcePiece::End::FileEnd;
    m_readError = m_piece.readError;
}

// Each line's bytes and a line feed: at most one more byte than the piece for each long line's
// cut and the last line. Room for the largest piece the buffer holds, so that it stays the
// same from piece to piece.
std::size_t LineBatch::BytesForPiece() const {
    const std::size_t most = std::max(m_piece.capacity, m_piece.size);
    return most + most / (m_piece.bufferSize - 1) + 1;
}

// Exact lines, and the lines of most lists, which end in LF or CR LF and are neither blank nor
// long, stand in the piece as the batch holds them, but for the CRs: only their ends need
// finding. (A CR LF that a chunk's end splits gives the same line, as the LF then starts no
// blank line.) False, with nothing done, for a piece that needs the whole grammar.
bool LineBatch::SplitPlainPiece() {
    const std::string_view text = m_piece.Text();
    const bool exact = m_piece.grammar == LineGrammar::Exact;
    if (!exact && m_piece.end == SourcePiece::End::InLongLine) {
        return false;
    }
    const auto find = [&text](char byte, std::size_t from) {
        const void* hit = std::memchr(text.data() + from, byte, text.size() - from);
        return hit == nullptr
                   ? text.size()
                   : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    };
    const auto giveUp = [this] {
        m_bytes.clear();
        m_ends.clear();
        return false;
    };
    const std::size_t capacity = m_piece.bufferSize - 1;
    std::size_t nextCr = exact ? text.size() : find('\r', 0);
    std::size_t start = 0;   // of the next line
    std::size_t copied = 0;  // the text before is in m_bytes, without the CRs
    for (std::size_t lineFeed = find('\n', 0); lineFeed < text.size();
         lineFeed = find('\n', start)) {
        std::size_t end = lineFeed;
        if (nextCr < lineFeed) {
            if (nextCr + 1 != lineFeed) {
                return giveUp();
            }
            end = nextCr;
            if (copied == 0) {
                m_bytes.reserve(BytesForPiece());
            }
            m_bytes.append(text.data() + copied, end - copied);
            copied = lineFeed;
            nextCr = find('\r', lineFeed);
        }
        if (!exact && (end == start || end - start > capacity)) {
            return giveUp();
        }
        m_ends.push_back(m_bytes.size() + (lineFeed - copied));
        start = lineFeed + 1;
    }
    // What follows the last LF: under way at a read error, the last line at the file's end,
    // and a line that a CR ends in any piece.
    const std::size_t rest = text.size() - start;
    const bool lastLine = rest > 0 && m_piece.end == SourcePiece::End::FileEnd;
    if (!exact && (nextCr < text.size() || (lastLine && rest > capacity))) {
        return giveUp();
    }
    const std::size_t lines = lastLine ? text.size() : start;
    if (copied == 0) {
        // No CR to drop: the piece itself is the batch's text, its last line given a line feed
        // in the room that a short read left.
        assert(!lastLine || lines < m_piece.capacity);
        if (lastLine) {
            m_ends.push_back(lines);
            m_piece.bytes[lines] = '\n';
        }
        m_text = {m_piece.bytes.get(), lines + (lastLine ? 1 : 0)};
    } else {
        m_bytes.append(text.data() + copied, lines - copied);
        if (lastLine) {
            m_ends.push_back(m_bytes.size());
            m_bytes.push_back('\n');
        }
        m_text = m_bytes;
    }
    m_readerLines = m_ends.size();
    return true;
}

void LineBatch::SplitPiece() {
    if (SplitPlainPiece()) {
        MakeRoomForForms();
        return;
    }
    LineSplitter splitter(m_piece.bufferSize, m_piece.grammar);
    splitter.Feed(m_piece.Text(), m_piece.offsetInChunk);
    m_bytes.reserve(BytesForPiece());
    const auto endLine = [&](bool overflow) {
        if (overflow) {
            m_warnings.push_back({m_ends.size(), kOverflowTitle, {}, splitter.Line()});
        }
        m_ends.push_back(m_bytes.size());
        m_bytes.push_back('\n');
    };
    for (;;) {
        std::string_view bytes;
        const LineSplitter::Stop stop = splitter.Next(bytes);
        m_bytes.append(bytes);
        if (stop == LineSplitter::Stop::NeedText) {
            break;
        }
        endLine(stop == LineSplitter::Stop::Overflow);
    }
    switch (m_piece.end) {
        case SourcePiece::End::AtLineStart:
            break;
        case SourcePiece::End::InLongLine:
        case SourcePiece::End::FileEnd:
            if (splitter.Finish()) {
                endLine(m_piece.end == SourcePiece::End::InLongLine);
            }
            break;
        case SourcePiece::End::ReadError:
            m_bytes.resize(Start(m_ends.size()));  // the line under way was not read to its end
            break;
    }
    m_readerLines = splitter.Line();
    m_text = m_bytes;
    MakeRoomForForms();
}

void LineBatch::NumberWarnings(std::uint64_t readerLinesBefore) {
    if (!m_fromPiece) {
        return;
    }
    for (Warning& warning : m_warnings) {
        warning.text = OverflowWarning(readerLinesBefore + warning.readerLine, m_piece.bufferSize);
    }
}

void LineBatch::ComputeForms(const RuleSet& rules, std::optional<std::string_view> ignore) {
    RuleSet::Scratch scratch;
    const unsigned parts = std::max(Parts(), 1u);
    for (std::vector<PartLine>& lines : m_partLines) {
        lines.clear();
    }
    for (std::size_t index = 0; index < Size(); ++index) {
        const std::string_view line = Line(index);
        std::string_view form = rules.Normalise(line, scratch);
        if (!ViewsInto(form, line)) {
            m_changedForms[index].assign(form);  // the scratch buffer is reused by the next line
            form = m_changedForms[index];
        }
        m_forms[index] = form;
        const std::uint64_t hash = HashForm(form);
        const unsigned part = PartOfHash(hash, parts);
        m_hashes[index] = hash;
        m_partOfLine[index] = static_cast<std::uint8_t>(part);
        if (!m_partLines.empty()) {
            m_partLines[part].push_back({hash, static_cast<std::uint32_t>(index),
                                         ignore && StartsWithPrefix(line, *ignore)});
        }
    }
}

void LineBatch::RethrowWorkError() const {
    if (m_workError) {
        std::rethrow_exception(m_workError);
    }
}

void LineBatch::RethrowReadError() const {
    if (m_readError) {
        std::rethrow_exception(m_readError);
    }
}

}  // namespace vesk
