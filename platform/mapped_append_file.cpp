#include "platform/mapped_append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/appended_file_cut.h"
#include "platform/move_all.h"
#include "platform/shared_mapping.h"

namespace vesk {
namespace {

constexpr std::uint64_t kGrowStep = MappedAppendFile::kGrowStep;
// From this size on an append goes into the room with a write: a fault for each page of the
// mapping costs more.
constexpr std::size_t kWriteFrom = std::size_t{64} << 10;

std::uint64_t PageSize() {
    static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Takes the exclusive lock on `fd`, waiting as long as another writer holds it; calls
// `onLongWait` once after a second of it. False where the file system has no such locks, and
// then `onNoLocks` is called where it says so (ENOLCK).
bool Lock(int fd, const std::function<void()>& onLongWait, const std::function<void()>& onNoLocks) {
    const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool waiting = false;  // blocked in flock, after the notice
    while (::flock(fd, waiting ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK || waiting) {
            if (errno == ENOLCK && onNoLocks) {
                onNoLocks();
            }
            return false;
        }
        if (std::chrono::steady_clock::now() >= quietUntil) {
            if (onLongWait) {
                onLongWait();
            }
            waiting = true;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Where the content of a file of `size` bytes ends. A killed writer that left no record leaves
// at most kGrowStep NUL bytes at the end, after the part of an append it had begun: the content
// then ends at the last line feed before them, or is empty when there is none. Anything else
// at the end is content. Throws FileError.
std::uint64_t FindContentEnd(File& file, std::uint64_t size) {
    char chunk[4096];
    std::uint64_t scanned = 0;  // bytes at the end read so far
    std::uint64_t zeros = 0;    // the NUL bytes that end the file, once a byte that is not one came
    bool inZeros = true;
    while (scanned < size && scanned <= 2 * kGrowStep) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size - scanned));
        const std::uint64_t at = size - scanned - count;
        if (file.ReadAt(at, chunk, count) != count) {
            throw FileError(file.Path(), EIO);  // shorter than it was a moment ago
        }
        for (std::size_t i = count; i-- > 0;) {
            const std::uint64_t fromEnd = scanned + (count - 1 - i);
            if (inZeros && chunk[i] != '\0') {
                inZeros = false;
                zeros = fromEnd;
                if (zeros == 0 || zeros > kGrowStep) {
                    return size;
                }
            }
            if (!inZeros && chunk[i] == '\n') {
                return fromEnd - zeros <= kGrowStep ? at + i + 1 : size;
            }
        }
        scanned += count;
    }
    if (inZeros) {
        return size <= kGrowStep ? 0 : size;  // nothing but NUL bytes
    }
    return scanned == size && size - zeros <= kGrowStep ? 0 : size;  // no line feed at all
}

int Truncate(int fd, std::uint64_t length) {
    while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int Allocate(int fd, std::uint64_t offset, std::uint64_t length) {
    int error;
    do {
        error = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (error == EINTR);
    return error;
}

// The reasons for which a file system cannot allocate ahead; the C library's own emulation of
// the allocation refuses files opened for appending with EBADF.
bool CannotAllocate(int error) {
    return error == EOPNOTSUPP || error == ENOSYS || error == ENODEV || error == ESPIPE ||
           error == EINVAL || error == EPERM || error == EBADF;
}

// The size the process may give a file (RLIMIT_FSIZE); past it a write fails with EFBIG.
std::uint64_t FileSizeLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

MappedAppendFile::~MappedAppendFile() {
    FinishMapping();
}

bool MappedAppendFile::Open(const std::string& path, const std::function<void()>& onLongWait,
                            const std::function<void()>& onNoLocks) {
    FinishMapping();
    m_path = path;
    m_openError = 0;
    if (!m_file.OpenForAppending(path)) {
        m_openError = m_file.OpenError();
        return false;
    }
    const int fd = m_file.NativeHandle();
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !Lock(fd, onLongWait, onNoLocks)) {
        return true;  // a pipe, a device, or no locks here: each append is a write
    }
    // Without a record, a kill could leave room that no later writer knows to cut.
    const bool recorded = m_record.Take(path, fd);
    // What the file holds now, after any writer before this one has let go of it.
    std::uint64_t end = 0;
    try {
        if (::fstat(fd, &status) != 0) {
            throw FileError(path, errno);
        }
        const auto size = static_cast<std::uint64_t>(status.st_size);
        end = FindContentEnd(m_file, size);
        if (end < size) {
            if (const int error = Truncate(fd, end)) {
                throw FileError(path, error);
            }
        }
    } catch (const FileError& error) {
        m_openError = error.code().value();
        m_record.Clear();
        m_file = File();
        return false;
    }
    if (!recorded) {
        return true;
    }
    // The numbers are in place before the record or the cleanup may use them.
    m_length.store(end);
    m_writerEnd.store(end);
    m_record.Start(end, end);
    try {
        m_cut = InterruptCleanup::CutFile(fd, &m_length, &m_writerEnd, m_record.InUseMark());
    } catch (const std::length_error&) {
        m_record.Clear();
        return true;  // without a cleanup on interruption, a mapping could leave NUL bytes
    }
    m_mappable = true;
    return true;
}

void MappedAppendFile::Append(const void* data, std::size_t count) {
    if (m_openError != 0) {
        throw FileError(m_path, m_openError);
    }
    Reserve(count);
    if (!m_mappable) {
        m_file.Write(data, count);
        return;
    }
    const std::uint64_t position = m_length.load(std::memory_order_relaxed);
    if (count >= kWriteFrom && m_writesInRoom) {
        if (IsCut()) {
            StopMapping();
            m_file.Write(data, count);
            return;
        }
        if (WriteInRoom(data, count, position)) {
            m_length.store(position + count, std::memory_order_release);
            m_record.SetLength(position + count);
            return;
        }
    }
    std::memcpy(m_map + (position - m_mapOffset), data, count);
    if (m_guard.Faulted()) {
        // The file was cut under the window: what was copied reached no file.
        StopMapping();
        m_file.Write(data, count);
        return;
    }
    m_length.store(position + count, std::memory_order_release);
    m_record.SetLength(position + count);
}

// True when the file is shorter than this writer made it: cut from outside.
bool MappedAppendFile::IsCut() const {
    struct stat status {};
    if (::fstat(m_file.NativeHandle(), &status) != 0) {
        throw FileError(m_path, errno);
    }
    return static_cast<std::uint64_t>(status.st_size) < m_writerEnd.load();
}

// Writes the append into the room at `position`, although the file is open for appending.
// False, and no more tries, where the system cannot write so.
bool MappedAppendFile::WriteInRoom(const void* data, std::size_t count, std::uint64_t position) {
    const auto* bytes = static_cast<const char*>(data);
    bool cannot = false;
    const std::size_t written = MoveAll(
        m_path, count,
        [&](std::size_t done, std::size_t left) {
            iovec piece{const_cast<char*>(bytes + done), left};
            const ssize_t moved = ::pwritev2(m_file.NativeHandle(), &piece, 1,
                                             static_cast<off_t>(position + done), RWF_NOAPPEND);
            if (moved < 0 && done == 0 && (errno == EOPNOTSUPP || errno == EINVAL)) {
                cannot = true;
                return ssize_t{0};
            }
            return moved;
        },
        kMostBytesAWrite);
    if (cannot) {
        m_writesInRoom = false;
        return false;
    }
    if (written < count) {
        throw FileError(m_path, EIO);  // the system took nothing and gave no reason
    }
    return true;
}

void MappedAppendFile::Reserve(std::size_t count) {
    if (m_mappable && (m_map == nullptr || m_length.load() + count > m_roomEnd) &&
        !MakeRoom(count)) {
        StopMapping();
    }
}

bool MappedAppendFile::TryReserve(std::size_t count) {
    if (!m_mappable) {
        return false;
    }
    try {
        Reserve(count);
    } catch (const FileError&) {
        return false;
    }
    return m_mappable;
}

void MappedAppendFile::Close() {
    const int error = FinishMapping();
    m_file.Close();
    if (error != 0) {
        throw FileError(m_path, error);
    }
}

// Maps room for `needed` bytes at the content's end. False when appends must go on as writes:
// the file was cut from outside, or cannot be allocated ahead or mapped. Throws FileError when
// there is no room.
bool MappedAppendFile::MakeRoom(std::size_t needed) {
    if (const int error = Unmap()) {
        throw FileError(m_path, error);
    }
    return TakeOthersChanges() && MapRoom(needed);
}

// What other programs did to the file since this writer last allocated: bytes they appended
// are moved after the content and become part of it. False when the file was cut.
bool MappedAppendFile::TakeOthersChanges() {
    struct stat status {};
    if (::fstat(m_file.NativeHandle(), &status) != 0) {
        throw FileError(m_path, errno);
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size < m_writerEnd.load()) {
        return false;
    }
    if (size > m_writerEnd.load()) {
        std::uint64_t end = 0;
        if (const int error =
                CutAppendedFile(m_file.NativeHandle(), m_length.load(), m_writerEnd.load(), &end)) {
            throw FileError(m_path, error);
        }
        m_length.store(end);
        m_record.SetLength(end);
        SetWriterEnd(end);
    }
    return true;
}

// Maps room from the page that holds the content's end to kGrowStep beyond that page's start,
// or further for a larger append, or, where the file may not grow so far (a full disk, a quota,
// a size limit), for the `needed` bytes alone. False where the file system cannot allocate
// ahead or map. Throws FileError when there is no room.
bool MappedAppendFile::MapRoom(std::size_t needed) {
    const int fd = m_file.NativeHandle();
    const std::uint64_t position = m_length.load();
    const std::uint64_t page = PageSize();
    const std::uint64_t start = position / page * page;
    const std::uint64_t limit = FileSizeLimit();
    if (needed > limit || position > limit - needed) {
        throw FileError(m_path, EFBIG);
    }
    std::uint64_t end = std::min(std::max(start + kGrowStep, position + needed), limit);
    // Mapped before the file grows: a file that cannot be mapped (one that may only be
    // appended to) is written with writes, without room that could not be cut.
    const std::uint64_t mapSize = (end - start + page - 1) / page * page;
    void* map = MapShared(fd, static_cast<std::size_t>(mapSize), static_cast<off_t>(start));
    if (map == MAP_FAILED) {
        return false;
    }
    m_map = static_cast<char*>(map);
    m_mapOffset = start;
    m_mapSize = static_cast<std::size_t>(mapSize);
    m_roomEnd = position;  // no room yet
    try {
        m_guard = MappingGuard::Watch(m_map, m_mapSize);
    } catch (const std::length_error&) {
        return false;  // unwatched, a cut from outside would end the program
    }
    // Recorded first: a kill during the allocation must not leave room that looks like
    // another program's bytes.
    SetWriterEnd(std::max(m_writerEnd.load(), end));
    int error = Allocate(fd, position, end - position);
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
        end = position + needed;
        error = Allocate(fd, position, end - position);
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        SetWriterEnd(static_cast<std::uint64_t>(status.st_size));
    }
    if (error != 0) {
        if (CannotAllocate(error)) {
            return false;
        }
        throw FileError(m_path, error);
    }
    // The mapping ends at a page's end; only its part up to the room's end is in the file.
    m_roomEnd = end;
    return true;
}

void MappedAppendFile::SetWriterEnd(std::uint64_t end) noexcept {
    m_writerEnd.store(end);
    m_record.SetWriterEnd(end);
}

int MappedAppendFile::Unmap() noexcept {
    if (m_map == nullptr) {
        return 0;
    }
    m_guard.Release();
    const int error = ::munmap(m_map, m_mapSize) == 0 ? 0 : errno;
    m_map = nullptr;
    m_mapSize = 0;
    m_roomEnd = 0;
    return error;
}

// Cuts the file to its content and stops mapping it; the first reason when that fails. A file
// that could not be cut stays in the record, for the next writer to cut.
int MappedAppendFile::FinishMapping() noexcept {
    if (!m_mappable) {
        return 0;
    }
    m_mappable = false;
    const int unmapped = Unmap();
    const int cut = CutAppendedFile(m_file.NativeHandle(), m_length.load(), m_writerEnd.load());
    m_cut.Release();
    if (cut == 0) {
        m_record.Clear();
    } else {
        m_record.Abandon();
    }
    m_length.store(0);
    m_writerEnd.store(0);
    return unmapped != 0 ? unmapped : cut;
}

// From here on each append is a write at the file's end.
void MappedAppendFile::StopMapping() {
    if (const int error = FinishMapping()) {
        throw FileError(m_path, error);
    }
}

}  // namespace vesk
