#pragma once

#include <cstdint>

namespace vesk {

/// The largest resident memory that the process has had so far, in bytes; 0 when the system
/// does not tell.
std::uint64_t PeakMemoryBytes();

}  // namespace vesk
