#include <gtest/gtest.h>

#include <cstdint>

#include "engine/run_tuning.h"

namespace vesk {
namespace {

// What each machine runs with: one core in step only; up to four, reading ahead with two form
// workers and one decider; more, more deciders, to eight.
TEST(RunTuning, FollowsTheCores) {
    struct Case {
        unsigned cores;
        std::uint64_t parallelFrom;
        unsigned formWorkers;
        unsigned deciders;
    };
    constexpr std::uint64_t kMiB = 1 << 20;
    const Case cases[] = {
        {0, kNeverParallel, 1, 0}, {1, kNeverParallel, 1, 0}, {2, kMiB, 2, 1}, {3, kMiB, 2, 1},
        {4, kMiB, 2, 1},           {5, kMiB, 2, 1},           {8, kMiB, 2, 3}, {12, kMiB, 3, 6},
        {16, kMiB, 4, 8},          {256, kMiB, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cores);
        const RunTuning tuning = TuningForCores(c.cores);
        EXPECT_EQ(tuning.parallelFrom, c.parallelFrom);
        EXPECT_EQ(tuning.formWorkers, c.formWorkers);
        EXPECT_EQ(tuning.deciders, c.deciders);
        EXPECT_EQ(tuning.keptInMemory, std::size_t{40} << 20);
    }
}

}  // namespace
}  // namespace vesk
