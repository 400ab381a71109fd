#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/file_error.h"
#include "platform/interrupt_cleanup.h"

namespace vesk {

/// A file that is replaced whole or not at all. The constructor creates a temporary file
/// beside the target; Commit() flushes it to disk and renames it over the target. Until then
/// the target keeps its old content, and a file that is never committed is removed, also when
/// SIGINT, SIGTERM or SIGHUP ends the program (SIGKILL leaves it behind).
/// A target that is a symbolic link has its final target replaced, so the link survives;
/// an existing target's permission bits are kept, and so are its owner and group where the
/// process may give them. In a world-writable sticky directory (/tmp), a link whose owner is
/// neither the process nor the directory's owner is not followed, and a regular file or FIFO of
/// such an owner is not written, as the system's protected_symlinks, protected_regular and
/// protected_fifos would have it.
///
/// An existing target that is not a regular file (a device, a FIFO, a socket, or a link to one)
/// cannot be replaced, nor can standard output ("-", "/dev/stdout" and its other names): it is
/// opened, its links followed by the system, and written in place, in order, without a
/// temporary file. What was written before a failure then stays written. A reader that goes
/// away fails the write with EPIPE; no SIGPIPE is delivered for it.
class AtomicFile {
  public:
    /// What the file is for: the replacement of its target, whose bytes start for the disk as
    /// they are written, so that Commit has little left to wait for; or scratch space beside the
    /// target that is never committed, whose bytes need not go to the disk at all.
    enum class Use { Replacement, Scratch };

    /// Creates the temporary file, or opens a target that is written in place. Throws FileError
    /// naming `target` when that fails, or when `target` exists and may not be written.
    explicit AtomicFile(const std::string& target, Use use = Use::Replacement);
    ~AtomicFile();  // removes the temporary file unless committed; never throws
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// False for a target that is written in place; such a file cannot be read back.
    bool ReplacesTarget() const noexcept { return !m_finalPath.empty(); }

    /// Buffers the bytes; large writes go straight through. Throws FileError.
    void Write(const void* data, std::size_t count);

    /// Writes the bytes straight through, after what is buffered. Throws FileError. While
    /// nothing is buffered, one thread may write so while another reads with ReadAt.
    void WriteUnbuffered(const void* data, std::size_t count);
    /// Writes `pieces`, one after another, straight through after what is buffered, in as few
    /// system calls as one large write. Throws FileError.
    void WriteAll(std::span<const std::string_view> pieces);

    /// The bytes given to Write and WriteUnbuffered so far. Read it on the thread that wrote,
    /// or after that thread has been joined.
    std::uint64_t BytesWritten() const noexcept { return m_bytesWritten; }

    /// Reads up to `count` bytes that were written at `offset`; fewer only at the end of what
    /// was written. Only for a file that replaces its target, and only while nothing is
    /// buffered (after WriteUnbuffered alone), so that it never writes. Throws FileError naming
    /// the target.
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count);
    /// The same file opened again for reading, as ReadAt reads it, with an open description of
    /// its own: threads that all read through one description contend for its count of users
    /// at every read. Not open where the system will not open it so. Only for a file that
    /// replaces its target.
    File OpenedAgainForReading() const;

    /// Writes what is buffered, syncs, closes and renames over the target. Throws FileError
    /// naming the target; the target is then unchanged. A target written in place is only
    /// flushed and closed.
    void Commit();

    const std::string& Target() const noexcept { return m_target; }

  private:
    bool OpenInPlace(const std::string& finalPath);
    void CreateTemporary(const std::string& finalPath, int linkError);
    void GiveTargetsOwner(int fd);
    void RequireOpen() const;
    void WriteThrough(const char* bytes, std::size_t count);
    // Writes `count` bytes by calling `write()`, which writes them to m_file.
    template <typename WriteBytes>
    void WriteThrough(std::size_t count, const WriteBytes& write);
    template <typename WriteBytes>
    void WriteInPlace(const WriteBytes& write);
    void Flush();
    void Discard() noexcept;

    std::string m_target;     // the path as the caller gave it, for messages
    std::string m_finalPath;  // the path that is replaced, links followed; empty when in place
    std::string m_tempPath;   // empty when there is no temporary file (any more)
    File m_file;
    InterruptCleanup m_tempRemoval;
    bool m_targetExisted = false;
    unsigned m_targetMode = 0;
    unsigned m_targetOwner = 0;
    unsigned m_targetGroup = 0;
    Use m_use;
    std::uint64_t m_written = 0;  // bytes in the file
    std::vector<char> m_buffer;
    std::uint64_t m_bytesWritten = 0;
};

}  // namespace vesk
