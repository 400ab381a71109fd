#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vesk {

/// Maps `bytes` of the regular file open as `fd` from `offset`, shared, for reading and writing;
/// MAP_FAILED where it cannot. The mapping goes through a second open file description of the
/// file where there can be one, so that locks on `fd`'s end with the process's descriptors:
/// the system may hold a process's memory, its mappings included, for a moment after the
/// process is gone.
void* MapShared(int fd, std::size_t bytes, off_t offset);

}  // namespace vesk
