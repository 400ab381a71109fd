#pragma once

#include <string>

#include "engine/run_tuning.h"
#include "tests/engine/linear_walk.h"
#include "tests/engine/run_tunings.h"

namespace vesk::test {

/// Writes the files of `input` into the current directory (and removes those it lacks), runs
/// RunDedup on them with `tuning` and compares what it did with LinearWalk: whether it failed, the
/// destination, the run log, the readers' warnings and their places among the log's entries,
/// and the filter warnings it asked its observer to show. The current directory must hold
/// "logs/", with TZ set to UTC. Empty when all agree, else a report of the differences.
std::string RunAgainstWalk(const WalkInput& input, bool batch, bool indexed,
                           const RunTuning& tuning = kInStepTuning);

}  // namespace vesk::test
