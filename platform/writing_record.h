#pragma once

#include <cstdint>
#include <string>

struct stat;

namespace vesk {

/// The record of the files that writers in a directory append to through room allocated ahead:
/// the small file ".vesk-writing" beside them, with a slot per writer that holds the file's name
/// and identity, the length of its content and the size the writer made it. A writer holds its
/// slot with a lock that ends with its process, and keeps the numbers up to date through a
/// shared mapping, at no system call, so that they survive the process being killed.
///
/// Taking a slot first repairs the file of every slot whose writer is gone (CutAppendedFile):
/// what a killed writer left is whole again once the next writer in the directory starts,
/// whatever the file's name. That costs a few system calls per slot, as many as writers ever
/// ran there at once, and nothing per other file in the directory.
class WritingRecord {
  public:
    WritingRecord() = default;
    ~WritingRecord();  // Abandon()
    WritingRecord(const WritingRecord&) = delete;
    WritingRecord& operator=(const WritingRecord&) = delete;

    /// Repairs what gone writers left in the directory of `path`, the file itself included
    /// (open as `fd`, its lock held by the caller), then takes a free slot. False where the
    /// record cannot be kept: no such locks or shared mappings, no room, or a record that is
    /// not the user's own. The caller then must not allocate ahead, since a kill would leave
    /// that room behind.
    bool Take(const std::string& path, int fd);

    /// Records the file of Take as being written, with `length` bytes of content in a file
    /// of `writerEnd` bytes.
    void Start(std::uint64_t length, std::uint64_t writerEnd) noexcept;
    void SetLength(std::uint64_t length) noexcept;
    void SetWriterEnd(std::uint64_t writerEnd) noexcept;

    /// The word of the slot that marks its file as being written, for a cleanup that makes the
    /// file whole when no code of this class can run (a signal handler) to zero; null
    /// without a slot.
    std::uint64_t* InUseMark() noexcept;

    /// The file is whole: frees the slot.
    void Clear() noexcept;

    /// Gives up the slot but leaves its record, for the next writer to repair: the file could
    /// not be made whole.
    void Abandon() noexcept;

  private:
    struct Slot;
    static bool Repair(const std::string& directory, const Slot& slot, int ownFd,
                       const struct stat& own);

    int m_fd = -1;
    void* m_map = nullptr;  // the page that holds the slot
    Slot* m_slot = nullptr;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    std::string m_name;
};

}  // namespace vesk
