#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file.h"
#include "platform/interrupt_cleanup.h"
#include "platform/mapping_guard.h"
#include "platform/writing_record.h"

namespace vesk {

/// A file that one writer at a time appends to, through a shared mapping of its end: appended
/// bytes are in the system's page cache the moment Append returns, as after a write, so they
/// survive the program being killed, without a system call per append. A large append goes
/// into the same room with one write at its place, where the system can write so in a file
/// open for appending: a fault for each page of the mapping costs more than the write.
///
/// The file is held with an exclusive lock (flock) from opening to closing, where the file
/// system has such locks; every writer of it takes that lock, mapped or not. Room is allocated
/// ahead in steps of kGrowStep, which makes the file look longer than its content while it is
/// open: readers see NUL bytes after the last append. Closing, a signal that ends the program
/// and the destructor cut the file to its content. The directory's WritingRecord keeps the
/// content's length where a kill cannot lose it, so that the next writer there cuts what a
/// killed one left: its room and an append it had not finished, whatever the file's name.
///
/// Bytes that another program appends to the file meanwhile are kept: they are moved after the
/// content when the writer next needs room, and when it closes. A file cut from outside (a log
/// rotation that copies and truncates) is written from its new end on, one write per append;
/// an append that met the cut is written again whole. Where the file cannot be allocated ahead,
/// mapped or recorded, each append is one write at the file's end.
class MappedAppendFile {
  public:
    static constexpr std::size_t kGrowStep = std::size_t{1} << 20;

    MappedAppendFile() = default;
    ~MappedAppendFile();  // closes quietly; use Close() to see errors
    MappedAppendFile(const MappedAppendFile&) = delete;
    MappedAppendFile& operator=(const MappedAppendFile&) = delete;

    /// Creates the file, or opens it with its content, and takes its lock. While another
    /// writer holds the lock it waits, and after a second of it calls `onLongWait`, once.
    /// Where the file system has no such locks (ENOLCK) it calls `onNoLocks`, and each append
    /// is a write.
    /// What a killed writer left is cut: by the directory's record, else a run of at most
    /// kGrowStep NUL bytes that ends the file, with the unfinished line before it, back to the
    /// last line feed. False when the file cannot be opened or that cut fails; a later Append
    /// then throws with the reason. A file that is still open is closed first.
    bool Open(const std::string& path, const std::function<void()>& onLongWait = {},
              const std::function<void()>& onNoLocks = {});

    /// Appends all `count` bytes. They count as content only once all of them are in, so a
    /// failure or an interruption never leaves part of them behind. Throws FileError, with
    /// ENOSPC where the disk has no room for them and EFBIG past the file size limit.
    void Append(const void* data, std::size_t count);

    /// Makes room, so that appends of `count` bytes from now on need no allocation and cannot
    /// fail for want of space (where room is allocated ahead at all). Throws FileError.
    void Reserve(std::size_t count);

    /// As Reserve, and true when appends of `count` bytes in all from now on go to room mapped
    /// ahead, so that they cannot fail. False where each append is a write, or where the room
    /// cannot be had: the appends then throw with the reason.
    bool TryReserve(std::size_t count);

    /// Cuts the file to its content, unmaps it, releases the lock and closes it; a file that
    /// is not open is left alone. Throws FileError.
    void Close();

    bool IsOpen() const noexcept { return m_file.IsOpen(); }
    const std::string& Path() const noexcept { return m_path; }

    /// The reason why the last Open failed; 0 after one that succeeded.
    int OpenError() const noexcept { return m_openError; }

  private:
    bool MakeRoom(std::size_t needed);
    bool TakeOthersChanges();
    bool MapRoom(std::size_t needed);
    bool IsCut() const;
    bool WriteInRoom(const void* data, std::size_t count, std::uint64_t position);
    void SetWriterEnd(std::uint64_t end) noexcept;
    int Unmap() noexcept;
    int FinishMapping() noexcept;
    void StopMapping();

    File m_file;
    std::string m_path;       // kept for errors also when the file could not be opened
    int m_openError = 0;      // why the last Open failed
    bool m_mappable = false;  // the file is locked, regular and recorded: appends try the mapping
    bool m_writesInRoom = true;  // large appends go into the room with a write, not the mapping
    char* m_map = nullptr;       // the mapped window [m_mapOffset, m_mapOffset + m_mapSize)
    std::uint64_t m_mapOffset = 0;
    std::size_t m_mapSize = 0;
    std::uint64_t m_roomEnd = 0;                // where the allocated part of the window ends
    std::atomic<std::uint64_t> m_length{0};     // the content's length while mapped
    std::atomic<std::uint64_t> m_writerEnd{0};  // the size this writer made the file
    WritingRecord m_record;
    MappingGuard m_guard;    // catches the file being cut under the window
    InterruptCleanup m_cut;  // cuts the file to its content on interruption
};

}  // namespace vesk
