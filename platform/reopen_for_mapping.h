#pragma once

namespace vesk {

/// A second open file description, for reading and writing, of the regular file open as `fd`,
/// or -1 where there can be none. Locks stay on `fd`'s description and a mapping goes through
/// this one: a process's locks then end with its descriptors, while the system may still hold
/// its memory, its mappings included, for a moment after the process is gone.
int ReopenForMapping(int fd);

}  // namespace vesk
