#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/line_splitter.h"
#include "platform/file.h"

namespace vesk {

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
};

}  // namespace vesk
