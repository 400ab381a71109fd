#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/batch_in_order.h"
#include "engine/filter_rules.h"
#include "engine/line_outcome.h"
#include "engine/line_reader.h"

namespace vesk {

/// True when `line` starts with the ignore prefix `prefix`; an empty one starts every line. Most
/// lines differ from it in their first byte, which is compared before a call compares the rest.
inline bool StartsWithPrefix(std::string_view line, std::string_view prefix) {
    return prefix.empty() ||
           (!line.empty() && line.front() == prefix.front() && line.starts_with(prefix));
}

/// A block of source lines, read in order, with their comparison forms and hashes, so that a
/// run can look them up in its index many at a time. What the reader did while the block was
/// read (its overflow warnings, a read error) is kept in its place and replayed by the run.
class LineBatch {
  public:
    struct Warning {
        std::size_t beforeLine;  // shown just before this line is handled
        std::string title;
        std::string text;
        std::uint64_t readerLine = 0;  // from a piece: its number among the piece's
    };

    /// Reads the next lines from `reader`, replacing the batch's content, until the batch is
    /// full, the reader reports the end of the file or a read fails.
    void Fill(CLineReader& reader);

    /// Reads the next piece of `reader`'s file (see CLineReader::ReadPiece), replacing the
    /// batch's content; its lines are made by SplitPiece, which may run on another thread.
    void ReadPiece(CLineReader& reader);

    /// Splits the piece into the batch's lines. The texts of their overflow warnings wait for
    /// NumberWarnings: the reader's numbers, which they show, count the pieces before.
    void SplitPiece();

    /// Gives the warnings of a batch split from a piece their texts, once the pieces before
    /// it are known to hold `readerLinesBefore` of the reader's numbers.
    void NumberWarnings(std::uint64_t readerLinesBefore);

    /// The reader's numbers that the piece's lines take, blank lines counted; 0 for a batch
    /// that Fill read.
    std::uint64_t ReaderLines() const noexcept { return m_readerLines; }

    /// True when the reader reported the end of the file while this batch was read.
    bool ReachedEnd() const noexcept { return m_reachedEnd; }

    /// Computes the forms and hashes of the lines and, for the deciders of the batch's parts,
    /// each part's lines, those that start with `ignore` marked.
    void ComputeForms(const RuleSet& rules, std::optional<std::string_view> ignore = std::nullopt);

    std::size_t Size() const noexcept { return m_ends.size(); }
    /// Bytes of all lines together, without their line feeds.
    std::size_t Bytes() const noexcept { return m_text.size() - m_ends.size(); }
    std::string_view Line(std::size_t index) const {
        return m_text.substr(Start(index), m_ends[index] - Start(index));
    }
    /// Where line `index` starts in the text of the lines, each followed by a line feed.
    std::size_t Start(std::size_t index) const { return index == 0 ? 0 : m_ends[index - 1] + 1; }
    /// The lines from `first` to before `end`, each followed by a line feed: what a kept list
    /// holds of them.
    std::string_view LinesWithFeeds(std::size_t first, std::size_t end) const {
        return m_text.substr(Start(first), Start(end) - Start(first));
    }
    std::string_view Form(std::size_t index) const { return m_forms[index]; }
    /// Asks the processor to fetch where Form finds line `index`'s form.
    void PrefetchForm(std::size_t index) const { __builtin_prefetch(&m_forms[index]); }
    std::uint64_t Hash(std::size_t index) const { return m_hashes[index]; }
    /// The part of the index where the line's form falls, once the forms are computed.
    unsigned Part(std::size_t index) const { return m_partOfLine[index]; }
    /// A line of one part, with what its decider needs of it for most lines.
    struct PartLine {
        std::uint64_t hash;
        std::uint32_t index;  // a batch holds far fewer lines: its piece is a few MiB at most
        bool ignored;         // it starts with the ignore prefix
    };
    /// The lines whose forms fall in `part`, in their order, once the forms are computed: its
    /// decider reads only these, not the whole batch that another core wrote.
    std::span<const PartLine> PartLines(unsigned part) const { return m_partLines[part]; }
    const std::vector<Warning>& Warnings() const noexcept { return m_warnings; }

    bool HasReadError() const noexcept { return m_readError != nullptr; }

    /// Throws the read error that ended the batch, if there was one.
    void RethrowReadError() const;

    /// What the decider of one part of the index found for the batch's lines in that part, in
    /// their order (see LineDecider). Each part has whole cache lines to itself, so that its
    /// decider does not slow the others.
    struct alignas(64) Decisions {
        std::vector<std::uint64_t> newLines;  // a bit for each line, set for a new one
        std::vector<Outcome> outcomes;        // for the other lines
        // Where the decider makes the log's entries (see LineDecider::SetLogEntryText): those
        // of the outcomes, whole, and where each ends.
        std::string logEntries;
        std::vector<std::size_t> logEnds;
    };
    Decisions& PartDecisions(unsigned part) { return m_decisions[part]; }
    const Decisions& PartDecisions(unsigned part) const { return m_decisions[part]; }
    /// Makes room for the decisions of `parts` parts (at most 256); before the forms are
    /// computed.
    void SetParts(unsigned parts) {
        m_decisions.resize(parts);
        m_partLines.resize(parts);
    }
    unsigned Parts() const noexcept { return static_cast<unsigned>(m_decisions.size()); }

    /// The decisions of every part in the lines' order, once ArrangeInOrder made them.
    BatchInOrder& InOrder() noexcept { return m_inOrder; }
    const BatchInOrder& InOrder() const noexcept { return m_inOrder; }

    /// A failure of the work on the batch after it was read (its forms, its outcomes), kept for
    /// the run's thread; the first one counts.
    void SetWorkError(std::exception_ptr error) {
        if (!m_workError) {
            m_workError = std::move(error);
        }
    }
    bool HasWorkError() const noexcept { return m_workError != nullptr; }
    void RethrowWorkError() const;

  private:
    void Clear();
    void MakeRoomForForms();
    bool SplitPlainPiece();
    std::size_t BytesForPiece() const;

    SourcePiece m_piece;
    bool m_fromPiece = false;
    std::uint64_t m_readerLines = 0;
    // The lines, each followed by a line feed: m_bytes, or the piece when they stand in it so.
    std::string_view m_text;
    std::string m_bytes;
    std::vector<std::size_t> m_ends;  // not 32-bit: an exact line may be longer than 4 GiB
    std::vector<std::string_view> m_forms;
    std::vector<std::string> m_changedForms;  // forms that rules made, one slot per line
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::uint8_t> m_partOfLine;
    std::vector<std::vector<PartLine>> m_partLines;
    std::vector<Warning> m_warnings;
    std::vector<Decisions> m_decisions;
    BatchInOrder m_inOrder;
    std::exception_ptr m_readError;
    std::exception_ptr m_workError;
    bool m_reachedEnd = false;
};

}  // namespace vesk
