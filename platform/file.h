#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_error.h"

namespace vesk {

/// A file as a byte stream, without any conversion. Opening reports success as a boolean;
/// reads and writes that fail throw FileError with the path and the reason.
/// There are no share modes on this platform: files are opened without locks.
class File {
  public:
    File() = default;
    ~File();  // closes quietly; use Close() to see errors
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    /// Opens an existing file for reading. False when it is missing, may not be read,
    /// or names a directory.
    bool OpenForReading(const std::string& path);

    /// Creates the file, or opens it with its content, for reading and writing, and moves to
    /// its end. False when that fails; a later Write then throws with the open's reason.
    bool OpenForAppending(const std::string& path);

    /// Reads up to `count` bytes; fewer only at the end of the file (a pipe is read until
    /// `count` bytes arrived or its writer closed it). Throws FileError.
    std::size_t Read(void* buffer, std::size_t count);

    /// Writes all `count` bytes with as few system calls as the system allows. Throws FileError,
    /// also when the file is not open.
    void Write(const void* data, std::size_t count);

    /// Closes the file; a file that is not open is left alone. Throws FileError when the
    /// system reports a failure.
    void Close();

    bool IsOpen() const noexcept { return m_fd >= 0; }
    /// The reason (an errno value) why the last open failed; 0 after one that succeeded.
    int OpenError() const noexcept { return m_openError; }
    const std::string& Path() const noexcept { return m_path; }

    /// Size in bytes of a regular file; nothing for pipes and devices.
    std::optional<std::uint64_t> RegularFileSize() const;

  private:
    bool OpenWith(const std::string& path, int flags);

    int m_fd = -1;
    int m_openError = 0;  // reason of the last failed open, reported by a later write
    std::string m_path;
};

}  // namespace vesk
