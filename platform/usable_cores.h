#pragma once

#include <optional>

#include "platform/control_group.h"

namespace vesk {

/// The cores that the CPU quota of this process's control groups allows: the quota divided by
/// its period, rounded up, for the tightest quota of the process's group and its ancestors,
/// under version 2 (`cpu.max`) and version 1 (`cpu.cfs_quota_us`, `cpu.cfs_period_us`).
/// Nothing when no quota applies. Reads "/proc/self/cgroup", "/proc/self/mountinfo" and the
/// groups' files through `readFile` only.
std::optional<unsigned> CoresOfCpuQuota(const FileTextReader& readFile);

/// The cores this process can use at once: those its CPU affinity mask names, and no more than
/// its control groups' CPU quota allows. At least 1.
unsigned UsableCores();

}  // namespace vesk
