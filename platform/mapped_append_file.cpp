#include "platform/mapped_append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vesk {
namespace {

constexpr std::uint64_t kGrowStep = MappedAppendFile::kGrowStep;

std::uint64_t PageSize() {
    static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Takes the exclusive lock on `fd`, waiting as long as another writer holds it; calls
// `onLongWait` once after a second of it. False where the file system has no such locks.
bool Lock(int fd, const std::function<void()>& onLongWait) {
    const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= quietUntil) {
            if (onLongWait) {
                onLongWait();
            }
            while (::flock(fd, LOCK_EX) != 0) {
                if (errno != EINTR) {
                    return false;
                }
            }
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Where the content of a file of `size` bytes ends: before the NUL bytes that a killed writer's
// room leaves, at most kGrowStep of them after the last line feed or in an otherwise empty
// file. Anything else at the end is content. Throws FileError.
std::uint64_t FindContentEnd(File& file, std::uint64_t size) {
    char chunk[4096];
    std::uint64_t zeros = 0;  // NUL bytes found at the end so far
    while (zeros < size && zeros <= kGrowStep) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size - zeros));
        const std::uint64_t at = size - zeros - count;
        if (file.ReadAt(at, chunk, count) != count) {
            throw FileError(file.Path(), EIO);  // shorter than it was a moment ago
        }
        for (std::size_t i = count; i-- > 0;) {
            if (chunk[i] != '\0') {
                const bool killedWritersRoom =
                    chunk[i] == '\n' && zeros + (count - 1 - i) <= kGrowStep;
                return killedWritersRoom ? at + i + 1 : size;
            }
        }
        zeros += count;
    }
    return zeros == size && size <= kGrowStep ? 0 : size;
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

}  // namespace

MappedAppendFile::~MappedAppendFile() {
    FinishMapping();
}

bool MappedAppendFile::Open(const std::string& path, const std::function<void()>& onLongWait) {
    FinishMapping();
    m_path = path;
    m_openError = 0;
    if (!m_file.OpenForAppending(path)) {
        return false;  // the file reports the open's reason at the first append
    }
    const int fd = m_file.NativeHandle();
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !Lock(fd, onLongWait)) {
        return true;  // a pipe, a device, or no locks here: each append is a write
    }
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
        m_file = File();
        return false;
    }
    // The length is in place before the cleanup may use it.
    m_length.store(end);
    try {
        m_truncation = InterruptCleanup::TruncateFile(fd, &m_length);
    } catch (const std::length_error&) {
        return true;  // without a cleanup on interruption, a mapping could leave NUL bytes
    }
    m_mappable = true;
    return true;
}

void MappedAppendFile::Append(const void* data, std::size_t count) {
    if (m_openError != 0) {
        throw FileError(m_path, m_openError);
    }
    if (!m_mappable) {
        m_file.Write(data, count);
        return;
    }
    const auto* bytes = static_cast<const char*>(data);
    std::uint64_t position = m_length.load(std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < count) {
        if (m_map == nullptr || position < m_mapOffset || position >= m_roomEnd) {
            if (!MapRoomAt(position, count - done)) {
                StopMapping();
                m_file.Write(data, count);
                return;
            }
        }
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - done, m_roomEnd - position));
        std::memcpy(m_map + (position - m_mapOffset), bytes + done, piece);
        position += piece;
        done += piece;
    }
    m_length.store(position, std::memory_order_release);
}

void MappedAppendFile::Close() {
    const int error = FinishMapping();
    m_file.Close();
    if (error != 0) {
        throw FileError(Path(), error);
    }
}

// Maps room for appending at `position`: from the page that holds it to kGrowStep beyond that
// page's start or, where the file may not grow so far (a full disk, a quota, a size limit), for
// the `needed` bytes alone. False where the file system cannot allocate ahead or map. Throws
// FileError when there is no room.
bool MappedAppendFile::MapRoomAt(std::uint64_t position, std::size_t needed) {
    if (const int error = Unmap()) {
        throw FileError(Path(), error);
    }
    const int fd = m_file.NativeHandle();
    const std::uint64_t page = PageSize();
    const std::uint64_t start = position / page * page;
    std::uint64_t end = start + kGrowStep;
    int error = Allocate(fd, position, end - position);
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
        end = std::min(end, position + needed);
        error = Allocate(fd, position, end - position);
    }
    if (error != 0) {
        if (CannotAllocate(error)) {
            return false;
        }
        throw FileError(Path(), error);
    }
    // The mapping ends at a page's end; only its part up to the room's end is in the file.
    const std::uint64_t mapSize = (end - start + page - 1) / page * page;
    void* map = ::mmap(nullptr, static_cast<std::size_t>(mapSize), PROT_READ | PROT_WRITE,
                       MAP_SHARED, fd, static_cast<off_t>(start));
    if (map == MAP_FAILED) {
        return false;
    }
    m_map = static_cast<char*>(map);
    m_mapOffset = start;
    m_mapSize = static_cast<std::size_t>(mapSize);
    m_roomEnd = end;
    return true;
}

int MappedAppendFile::Unmap() noexcept {
    if (m_map == nullptr) {
        return 0;
    }
    const int error = ::munmap(m_map, m_mapSize) == 0 ? 0 : errno;
    m_map = nullptr;
    m_mapSize = 0;
    m_roomEnd = 0;
    return error;
}

// Cuts the file to its content and stops mapping it; the first reason when that fails.
int MappedAppendFile::FinishMapping() noexcept {
    if (!m_mappable) {
        return 0;
    }
    m_mappable = false;
    const int unmapped = Unmap();
    const int truncated = Truncate(m_file.NativeHandle(), m_length.load());
    m_truncation.Release();
    m_length.store(0);
    return unmapped != 0 ? unmapped : truncated;
}

// From here on each append is a write at the file's end.
void MappedAppendFile::StopMapping() {
    if (const int error = FinishMapping()) {
        throw FileError(Path(), error);
    }
}

}  // namespace vesk
