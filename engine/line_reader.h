#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/line_splitter.h"
#include "platform/file.h"

namespace vesk {

/// The overflow warning's title, and its text for line `line` of a reader with buffers of
/// `bufferSize` bytes.
inline constexpr const char* kOverflowTitle = "Warning !";
std::string OverflowWarning(std::uint64_t line, std::uint32_t bufferSize);

/// A piece of a file that splits into lines on its own (see LineSplitter::LastCut): it begins
/// where a line, or a long line's piece, begins. A reader hands out a large file in such pieces,
/// which several threads can then split at once.
struct SourcePiece {
    /// What the line under way at the piece's end is.
    enum class End {
        AtLineStart,  // none: the next piece starts a line
        InLongLine,   // a long line's piece, which ends here with an overflow
        FileEnd,      // the file's last line
        ReadError,    // lost: reading the bytes after it failed with readError
    };

    std::string_view Text() const noexcept { return {bytes.get(), size}; }

    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    // How the piece is split: the reader's buffer size and grammar, and where in its chunk the
    // piece begins.
    std::uint32_t bufferSize = 2;
    LineGrammar grammar = LineGrammar::Classic;
    std::uint32_t offsetInChunk = 0;
    End end = End::FileEnd;
    std::exception_ptr readError;
};

/// Reads a text file front to back as numbered non-empty lines, which a LineSplitter with
/// chunks of m_nBufferSize bytes cuts from the file's blocks: CR and LF are the only line-break
/// bytes, two of them in one chunk are one break, so a CR LF file numbers its lines as they
/// stand in the file. A line longer than m_nBufferSize - 1 bytes is delivered in pieces, each
/// announced by an overflow warning to the reader's warning handler. Under LineGrammar::Exact
/// none of this applies: a line is the bytes up to LF, blank or of any length.
///
/// A reader may work on a thread of its own while its owner works next to it; it keeps whole
/// cache lines to itself, so that neither slows the other.
class alignas(64) CLineReader {
  public:
    /// Allocates the block buffer; `nBufferSize` is at least 2. The file is read in blocks of
    /// `readChunks` chunks, or of about 256 KiB without. Throws std::bad_alloc.
    explicit CLineReader(std::uint32_t nBufferSize, std::size_t readChunks = 0,
                         LineGrammar grammar = LineGrammar::Classic);
    /// A reader that splits its files by `grammar`, in blocks of about 256 KiB.
    CLineReader(std::uint32_t nBufferSize, LineGrammar grammar)
        : CLineReader(nBufferSize, 0, grammar) {}
    virtual ~CLineReader();
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    /// Opens an existing file for reading; "-" reads standard input. False when it is missing,
    /// may not be read or is a directory; the reader then stays closed and may be opened again
    /// at once.
    bool Open(const std::string& path);

    /// The reason (an errno value) why the last Open failed; 0 after one that succeeded.
    int OpenError() const noexcept { return m_file.OpenError(); }

    /// Delivers the next non-empty line (any line under LineGrammar::Exact), without its line
    /// break, and returns its number (1 or more); returns 0 with `strLine` empty when the file
    /// holds no further line. Throws FileError when reading fails.
    std::uint64_t ReadLine(std::string& strLine);

    /// As ReadLine, but appends the line to `text` instead of replacing it, so that many lines
    /// can be gathered in one buffer.
    std::uint64_t AppendLine(std::string& text);

    /// Reads the next piece of the file, replacing `piece`'s content: each read takes what has
    /// come, up to a block, and the piece ends after the first read that allows a cut, so that a
    /// pipe's piece holds what its writer wrote so far but for the line under way. A file is
    /// read either by lines or by pieces, from its start. A read error ends the piece rather
    /// than being thrown; the file's end gives a piece with End::FileEnd, maybe empty.
    void ReadPiece(SourcePiece& piece);

    /// Closes the file; the next Open starts afresh, numbering included.
    void Close();

    /// Receives the overflow warnings (title, text); without a handler they are only kept as
    /// LastWarning.
    using WarningHandler = std::function<void(const std::string& title, const std::string& text)>;
    void SetWarningHandler(WarningHandler handler) { m_warningHandler = std::move(handler); }

    /// Text of the last overflow warning; empty until the first one.
    const std::string& LastWarning() const noexcept { return m_strMessage; }

    /// Lets another thread end a read that waits for a pipe (see File::SetReadInterrupt).
    void SetReadInterrupt(const ReadInterrupt* interrupt) noexcept {
        m_file.SetReadInterrupt(interrupt);
    }

    /// Size of the file being read when it is a regular file.
    std::optional<std::uint64_t> FileSize() const { return m_file.RegularFileSize(); }

    /// The bytes read from the file since it was opened, line breaks included.
    std::uint64_t BytesRead() const noexcept { return m_nBytesRead; }

  private:
    std::uint64_t Overflow();

    std::uint32_t m_nBufferSize;
    std::string m_strMessage;
    File m_file;
    LineSplitter m_splitter;
    // The file is read in blocks of whole chunks, so that every chunk holds m_nBufferSize bytes
    // but the last; a shorter block is the file's end.
    std::unique_ptr<char[]> m_block;
    std::size_t m_nBlockSize;
    bool m_lastBlock = false;  // the splitter has the block that ended the file
    WarningHandler m_warningHandler;
    std::uint64_t m_nBytesRead = 0;
    // Read by pieces: the bytes read after the last piece's end, and that end's place in the
    // file.
    std::string m_carry;
    std::uint64_t m_pieceStart = 0;
};

}  // namespace vesk
