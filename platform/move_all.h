#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <string>

#include "platform/file_error.h"

namespace vesk {

/// The most bytes that one write hands the system. From 2 MiB on, the system may take the page
/// cache's pages for a write in whole 2 MiB blocks, and a virtual machine that gives free blocks
/// of that size back to its host pays the host for each one again: on such a machine a file
/// written 2 MiB a call took 30 times as long as one written 1 MiB a call.
inline constexpr std::size_t kMostBytesAWrite = std::size_t{1} << 20;

/// Moves `count` bytes by calling `step(done, left)`, one read or write of the bytes from `done`
/// on, of at most `mostAStep` bytes, and resumes the steps that a signal interrupted; a failed
/// step throws the reason for `path`. Stops early only when a step moves nothing, as a read does
/// at the end of a file.
template <typename Step>
std::size_t MoveAll(const std::string& path, std::size_t count, Step step,
                    std::size_t mostAStep = std::numeric_limits<std::size_t>::max()) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t moved = step(done, std::min(count - done, mostAStep));
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError(path, errno);
        }
        if (moved == 0) {
            break;
        }
        done += static_cast<std::size_t>(moved);
    }
    return done;
}

}  // namespace vesk
