#include "engine/run_tuning.h"

#include <algorithm>

namespace vesk {

RunTuning TuningForCores(unsigned cores) {
    RunTuning tuning;
    if (cores <= 1) {
        // One core gains nothing from other threads but their switches.
        tuning.parallelFrom = kNeverParallel;
        tuning.formWorkers = 1;
        tuning.deciders = 0;
        return tuning;
    }
    // The reader, the run's own thread and the destination's writer take a core each; the
    // forms are cheaper to make than to decide.
    const unsigned spare = cores > 3 ? cores - 3 : 1;
    tuning.parallelFrom = std::uint64_t{1} << 20;
    // Forms with many rules cost more than all the rest; on few cores they must be able to
    // take every core when the other threads wait.
    tuning.formWorkers = std::clamp(spare / 3, 2u, 4u);
    // Even on two cores a decider of its own pays: while it waits for the index and the kept
    // lines, the run's thread writes the lines before.
    tuning.deciders = std::clamp(spare - std::min(spare - 1, tuning.formWorkers), 1u, 8u);
    return tuning;
}

}  // namespace vesk
