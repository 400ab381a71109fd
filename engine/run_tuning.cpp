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
        tuning.partitionDeciders = 1;
        return tuning;
    }
    // The reader, the run's own thread and the destination's writer take a core each; the
    // forms are cheaper to make than to decide.
    const unsigned spare = cores > 3 ? cores - 3 : 1;
    tuning.parallelFrom = std::uint64_t{1} << 20;
    // Forms with many rules cost more than all the rest; on few cores they must be able to
    // take every core when the other threads wait.
    tuning.formWorkers = std::clamp(spare / 3, 2u, 4u);
    // A filter of ten rules on 11 cores: two form workers were busy and the deciders waited;
    // four took the run from 1.0 to 0.69 s.
    tuning.ruleFormWorkers = std::clamp(spare / 2, tuning.formWorkers, 6u);
    // Deciding is the largest part of the work, and a decider's lookups wait on memory: with
    // fewer than about half the cores deciding, the deciders hold up the rest, even where the
    // threads outnumber the cores.
    tuning.deciders = std::clamp(cores / 2 + 1, 1u, 8u);
    // A run in partitions decides them on threads of its own, each in its share of the cap:
    // one for each core but the reader's and the writer's, at least four, at most the most form
    // workers and deciders with the run's thread. More on two cores made such runs slower.
    tuning.partitionDeciders = std::clamp(cores - 2, 4u, 13u);
    return tuning;
}

}  // namespace vesk
