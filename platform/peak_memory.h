#pragma once

#include <cstdint>
#include <optional>

namespace vesk {

/// The largest resident memory that the program has had so far, in bytes, not counting what
/// its process held before it started the program; 0 when the system does not tell.
std::uint64_t PeakMemoryBytes();

/// The memory that the process holds now, in bytes.
struct MemoryInUse {
    std::uint64_t resident = 0;
    std::uint64_t addressSpace = 0;
};

/// MemoryInUse from "/proc/self/statm"; nothing when it cannot be read.
std::optional<MemoryInUse> MemoryInUseNow();

}  // namespace vesk
