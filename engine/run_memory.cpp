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
    // The run in memory holds the kept lines and an index entry for each; a partition holds
    // its lines' forms and texts and a table entry for each, about four times its share.
    if (!cap || sourceSize * 2 + kLeastMemoryCap <= *cap) {
        return std::nullopt;
    }
    const std::uint64_t room = std::max(*cap - kLeastMemoryCap / 2, kLeastMemoryCap / 2);
    unsigned bits = 1;
    while (bits < kMostPartitionBits && (sourceSize * 4 >> bits) > room) {
        ++bits;
    }
    return bits;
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
