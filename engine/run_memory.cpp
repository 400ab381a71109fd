#include "engine/run_memory.h"

#include <algorithm>
#include <utility>

namespace vesk {

std::optional<std::uint64_t> GivenMemoryCap(const RunSettings& settings,
                                            std::optional<std::uint64_t> physicalMemory) {
    switch (settings.memoryUnit) {
        case MemoryUnit::None:
            return std::nullopt;
        case MemoryUnit::Bytes:
            return settings.memory;
        case MemoryUnit::Percent:
            if (!physicalMemory) {
                return std::nullopt;
            }
            // The parser allows no percentage that overflows here.
            return *physicalMemory / 100 * settings.memory +
                   *physicalMemory % 100 * settings.memory / 100;
    }
    return std::nullopt;
}

std::optional<std::string> MemoryCapProblem(const RunSettings& settings,
                                            std::optional<std::uint64_t> physicalMemory) {
    const std::optional<std::uint64_t> cap = GivenMemoryCap(settings, physicalMemory);
    if (!cap || *cap >= kLeastMemoryCap) {
        return std::nullopt;
    }
    return "--memory: " + SizeText(*cap) + " is too small; a run needs at least " +
           SizeText(kLeastMemoryCap);
}

std::optional<unsigned> PartitionBitsForCap(std::uint64_t sourceSize,
                                            std::optional<std::uint64_t> cap) {
    if (!cap) {
        return std::nullopt;
    }
    // A partition being decided takes about six times its share of the source for a list of
    // distinct lines of some ten bytes, and at most sixteen for the shortest lines there can
    // be so many of. Several partitions are decided at once where the cap holds them.
    constexpr std::uint64_t kTypical = 6;
    constexpr std::uint64_t kMost = 16;
    constexpr std::uint64_t kAtOnce = 12;
    const std::uint64_t room = std::max(*cap - kLeastMemoryCap / 2, kLeastMemoryCap / 2);
    unsigned bits = 1;
    while (bits < kMostPartitionBits && ((sourceSize * kMost >> bits) > room ||
                                         (sourceSize * kTypical * kAtOnce >> bits) > room)) {
        ++bits;
    }
    return bits;
}

std::optional<std::uint64_t> RunMemoryCaps::Tighter() const {
    if (resident && addressSpace) {
        return std::min(*resident, *addressSpace);
    }
    return resident ? resident : addressSpace;
}

RunMemoryCaps MemoryCapsOfRun(const RunSettings& settings,
                              std::optional<std::uint64_t> physicalMemory,
                              std::optional<std::uint64_t> defaultCap,
                              const ProcessMemoryLimits& limits) {
    RunMemoryCaps caps;
    caps.resident = settings.memoryUnit == MemoryUnit::None
                        ? defaultCap
                        : GivenMemoryCap(settings, physicalMemory);
    const std::optional<std::uint64_t> space =
        limits.addressSpace && limits.data
            ? std::min(*limits.addressSpace, *limits.data)
            : (limits.addressSpace ? limits.addressSpace : limits.data);
    if (space) {
        caps.addressSpace = *space / 4 * 3 + *space % 4 * 3 / 4;
    }
    return caps;
}

bool FitsInMemory(std::uint64_t sourceSize, unsigned threads, const RunMemoryCaps& caps,
                  const HeldMemory& held) {
    // In halves of the source's size. A list of two-byte lines has an index entry and a
    // number for every three bytes: up to 4.6 times the source's size resident and 6.3 times
    // as address space (the index's slack, the room for the kept lines), under either policy
    // (bench/memory_bound). Each thread holds batches of its own.
    constexpr std::uint64_t kResidentHalves = 10;
    constexpr std::uint64_t kAddressHalves = 13;
    const std::uint64_t fixed = kLeastMemoryCap + std::uint64_t{threads} * (4 << 20);
    const auto within = [&](std::optional<std::uint64_t> cap, std::uint64_t halves,
                            std::uint64_t before) {
        // No source that a file system holds is large enough to overflow this.
        return !cap ||
               (sourceSize / 2 * halves + sourceSize % 2 * halves / 2 + fixed + before <= *cap);
    };
    return within(caps.resident, kResidentHalves, held.resident) &&
           within(caps.addressSpace, kAddressHalves, held.addressSpace);
}

std::string SizeText(std::uint64_t bytes) {
    constexpr std::pair<int, char> kUnits[] = {{30, 'G'}, {20, 'M'}, {10, 'K'}};
    for (const auto& [shift, unit] : kUnits) {
        const std::uint64_t size = std::uint64_t{1} << shift;
        if (bytes != 0 && bytes % size == 0) {
            return std::to_string(bytes / size) + unit;
        }
    }
    return std::to_string(bytes) + 'b';
}

}  // namespace vesk
