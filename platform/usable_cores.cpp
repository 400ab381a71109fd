/*
 * Combines the CPU affinity mask with the control groups' CPU quotas into a number of cores. Quota
 * files of both control group versions are turned into optional core counts, where nothing means
 * no quota, and the tightest count is kept. That count then limits the one from the affinity mask.
 */
#include "platform/usable_cores.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <string_view>
#include <thread>

namespace vesk {
namespace {

// Cores for `quota` microseconds in every `period`, rounded up; nothing for no quota.
std::optional<unsigned> CoresOf(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) {
        return std::nullopt;
    }
    // A part of a core counts as a whole one: 150000 in 100000 gives 249999 / 100000 = 2.
    const long long cores = (*quota + *period - 1) / *period;
    // The upper bound keeps the count within what unsigned holds.
    return static_cast<unsigned>(std::clamp(cores, 1ll, 1ll << 20));
}

// "max 100000" or "150000 100000".
std::optional<unsigned> CoresOfCpuMax(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    return CoresOf(NumberInText(text.substr(0, blank)), NumberInText(text.substr(blank + 1)));
}

std::optional<unsigned> Tighter(std::optional<unsigned> a, std::optional<unsigned> b) {
    if (a && b) {
        return std::min(*a, *b);
    }
    // With one count missing the other stands; with both missing the result is nothing.
    return a ? a : b;
}

unsigned AffinityCores() {
#if defined(__linux__)
    cpu_set_t cores;
    // The call fails where the kernel's mask is larger than cpu_set_t; the count below then serves
    // instead.
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
#endif
    return std::thread::hardware_concurrency();
}

}  // namespace

std::optional<unsigned> CoresOfCpuQuota(const FileTextReader& readFile) {
    const ControlGroupTables tables = ReadControlGroupTables(readFile);
    std::optional<unsigned> cores;
    for (const bool version1 : {false, true}) {
        for (const std::string& directory : ControlGroupDirectories(tables, "cpu", version1)) {
            if (version1) {
                const auto quota = readFile(directory + "/cpu.cfs_quota_us");
                const auto period = readFile(directory + "/cpu.cfs_period_us");
                // A quota means nothing without its period, so a group that lacks either file is
                // passed over.
                if (quota && period) {
                    cores = Tighter(cores, CoresOf(NumberInText(*quota), NumberInText(*period)));
                }
            } else if (const auto cpuMax = readFile(directory + "/cpu.max")) {
                cores = Tighter(cores, CoresOfCpuMax(*cpuMax));
            }
        }
    }
    return cores;
}

unsigned UsableCores() {
    // hardware_concurrency may return 0 when it cannot tell. With this floor, and quota counts of
    // at least 1, the result is never 0.
    const unsigned affinity = std::max(AffinityCores(), 1u);
    const std::optional<unsigned> quota = CoresOfCpuQuota(ReadWholeFile);
    return quota ? std::min(affinity, *quota) : affinity;
}

}  // namespace vesk
