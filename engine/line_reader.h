#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/file.h"

namespace vesk {

/// Reads a text file front to back as numbered non-empty lines. CR and LF are the only
/// line-break bytes; every other byte, NUL included, is line content.
///
/// The file is taken in chunks of m_nBufferSize bytes. Two break bytes next to each other in
/// one chunk are one line break; when the line is still empty at that moment the pair counts a
/// blank line, so a CR LF file numbers its lines as they stand in the file. A line longer than
/// m_nBufferSize - 1 bytes is delivered in pieces, each announced by an overflow warning to the
/// reader's warning handler.
///
/// A reader may work on a thread of its own while its owner works next to it; it keeps whole
/// cache lines to itself, so that neither slows the other.
class alignas(64) CLineReader {
  public:
    /// Allocates the chunk buffer; `nBufferSize` is at least 2. Throws std::bad_alloc.
    explicit CLineReader(std::uint32_t nBufferSize);
    virtual ~CLineReader();
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    /// Opens an existing file for reading; "-" reads standard input. False when it is missing,
    /// may not be read or is a directory; the reader then stays closed and may be opened again
    /// at once.
    bool Open(const std::string& path);

    /// The reason (an errno value) why the last Open failed; 0 after one that succeeded.
    int OpenError() const noexcept { return m_file.OpenError(); }

    /// Delivers the next non-empty line, without its line break, and returns its number (1 or
    /// more); returns 0 with `strLine` empty when the file holds no further line. Throws
    /// FileError when reading fails.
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

    /// Size of the file being read when it is a regular file.
    std::optional<std::uint64_t> FileSize() const { return m_file.RegularFileSize(); }

  private:
    bool NextChunk(bool& lastChunk);
    std::uint32_t FindBreak();
    std::uint64_t Overflow();

    std::uint32_t m_nBufferSize;
    std::string m_strMessage;
    std::uint32_t m_nBytesInBuffer = 0;
    // 64-bit, so that a list of more than 2^32 lines never wraps to 0, the end-of-file result.
    std::uint64_t m_nLine = 0;
    std::uint32_t m_nPos = 0;
    const char* m_pBuffer = nullptr;  // the current chunk, inside m_block
    File m_file;

    // Positions of the next CR and LF at or after m_nPos in the current chunk, or the chunk's
    // end; each is searched again only once m_nPos has passed it.
    std::uint32_t m_nNextCr = 0;
    std::uint32_t m_nNextLf = 0;

    // The system is read in blocks of whole chunks; chunks are then taken from the block one
    // by one, so every chunk holds m_nBufferSize bytes but the last.
    std::unique_ptr<char[]> m_block;
    std::size_t m_nBlockSize;
    std::size_t m_nBlockBytes = 0;
    std::size_t m_nBlockPos = 0;
    WarningHandler m_warningHandler;
};

}  // namespace vesk
