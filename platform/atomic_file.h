#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_error.h"

namespace vesk {

/// A file that is replaced whole or not at all. The constructor creates a temporary file
/// beside the target; Commit() flushes it to disk and renames it over the target. Until then
/// the target keeps its old content, and a file that is never committed is removed.
/// A target that is a symbolic link has its final target replaced, so the link survives;
/// an existing target's permission bits are kept.
class AtomicFile {
  public:
    /// Creates the temporary file. Throws FileError naming `target` when that fails, or when
    /// `target` exists and may not be written.
    explicit AtomicFile(const std::string& target);
    ~AtomicFile();  // removes the temporary file unless committed; never throws
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Buffers the bytes; large writes go straight through. Throws FileError.
    void Write(const void* data, std::size_t count);

    /// Writes the bytes straight through, after what is buffered. Throws FileError. While
    /// nothing is buffered, one thread may write so while another reads with ReadAt.
    void WriteUnbuffered(const void* data, std::size_t count);

    /// Reads up to `count` bytes that were written at `offset`; fewer only at the end of what
    /// was written. Throws FileError naming the target.
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count);

    /// Writes what is buffered, syncs, closes and renames over the target. Throws FileError
    /// naming the target; the target is then unchanged.
    void Commit();

    const std::string& Target() const noexcept { return m_target; }

  private:
    void WriteThrough(const char* bytes, std::size_t count);
    void Flush();
    [[noreturn]] void Fail(int errnoValue);
    void Discard() noexcept;

    std::string m_target;     // the path as the caller gave it, for messages
    std::string m_finalPath;  // the path that is replaced: the target with links followed
    std::string m_tempPath;
    int m_fd = -1;
    bool m_targetExisted = false;
    unsigned m_targetMode = 0;
    long long m_written = 0;  // bytes in the temporary file
    std::vector<char> m_buffer;
};

}  // namespace vesk
