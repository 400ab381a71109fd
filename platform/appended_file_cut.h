#pragma once

#include <cstdint>

namespace vesk {

/// Cuts a file that one writer appends to through room it allocated ahead back to `length`, the
/// writer's content. Bytes that other programs appended after `writerEnd`, the size the writer
/// made the file, are moved to follow that content and stay; a file that is no longer than
/// `length` (cut from outside) is left as it is. `end` receives the file's size afterwards.
/// Returns 0, or the reason of the call that failed. Async-signal-safe.
int CutAppendedFile(int fd, std::uint64_t length, std::uint64_t writerEnd,
                    std::uint64_t* end = nullptr) noexcept;

}  // namespace vesk
