#include "engine/run_tuning.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace vesk {
namespace {

std::mutex g_mutex;
std::optional<RunTuning> g_chosen;

}  // namespace

RunTuning CurrentRunTuning() {
    {
        const std::lock_guard lock(g_mutex);
        if (g_chosen) {
            return *g_chosen;
        }
    }
    // The reader, the run's own thread and the destination's writer take a core each; the
    // forms are cheaper to make than to decide.
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const unsigned spare = cores > 3 ? cores - 3 : 1;
    RunTuning threads;
    threads.parallelFrom = std::uint64_t{1} << 20;
    threads.formWorkers = std::clamp(spare / 3, 1u, 4u);
    threads.deciders = std::clamp(spare - std::min(spare - 1, threads.formWorkers), 1u, 8u);
    return threads;
}

void SetRunTuning(std::optional<RunTuning> tuning) {
    const std::lock_guard lock(g_mutex);
    g_chosen = tuning;
}

}  // namespace vesk
