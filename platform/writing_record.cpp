#include "platform/writing_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/appended_file_cut.h"
#include "platform/shared_mapping.h"

namespace vesk {

// A slot as it is in the file. Slot i lies at (i + 1) * sizeof(Slot); the first block is the
// record's own lock.
struct WritingRecord::Slot {
    std::uint64_t inUse;  // 1 while the file named below is being written
    std::uint64_t length;
    std::uint64_t writerEnd;
    std::uint64_t device;
    std::uint64_t inode;
    char name[472];  // the file's name in the directory, ended by NUL
};

namespace {

constexpr const char* kRecordName = ".vesk-writing";

// An open-file-description lock on one byte, so that locks of one process on several slots
// do not merge, and a lock ends when its holder's file is closed, also by the process's end.
bool LockByte(int fd, off_t at, bool wait, short type = F_WRLCK) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

void UnlockByte(int fd, off_t at) {
    LockByte(fd, at, false, F_UNLCK);
}

constexpr std::size_t kSlotSize = 512;

off_t SlotOffset(std::size_t index) {
    return static_cast<off_t>((index + 1) * kSlotSize);
}

bool WholeTransfer(ssize_t moved, std::size_t count) {
    return moved >= 0 && static_cast<std::size_t>(moved) == count;
}

}  // namespace

// Makes the file of a gone writer's slot whole; true when it is (or is gone), false to leave
// the slot for a later writer: the file is locked by a writer now, or may not be written.
bool WritingRecord::Repair(const std::string& directory, const Slot& slot, int ownFd,
                           const struct stat& own) {
    const std::size_t nameLength = ::strnlen(slot.name, sizeof slot.name);
    if (nameLength == 0 || nameLength == sizeof slot.name ||
        std::memchr(slot.name, '/', nameLength) != nullptr) {
        return true;  // no file of this directory
    }
    if (slot.device == own.st_dev && slot.inode == own.st_ino) {
        return CutAppendedFile(ownFd, slot.length, slot.writerEnd) == 0;
    }
    const std::string path = directory + "/" + slot.name;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    struct stat status {};
    bool whole = ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
                 status.st_dev != slot.device || status.st_ino != slot.inode;  // another file now
    if (!whole && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        whole = CutAppendedFile(fd, slot.length, slot.writerEnd) == 0;
    }
    ::close(fd);
    return whole;
}

WritingRecord::~WritingRecord() {
    Abandon();
}

bool WritingRecord::Take(const std::string& path, int fd) {
    Abandon();
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat own {};
    if (name.size() >= sizeof Slot::name || ::fstat(fd, &own) != 0) {
        return false;
    }
    const std::string recordPath = directory + "/" + kRecordName;
    const int record =
        ::open(recordPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (record < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(record, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        !LockByte(record, 0, true)) {
        ::close(record);  // another user's record could name files to cut; not used
        return false;
    }
    static_assert(sizeof(Slot) == kSlotSize);
    const std::size_t blocks = static_cast<std::size_t>(status.st_size) / kSlotSize;
    const std::size_t slots = blocks > 0 ? blocks - 1 : 0;
    std::size_t taken = slots;  // the first free slot, else a new one after the others
    for (std::size_t index = 0; index < slots; ++index) {
        const off_t at = SlotOffset(index);
        const std::uint64_t none = 0;
        Slot slot{};
        const bool read = WholeTransfer(::pread(record, &slot, sizeof slot, at), sizeof slot);
        if (!LockByte(record, at, false)) {
            // A writer holds its file's lock for as long as its slot marks the file in use, and
            // the caller holds this file's: a locked slot of this file is a gone writer's whose
            // lock the system has not let go of yet (something still held the killed process's
            // memory). Left in use, it would cut this file by numbers this writer is about to
            // make untrue.
            if (read && slot.inUse != 0 && slot.device == own.st_dev && slot.inode == own.st_ino &&
                Repair(directory, slot, fd, own)) {
                [[maybe_unused]] const ssize_t ignored = ::pwrite(record, &none, sizeof none, at);
            }
            continue;  // its writer is running, or its lock is not yet free
        }
        // Read again under the lock: its writer may have let go of it meanwhile.
        bool free =
            WholeTransfer(::pread(record, &slot, sizeof slot, at), sizeof slot) && slot.inUse == 0;
        if (!free && Repair(directory, slot, fd, own)) {
            free = WholeTransfer(::pwrite(record, &none, sizeof none, at), sizeof none);
        }
        if (free && taken == slots) {
            taken = index;
        } else {
            UnlockByte(record, at);
        }
    }
    const off_t at = SlotOffset(taken);
    const Slot empty{};
    const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
    void* map = MAP_FAILED;
    if (LockByte(record, at, false) &&  // held already when it was free
        WholeTransfer(::pwrite(record, &empty, sizeof empty, at), sizeof empty)) {
        map = MapShared(record, static_cast<std::size_t>(page), at / page * page);
    }
    UnlockByte(record, 0);
    if (map == MAP_FAILED) {
        ::close(record);
        return false;
    }
    m_fd = record;
    m_map = map;
    m_slot = reinterpret_cast<Slot*>(static_cast<char*>(map) + at % page);
    m_device = own.st_dev;
    m_inode = own.st_ino;
    m_name = name;
    return true;
}

void WritingRecord::Start(std::uint64_t length, std::uint64_t writerEnd) noexcept {
    if (m_slot == nullptr) {
        return;
    }
    SetLength(length);
    SetWriterEnd(writerEnd);
    m_slot->device = m_device;
    m_slot->inode = m_inode;
    std::memcpy(m_slot->name, m_name.c_str(), m_name.size() + 1);
    std::atomic_ref<std::uint64_t>(m_slot->inUse).store(1, std::memory_order_release);
}

void WritingRecord::SetLength(std::uint64_t length) noexcept {
    if (m_slot != nullptr) {
        std::atomic_ref<std::uint64_t>(m_slot->length).store(length, std::memory_order_release);
    }
}

void WritingRecord::SetWriterEnd(std::uint64_t writerEnd) noexcept {
    if (m_slot != nullptr) {
        std::atomic_ref<std::uint64_t>(m_slot->writerEnd)
            .store(writerEnd, std::memory_order_release);
    }
}

std::uint64_t* WritingRecord::InUseMark() noexcept {
    return m_slot != nullptr ? &m_slot->inUse : nullptr;
}

void WritingRecord::Clear() noexcept {
    if (m_slot != nullptr) {
        std::atomic_ref<std::uint64_t>(m_slot->inUse).store(0, std::memory_order_release);
    }
    Abandon();
}

void WritingRecord::Abandon() noexcept {
    if (m_map != nullptr) {
        ::munmap(m_map, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
        m_map = nullptr;
        m_slot = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);  // ends the slot's lock
        m_fd = -1;
    }
}

}  // namespace vesk
