#include "engine/line_decider.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <new>

#include "engine/form_hash.h"

namespace vesk {
namespace {

// How many of its lines ahead a decider fetches what a line's search needs, so that the cache
// misses of many lines overlap: the index's group, then what locates the kept line it likely
// names, then that line's text, each once the step before has come.
constexpr std::size_t kGroupAhead = 24;
// Under ReplaceLast, before the place: the slot of the likely kept line's latest line, which is
// the line compared.
constexpr std::size_t kLatestAhead = 18;
constexpr std::size_t kPlaceAhead = 12;
constexpr std::size_t kLineAhead = 6;
constexpr std::size_t kLikelyRing = 8;  // holds the likely kept lines from kPlaceAhead on
static_assert(kPlaceAhead - kLineAhead < kLikelyRing && kLatestAhead - kPlaceAhead < kLikelyRing);

// Without a size to go by, the index starts this large and grows when full.
constexpr std::size_t kUnsizedEntries = 64 * 1024;
// The lines of fewer than three bytes that can differ: the empty one, 256 of one byte and
// 65536 of two.
constexpr std::uint64_t kShortLines = 1 + 256 + 65536;

std::int64_t LineNumber(std::uint64_t number) {
    return static_cast<std::int64_t>(number);
}

}  // namespace

LineDecider::LineDecider(const RuleSet& rules, const RemovalList* removal, const KeptList& kept,
                         std::optional<std::uint64_t> sourceSize, unsigned part, unsigned parts)
    : m_rules(rules),
      m_removal(removal),
      m_kept(kept),
      m_sourceSize(sourceSize),
      m_part(part),
      m_parts(parts),
      m_bannerLines(kept.Lines()),
      // Parts that start at different sizes do not all grow at once, when each holds its old
      // and its new table.
      m_latest(1024 + 1024 * part / parts) {}

// The first batch tells how long the lines are, and so about how many the source holds.
void LineDecider::SizeIndex(const LineBatch& firstBatch) {
    bool sized = false;
    if (m_sourceSize && firstBatch.Bytes() > 0) {
        const double linesPerByte =
            static_cast<double>(firstBatch.Size()) / static_cast<double>(firstBatch.Bytes());
        const auto lines =
            static_cast<std::uint64_t>(linesPerByte * static_cast<double>(*m_sourceSize) * 1.05) +
            16;
        // No list holds more distinct lines than its lines of three bytes and more, each with
        // its break, and the few shorter ones: lists of shorter lines reserve no more.
        const std::uint64_t distinct = std::min(lines, *m_sourceSize / 4 + kShortLines);
        // The parts get about equal shares; a little more covers the spread.
        const std::uint64_t entries = distinct / m_parts + distinct / m_parts / 50 + 64;
        try {
            m_index.Clear(static_cast<std::size_t>(entries), lines + m_bannerLines);
            sized = true;
        } catch (const std::bad_alloc&) {
            // A room for every line is more than a list with duplicates needs; where the
            // address space is too small for it, the index grows as it goes.
        }
    }
    if (!sized) {
        m_index.ClearToGrow(kUnsizedEntries / m_parts + 64);
    }
    const ReaderLocks::Hold hold = m_kept.Hold(m_part);
    for (std::uint64_t number = 0; number < m_bannerLines; ++number) {
        const std::string form(FormOfLine(hold, number, m_bannerLines));
        const std::uint64_t hash = HashForm(form);
        if (PartOfHash(hash, m_parts) == m_part) {
            m_index.FindOrInsert(form, hash, number, [&](std::uint64_t entry) {
                return FormOfLine(hold, entry, m_bannerLines);
            });
        }
    }
    m_sized = true;
}

std::string_view LineDecider::FormOfLine(const ReaderLocks::Hold& hold, std::uint64_t number,
                                         std::uint64_t linesInKeptList) {
    if (m_replaceLast) {
        // Every line of a group has its form. The latest is the likeliest to be in memory, and
        // the one that a duplicate's entry names.
        number = m_latest.Find(number);
    }
    if (number < linesInKeptList) {
        m_lineEntry = m_kept.CopyLine(hold, number, m_line);
        m_lineNumber = number;
        return m_rules.Normalise(m_line, m_scratch);
    }
    for (auto seen = m_seen.rbegin(); seen != m_seen.rend(); ++seen) {
        if (number >= seen->firstLine) {
            return seen->batch->Form(number - seen->firstLine);
        }
    }
    assert(false && "a line the decider has not seen");
    return {};
}

std::string_view LineDecider::TextOfLine(const ReaderLocks::Hold& hold, std::uint64_t number,
                                         std::uint64_t linesInKeptList) {
    if (number < linesInKeptList) {
        if (m_lineNumber != number) {
            m_lineEntry = m_kept.CopyLine(hold, number, m_line);
            m_lineNumber = number;
        }
        return m_line;
    }
    for (auto seen = m_seen.rbegin(); seen != m_seen.rend(); ++seen) {
        if (number >= seen->firstLine) {
            return seen->batch->Line(number - seen->firstLine);
        }
    }
    assert(false && "a line the decider has not seen");
    return {};
}

void LineDecider::Decide(LineBatch& batch, std::uint64_t firstLine, std::uint64_t linesInKeptList) {
    while (!m_seen.empty() && m_seen.front().endLine <= linesInKeptList) {
        m_seen.pop_front();  // in the kept list now, and the batch may be read again already
    }
    m_seen.push_back({firstLine, firstLine + batch.Size(), &batch});
    if (!m_sized) {
        SizeIndex(batch);
    }
    ReaderLocks::Hold hold = m_kept.Hold(m_part);
    const auto formOf = [&](std::uint64_t entry) {
        return FormOfLine(hold, entry, linesInKeptList);
    };
    LineBatch::Decisions& decisions = batch.PartDecisions(m_part);
    decisions.newLines.clear();
    decisions.outcomes.clear();
    decisions.logEntries.clear();
    decisions.logEnds.clear();
    const auto logged = [&] { decisions.logEnds.push_back(decisions.logEntries.size()); };
    std::uint64_t newBits = 0;
    unsigned bit = 0;
    const auto decided = [&](bool isNew) {
        newBits |= std::uint64_t{isNew} << bit;
        if (++bit == 64) {
            decisions.newLines.push_back(newBits);
            newBits = 0;
            bit = 0;
        }
    };
    const std::span<const LineBatch::PartLine> lines = batch.PartLines(m_part);
    const std::size_t ownLines = lines.size();
    std::uint64_t likely[kLikelyRing] = {};  // by the line's place among this part's
    std::uint64_t likelyKept[kLikelyRing];   // under ReplaceLast, before their latest lines
    std::fill(std::begin(likelyKept), std::end(likelyKept), kNoEntry);
    for (std::size_t own = 0; own < ownLines; ++own) {
        hold.Yield();
        if (own + kGroupAhead < ownLines) {
            // The line's form too, which the search reads: most often another core wrote it.
            const LineBatch::PartLine& ahead = lines[own + kGroupAhead];
            m_index.Prefetch(ahead.hash);
            batch.PrefetchForm(ahead.index);
        }
        if (m_replaceLast && own + kLatestAhead < ownLines) {
            const std::uint64_t kept = m_index.Likely(lines[own + kLatestAhead].hash);
            if (kept != kNoEntry) {
                m_latest.Prefetch(kept);
            }
            likelyKept[(own + kLatestAhead) % kLikelyRing] = kept;
        }
        if (own + kPlaceAhead < ownLines) {
            std::uint64_t place = kNoEntry;
            if (!m_replaceLast) {
                place = m_index.Likely(lines[own + kPlaceAhead].hash);
            } else if (const std::uint64_t kept = likelyKept[(own + kPlaceAhead) % kLikelyRing];
                       kept != kNoEntry) {
                place = m_latest.Find(kept);
            }
            if (place >= linesInKeptList) {
                place = kNoEntry;  // none, or in a batch, which is in memory
            } else {
                m_kept.PrefetchPlace(hold, place);
            }
            likely[(own + kPlaceAhead) % kLikelyRing] = place;
        }
        // The first lines had no place fetched.
        if (own >= kPlaceAhead - kLineAhead && own + kLineAhead < ownLines &&
            likely[(own + kLineAhead) % kLikelyRing] != kNoEntry) {
            m_kept.PrefetchText(hold, likely[(own + kLineAhead) % kLikelyRing]);
            // And the form it is compared with.
            __builtin_prefetch(batch.Form(lines[own + kLineAhead].index).data());
        }
        const std::size_t index = lines[own].index;
        const std::uint64_t hash = lines[own].hash;
        const bool ignored = lines[own].ignored;
        // A removed line is compared with nothing else, and its form never joins the index.
        if (!ignored && m_removal != nullptr && m_removal->Contains(batch.Form(index), hash)) {
            decided(false);
            decisions.outcomes.push_back(Outcome::Removed());
            if (m_entryText != nullptr) {
                m_entryText->AppendRemoved(decisions.logEntries, LineNumber(firstLine + index),
                                           batch.Line(index));
                logged();
            }
            continue;
        }
        const std::uint64_t match =
            m_index.FindOrInsert(batch.Form(index), hash, firstLine + index, formOf);
        // An ignored line is kept without comparing; its form joins the index only when no
        // lower line has it.
        decided(!ignored && match == kNoEntry);
        if (ignored) {
            decisions.outcomes.push_back(Outcome::Ignored());
            if (m_entryText != nullptr) {
                m_entryText->AppendIgnored(decisions.logEntries, LineNumber(firstLine + index),
                                           batch.Line(index));
                logged();
            }
        } else if (match == kNoEntry) {
        } else if (m_replaceLast) {
            const std::uint64_t number = firstLine + index;
            const std::uint64_t replaced = m_latest.Exchange(match, number);
            decisions.outcomes.push_back(Outcome::DuplicateOfLine(replaced));
            if (m_entryText != nullptr) {
                m_entryText->AppendDuplicate(decisions.logEntries, LineNumber(number),
                                             TextOfLine(hold, replaced, linesInKeptList),
                                             batch.Line(index));
                logged();
            }
        } else if (match < linesInKeptList) {
            // The search read the match last; its text saves the run's thread a read.
            if (m_lineNumber != match) {
                FormOfLine(hold, match, linesInKeptList);
            }
            decisions.outcomes.push_back(Outcome::DuplicateOfEntry(m_lineEntry));
            if (m_entryText != nullptr) {
                m_entryText->AppendDuplicate(decisions.logEntries, LineNumber(firstLine + index),
                                             batch.Line(index), m_line);
                logged();
            }
        } else {
            decisions.outcomes.push_back(Outcome::DuplicateOfLine(match));
            if (m_entryText != nullptr) {
                m_entryText->AppendDuplicate(decisions.logEntries, LineNumber(firstLine + index),
                                             batch.Line(index),
                                             TextOfLine(hold, match, linesInKeptList));
                logged();
            }
        }
    }
    if (bit > 0) {
        decisions.newLines.push_back(newBits);
    }
}

}  // namespace vesk
