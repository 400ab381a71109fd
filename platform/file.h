#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_error.h"

namespace vesk {

/// Lets one thread end the reads of a pipe or a device that another thread waits in: once
/// Interrupt is called, every Read of a File that holds it throws FileError (ECANCELED).
class ReadInterrupt {
  public:
    ReadInterrupt();  // throws FileError when the system has no descriptor to spare
    ~ReadInterrupt();
    ReadInterrupt(const ReadInterrupt&) = delete;
    ReadInterrupt& operator=(const ReadInterrupt&) = delete;

    void Interrupt() noexcept;
    int NativeHandle() const noexcept { return m_fd; }

  private:
    int m_fd = -1;
};

/// A file as a byte stream, without any conversion. Opening reports success as a boolean;
/// reads and writes that fail throw FileError with the path and the reason. Reads and writes
/// that a signal interrupts are resumed.
/// There are no share modes on this platform: files are opened without locks.
class File {
  public:
    File() = default;
    /// Takes over the open descriptor `fd`; errors name `path`.
    File(int fd, std::string path) noexcept : m_fd(fd), m_path(std::move(path)) {}
    ~File();  // closes quietly; use Close() to see errors
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    /// Opens an existing file for reading; "-" and the other names of standard input
    /// (NamesStandardInput) read a copy of it. False when it is missing, may not be read, or
    /// names a directory.
    bool OpenForReading(const std::string& path);

    /// Creates the file, or opens it with its content, for reading and writing; every write goes
    /// to the end of the file as it is at that moment, also when another process appends to it.
    /// False when that fails; a later Write then throws with the open's reason.
    bool OpenForAppending(const std::string& path);

    /// Opens an existing file for writing from its start without emptying it, as a device or a
    /// pipe is written; "-" and the other names of standard output (NamesStandardOutput) write
    /// to a copy of it. False when that fails.
    bool OpenForWriting(const std::string& path);

    /// The reason of the last open that failed; 0 after one that succeeded.
    int OpenError() const noexcept { return m_openError; }

    /// Reads up to `count` bytes; fewer only at the end of the file (a pipe is read until
    /// `count` bytes arrived or its writer closed it). Throws FileError.
    std::size_t Read(void* buffer, std::size_t count);

    /// Reads what has come, up to `count` bytes, waiting only for the first: one read of the
    /// system, resumed when a signal interrupts it. 0 only at the end of the file (or for a
    /// `count` of 0). Throws FileError.
    std::size_t ReadSome(void* buffer, std::size_t count);

    /// Makes Read wait for `interrupt` as well as for the file's bytes; null for no interrupt.
    void SetReadInterrupt(const ReadInterrupt* interrupt) noexcept { m_interrupt = interrupt; }

    /// Reads up to `count` bytes from `offset` of a regular file, without moving the position
    /// that Read and Write use; fewer only at the end of the file. Throws FileError.
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count);

    /// Writes all `count` bytes with as few system calls as the system allows. Throws FileError,
    /// also when the file is not open.
    void Write(const void* data, std::size_t count);
    /// Writes all of `pieces`, one after another, in as few system calls as Write. Throws
    /// FileError, also when the file is not open.
    void WriteGather(std::span<const std::string_view> pieces);

    /// Closes the file; a file that is not open is left alone. Throws FileError when the
    /// system reports a failure.
    void Close();

    bool IsOpen() const noexcept { return m_fd >= 0; }
    const std::string& Path() const noexcept { return m_path; }

    /// The system's descriptor, for the calls this class does not wrap; -1 when not open.
    int NativeHandle() const noexcept { return m_fd; }

    /// Size in bytes of a regular file; nothing for pipes and devices.
    std::optional<std::uint64_t> RegularFileSize() const;

  private:
    void Reset(const std::string& path) noexcept;
    bool OpenWith(const std::string& path, int flags);
    bool OpenCopyOf(int standardFd, const std::string& path);
    bool Adopt(int fd);
    void ThrowUnlessOpen() const;
    ssize_t ReadOnce(char* buffer, std::size_t count);  // one read, after waiting for it

    int m_fd = -1;
    const ReadInterrupt* m_interrupt = nullptr;
    int m_openError = 0;  // reason of the last failed open, reported by a later write
    std::string m_path;
};

}  // namespace vesk
