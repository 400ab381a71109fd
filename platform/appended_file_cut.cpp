#include "platform/appended_file_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vesk {
namespace {

// Copies [from, size) to `to`, a lower offset, piece by piece from the front, and adds what it
// moved to `moved`. 0 or the reason.
int MoveDown(int fd, std::uint64_t from, std::uint64_t size, std::uint64_t to,
             std::uint64_t& moved) noexcept {
    char piece[4096];  // small: this also runs in a signal handler
    while (from < size) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, size - from));
        const ssize_t got = ::pread(fd, piece, wanted, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got < 0 ? errno : 0;  // none left: cut meanwhile
        }
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const ssize_t put = ::pwrite(fd, piece + done, static_cast<std::size_t>(got) - done,
                                         static_cast<off_t>(to + done));
            if (put < 0 && errno != EINTR) {
                return errno;
            }
            done += put > 0 ? static_cast<std::size_t>(put) : 0;
        }
        from += static_cast<std::uint64_t>(got);
        to += static_cast<std::uint64_t>(got);
        moved += static_cast<std::uint64_t>(got);
    }
    return 0;
}

}  // namespace

int CutAppendedFile(int fd, std::uint64_t length, std::uint64_t writerEnd,
                    std::uint64_t* end) noexcept {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return errno;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t cut = length;
    if (size <= length) {
        cut = size;
    } else if (size > writerEnd && writerEnd >= length) {
        // pwrite ignores its offset on a file opened for appending.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 ||
            ((flags & O_APPEND) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0)) {
            return errno;
        }
        std::uint64_t moved = 0;
        const int error = MoveDown(fd, writerEnd, size, length, moved);
        if ((flags & O_APPEND) != 0) {
            ::fcntl(fd, F_SETFL, flags);
        }
        if (error != 0) {
            return error;
        }
        cut = length + moved;
    }
    if (cut < size) {
        while (::ftruncate(fd, static_cast<off_t>(cut)) != 0) {
            if (errno != EINTR) {
                return errno;
            }
        }
    }
    if (end != nullptr) {
        *end = cut;
    }
    return 0;
}

}  // namespace vesk
