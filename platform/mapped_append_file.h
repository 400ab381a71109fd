#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file.h"
#include "platform/interrupt_cleanup.h"

namespace vesk {

/// A file that one writer at a time appends to, through a shared mapping of its end: appended
/// bytes are in the system's page cache the moment Append returns, as after a write, so they
/// survive the program being killed, without a system call per append.
///
/// The file is held with an exclusive lock (flock) from opening to closing, where the file
/// system has such locks; every writer of it takes that lock, mapped or not. Room is allocated
/// ahead in steps of at most kGrowStep, which makes the file look longer than its content while it
/// is open: readers see NUL bytes after the last append. Closing, a SIGINT, SIGTERM or SIGHUP, and
/// the destructor cut the file to its content; a program that is killed leaves at most kGrowStep
/// NUL bytes, which the next Open of the file removes. Where the file cannot be allocated ahead or
/// mapped, each append is one write at the file's end.
class MappedAppendFile {
  public:
    static constexpr std::size_t kGrowStep = std::size_t{1} << 20;

    MappedAppendFile() = default;
    ~MappedAppendFile();  // closes quietly; use Close() to see errors
    MappedAppendFile(const MappedAppendFile&) = delete;
    MappedAppendFile& operator=(const MappedAppendFile&) = delete;

    /// Creates the file, or opens it with its content, and takes its lock. While another
    /// writer holds the lock it waits, and after a second of it calls `onLongWait`, once.
    /// A run of at most kGrowStep NUL bytes that ends the file right after a line feed, or that
    /// is all the file holds, is what a killed writer left and is cut; any other end of the
    /// file is content and stays. False when the file cannot be opened or that cut fails; a
    /// later Append then throws with the reason. A file that is still open is closed first.
    bool Open(const std::string& path, const std::function<void()>& onLongWait = {});

    /// Appends all `count` bytes. They count as content only once all of them are in, so a
    /// failure or an interruption never leaves part of them behind. Throws FileError, with
    /// ENOSPC where the disk has no room for them (never a fault).
    void Append(const void* data, std::size_t count);

    /// Cuts the file to its content, unmaps it, releases the lock and closes it; a file that
    /// is not open is left alone. Throws FileError.
    void Close();

    bool IsOpen() const noexcept { return m_file.IsOpen(); }
    const std::string& Path() const noexcept { return m_path; }

  private:
    bool MapRoomAt(std::uint64_t position, std::size_t needed);
    int Unmap() noexcept;
    int FinishMapping() noexcept;
    void StopMapping();

    File m_file;
    std::string m_path;       // kept for errors also when the file could not be opened
    int m_openError = 0;      // why the last Open failed
    bool m_mappable = false;  // the file is locked and regular: appends try the mapping
    char* m_map = nullptr;    // the mapped window [m_mapOffset, m_mapOffset + m_mapSize)
    std::uint64_t m_mapOffset = 0;
    std::size_t m_mapSize = 0;
    std::uint64_t m_roomEnd = 0;             // where the allocated part of the window ends
    std::atomic<std::uint64_t> m_length{0};  // the content's length while mapped
    InterruptCleanup m_truncation;           // cuts the file to m_length on interruption
};

}  // namespace vesk
