#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/run_settings.h"
#include "platform/memory_cap.h"

namespace vesk {

/// The least memory that a run works in: its buffers, threads and windows at their smallest.
inline constexpr std::uint64_t kLeastMemoryCap = std::uint64_t{64} << 20;
/// At most 2^12 partitions, so that the buffers of their spill and their decisions stay small.
inline constexpr unsigned kMostPartitionBits = 12;

/// The cap that --memory sets, in bytes: as given, or its percentage of `physicalMemory`.
/// Nothing without --memory, or for a percentage of a physical memory that is not known.
std::optional<std::uint64_t> GivenMemoryCap(const RunSettings& settings,
                                            std::optional<std::uint64_t> physicalMemory);

/// What is wrong with the cap that --memory sets, without the program's name: "--memory: 16M
/// is too small; a run needs at least 64M". Nothing when it is large enough or not given.
std::optional<std::string> MemoryCapProblem(const RunSettings& settings,
                                            std::optional<std::uint64_t> physicalMemory);

/// The partitions, as a power of 2, that a source of `sourceSize` bytes needs so that each
/// partition's index fits under `cap`, several of them at once for a list of common lines; at
/// least two. Nothing without a cap.
std::optional<unsigned> PartitionBitsForCap(std::uint64_t sourceSize,
                                            std::optional<std::uint64_t> cap);

/// What bounds a run's memory. `resident` caps the resident memory: the cap that --memory
/// sets, else the default cap. `addressSpace`, where the resource limits bound the address
/// space, is 3/4 of the smaller of RLIMIT_AS and RLIMIT_DATA. Nothing where nothing is known.
struct RunMemoryCaps {
    std::optional<std::uint64_t> resident;
    std::optional<std::uint64_t> addressSpace;

    /// The smaller of the two, for a run in partitions.
    std::optional<std::uint64_t> Tighter() const;
};

/// The caps of a run with `settings`, from the default cap and the resource limits given.
RunMemoryCaps MemoryCapsOfRun(const RunSettings& settings,
                              std::optional<std::uint64_t> physicalMemory,
                              std::optional<std::uint64_t> defaultCap,
                              const ProcessMemoryLimits& limits);

/// What a run holds before it reads its source, beyond its least (the lists that --remove
/// names), resident and as address space.
struct HeldMemory {
    std::uint64_t resident = 0;
    std::uint64_t addressSpace = 0;
};

/// Whether the run in memory of a source of `sourceSize` bytes, on `threads` threads, stays
/// under `caps`, whatever its lines, beside what it holds already (`held`): its most resident
/// memory under `resident`, and its most address space under `addressSpace`. Both are bounds
/// from the size alone, taken from runs over lists of two-byte lines, the densest in index
/// entries.
bool FitsInMemory(std::uint64_t sourceSize, unsigned threads, const RunMemoryCaps& caps,
                  const HeldMemory& held = {});

/// A size as --memory takes it: in the largest of G, M and K that divides it, else in bytes
/// ("100b").
std::string SizeText(std::uint64_t bytes);

}  // namespace vesk
