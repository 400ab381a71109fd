#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

/// The directory of a run's temporary files: `given` (--temp-dir) unless it is empty, else
/// `tmpdir` (the TMPDIR variable) when it is set and not empty, else "/tmp".
std::string TemporaryDirectory(const std::string& given, const char* tmpdir);

/// A temporary file of a run, written in order and then read back. It is made in `directory`
/// without a name (O_TMPFILE, mode 0600), or where the file system cannot, with mkstemp and
/// unlinked before any signal can end the program, so that nothing is left behind however the
/// run ends: the file lives as long as the object. Every failure is a FileError that names the
/// directory: a full disk reads
/// "<directory>: No space left on device". It is written either through the buffer (Write) or
/// in blocks (Append), which many threads may append at once.
class SpillFile {
  public:
    explicit SpillFile(std::string directory, std::size_t bufferSize = std::size_t{1} << 16);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    /// Appends `bytes`, through the buffer.
    void Write(std::string_view bytes);
    /// Writes out what the buffer holds; before the file is read.
    void Flush();
    /// The bytes written so far, the buffer's included.
    std::uint64_t Size() const noexcept { return m_written.load() + m_buffer.size(); }

    /// Writes `bytes` at the file's end, without the buffer, and returns where they start.
    /// Safe to call from several threads at once.
    std::uint64_t Append(std::string_view bytes);

    const std::string& Directory() const noexcept { return m_directory; }

    /// Reads up to `into.size()` flushed bytes from `offset`; fewer only at the end.
    std::size_t ReadAt(std::uint64_t offset, std::span<char> into) const;

    int NativeHandle() const noexcept { return m_fd; }

  private:
    void WriteAt(std::uint64_t offset, std::string_view bytes);

    std::string m_directory;
    int m_fd = -1;
    std::string m_buffer;
    std::size_t m_bufferSize;
    std::atomic<std::uint64_t> m_written{0};  // also the place of the next block
};

}  // namespace vesk
