#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/file_error.h"

namespace vesk {

/// Moves `count` bytes by calling `step(done, left)`, one read or write of the bytes from `done`
/// on, and resumes the steps that a signal interrupted; a failed step throws the reason for
/// `path`. Stops early only when a step moves nothing, as a read does at the end of a file.
template <typename Step>
std::size_t MoveAll(const std::string& path, std::size_t count, Step step) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t moved = step(done, count - done);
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
