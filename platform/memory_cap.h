#pragma once

#include <cstdint>
#include <optional>

#include "platform/control_group.h"

namespace vesk {

/// The limits that the process's resource limits set on its memory: the soft RLIMIT_AS and
/// RLIMIT_DATA, in bytes, each nothing where it is unlimited.
struct ProcessMemoryLimits {
    std::optional<std::uint64_t> addressSpace;
    std::optional<std::uint64_t> data;
};

/// The memory that a run may take when nobody says how much: 3/4 of the smallest of
/// MemAvailable in "/proc/meminfo", the limits of this process's control group and of its
/// ancestors (memory.max and memory.high under version 2, memory.limit_in_bytes under version
/// 1) and `limits`. Reads the files through `readFile` only; nothing when none is known.
std::optional<std::uint64_t> DefaultMemoryCap(const FileTextReader& readFile,
                                              const ProcessMemoryLimits& limits);

/// The machine's physical memory: MemTotal in "/proc/meminfo", read through `readFile`.
std::optional<std::uint64_t> PhysicalMemory(const FileTextReader& readFile);

/// This process's soft RLIMIT_AS and RLIMIT_DATA.
ProcessMemoryLimits ThisProcessMemoryLimits();

/// DefaultMemoryCap for this process, from the system's files and its limits.
inline std::optional<std::uint64_t> DefaultMemoryCapOfThisProcess() {
    return DefaultMemoryCap(ReadWholeFile, ThisProcessMemoryLimits());
}

/// PhysicalMemory of this machine.
inline std::optional<std::uint64_t> PhysicalMemoryOfThisMachine() {
    return PhysicalMemory(ReadWholeFile);
}

}  // namespace vesk
