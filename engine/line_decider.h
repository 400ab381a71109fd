#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/filter_rules.h"
#include "engine/kept_index.h"
#include "engine/kept_list.h"
#include "engine/latest_lines.h"
#include "engine/line_batch.h"
#include "engine/log_entry_text.h"
#include "engine/removal_list.h"

namespace vesk {

/// Decides what becomes of the source lines whose comparison forms fall in one part of the
/// index. A line's fate depends only on the earlier lines with the same form, which all fall in
/// the same part, so the parts can be decided side by side, each in the order of the source.
///
/// Lines are named by their number in the kept list's numbering (the banner lines, then the
/// source lines), so that a decision needs nothing of the kept list but the text of lines
/// it has already numbered. The index maps a form to the number of the first line kept with it.
class LineDecider {
  public:
    /// Decides part `part` of `parts`. `sourceSize`, when known, sizes the index. The lines in
    /// `kept` when it is made are the banner lines, which the source's lines are compared with
    /// too. The batches tell which lines are ignored lines (LineBatch::ComputeForms); without
    /// `removal` no line is removed.
    LineDecider(const RuleSet& rules, const RemovalList* removal, const KeptList& kept,
                std::optional<std::uint64_t> sourceSize, unsigned part, unsigned parts);

    /// Sets the decisions of the lines of this part in `batch`, in their order, whose forms are
    /// computed and whose first line has number `firstLine`: a new line, kept because no earlier
    /// line has its form, is a set bit among the part's new lines; any other has an Outcome.
    /// Batches come in the order of the source. The first `linesInKeptList` lines must be in the
    /// kept list; the others must be in the batches given to this decider since that many were,
    /// which must stay as they are until the next call. Throws FileError when an older line cannot
    /// be read back.
    void Decide(LineBatch& batch, std::uint64_t firstLine, std::uint64_t linesInKeptList);

    /// Grows an index without a size ahead of need, for a time when no batch waits, so that the
    /// batch that would fill it does not hold up the others; a refusal of the memory leaves the
    /// index as it is. Throws std::bad_alloc only when memory runs out part way.
    void GrowAhead() { m_index.GrowAhead(); }
    /// Whether GrowAhead has work to do.
    bool GrowsAhead() const noexcept { return m_sized && m_index.GrowsAhead(); }

    /// With `text`, which must outlive the decider, the decider makes the log entries of the
    /// ignored and removed lines and of the duplicates, as a run under ReplaceFirst logs them,
    /// so that its run's thread only writes them. Before the first Decide.
    void SetLogEntryText(const LogEntryText* text) noexcept { m_entryText = text; }

    /// Under ReplaceLast each duplicate takes the place of its group's latest line: the decider
    /// follows the latest line of each group, names it in the duplicate's outcome
    /// (DuplicateOfLine) and, with a LogEntryText, makes the entries of every line it decides.
    /// Its kept list must then hold every line it was offered. Before the first Decide.
    void SetReplaceLast() noexcept { m_replaceLast = true; }

    /// Under ReplaceLast, after the last Decide: the last line of each group that had a
    /// duplicate, which the decider gives up.
    LatestLines TakeLastLines() noexcept { return std::move(m_latest); }

  private:
    struct Seen {
        std::uint64_t firstLine;
        std::uint64_t endLine;
        const LineBatch* batch;
    };

    void SizeIndex(const LineBatch& firstBatch);
    // Under `hold`, this decider's on the kept list.
    std::string_view FormOfLine(const ReaderLocks::Hold& hold, std::uint64_t number,
                                std::uint64_t linesInKeptList);
    // The text of line `number`, as FormOfLine finds it.
    std::string_view TextOfLine(const ReaderLocks::Hold& hold, std::uint64_t number,
                                std::uint64_t linesInKeptList);

    const RuleSet& m_rules;
    const RemovalList* m_removal;
    const LogEntryText* m_entryText = nullptr;
    bool m_replaceLast = false;
    const KeptList& m_kept;
    std::optional<std::uint64_t> m_sourceSize;
    unsigned m_part;
    unsigned m_parts;
    bool m_sized = false;
    std::uint64_t m_bannerLines;
    KeptIndex m_index;
    LatestLines m_latest;  // under ReplaceLast
    std::deque<Seen> m_seen;
    std::vector<std::size_t> m_ownLines;  // Decide's lines of this part in the batch
    std::string m_line;
    std::uint64_t m_lineNumber = ~std::uint64_t{0};  // the line that m_line holds
    KeptList::Entry m_lineEntry = 0;
    RuleSet::Scratch m_scratch;
};

}  // namespace vesk
