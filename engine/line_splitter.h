#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk {

/// How a text is split into lines.
enum class LineGrammar {
    /// CR and LF break lines, blank lines are skipped, a long line comes in pieces.
    Classic,
    /// A line is the bytes up to LF, of any length; CR and NUL are content, a blank line is a
    /// line, and bytes after the last LF are the last line.
    Exact,
};

/// Splits a text into the line reader's numbered non-empty lines, and does no I/O: the text
/// comes in parts that the caller gives it, each one beginning where the one before ended. CR
/// and LF are the only line-break bytes; every other byte, NUL included, is line content.
///
/// Each part is laid out in chunks of `chunkSize` bytes from its first byte, so every part but
/// the last holds whole chunks. Two break bytes next to each other in one chunk are one line
/// break; when the line is still empty at that moment the pair counts a blank line. A line
/// longer than chunkSize - 1 bytes is delivered in pieces, each one an overflow.
///
/// A break byte that ends a chunk is never paired, so no line is under way at a chunk boundary
/// that follows a break byte, nor where a break byte is followed by another byte: a large text
/// cut at such places (see LastCut) can be split piece by piece on several splitters at once,
/// each numbering from 0, and the numbers offset afterwards.
///
/// Under LineGrammar::Exact there are no chunks, pairs or overflows: a line ends at each LF.
class LineSplitter {
  public:
    /// `chunkSize` is at least 2.
    explicit LineSplitter(std::uint32_t chunkSize, LineGrammar grammar = LineGrammar::Classic);

    /// Where Next stopped.
    enum class Stop {
        Line,      // a line ended: the bytes given are its last ones
        Overflow,  // a line reached chunkSize - 1 bytes: its first piece ends here
        NeedText,  // the part ended inside a line, or with none under way: Feed the next one
    };

    /// Takes the next part of the text, which stays readable until NeedText. A part that starts
    /// a piece cut from a larger text may begin `offsetInChunk` bytes into its first chunk, so
    /// that its chunks lie where the whole text's do.
    void Feed(std::string_view part, std::uint32_t offsetInChunk = 0);

    /// Walks on to the next stop. `bytes` are the bytes of the line under way from this part
    /// up to there; its earlier bytes came with the NeedText stops before.
    Stop Next(std::string_view& bytes);

    /// At the end of the text: true when a line is under way, which then ends as line Line().
    bool Finish();

    /// The number of the last line delivered (a blank line counts as one in a pair).
    std::uint64_t Line() const noexcept { return m_line; }

    LineGrammar Grammar() const noexcept { return m_grammar; }

    /// Back to the start of a text, numbering from 0.
    void Reset();

    /// Where a piece of a larger text may end so that it splits on its own to the whole text's
    /// lines: `piece` starts where a line, or a long line's piece, starts, `offsetInChunk` bytes
    /// into its chunk, and goes on in the text after it. Its bytes before the last `newBytes`
    /// allowed no cut; under the exact grammar, where a line may be of any length, only those
    /// are searched.
    struct Cut {
        std::size_t at = 0;       // bytes of the piece before the cut; 0 when there is none
        bool inLongLine = false;  // the cut ends a long line's piece: Finish gives an overflow
    };
    Cut LastCut(std::string_view piece, std::uint32_t offsetInChunk, std::size_t newBytes) const;

  private:
    std::size_t NextBreak();
    Stop NextExact(std::string_view& bytes);

    std::uint32_t m_chunkSize;
    LineGrammar m_grammar;
    std::string_view m_part;
    std::size_t m_pos = 0;
    std::size_t m_chunkEnd = 0;  // the end of the chunk that holds m_pos, within m_part
    // Positions of the next CR and LF at or after m_pos in the part, or its end; each is
    // searched again only once m_pos has passed it.
    std::size_t m_nextCr = 0;
    std::size_t m_nextLf = 0;
    std::size_t m_pending = 0;  // bytes of the line under way in the parts before
    std::uint64_t m_line = 0;
};

}  // namespace vesk
