#include <gtest/gtest.h>

#include <cstdint>

#include "engine/run_tuning.h"

namespace vesk {
namespace {

// What each machine runs with: one core in step only; more, reading ahead with two form workers
// or more, up to half the spare cores where a filter has rules, and about half as many deciders
// as cores, to eight; a run in partitions decides them
// on a thread for each core but two, four at least.
TEST(RunTuning, FollowsTheCores) {
    struct Case {
        unsigned cores;
        std::uint64_t parallelFrom;
        unsigned formWorkers;
        unsigned ruleFormWorkers;
        unsigned deciders;
        unsigned partitionDeciders;
    };
    constexpr std::uint64_t kMiB = 1 << 20;
    const Case cases[] = {
        {0, kNeverParallel, 1, 1, 0, 1}, {1, kNeverParallel, 1, 1, 0, 1}, {2, kMiB, 2, 2, 2, 4},
        {3, kMiB, 2, 2, 2, 4},           {4, kMiB, 2, 2, 3, 4},           {5, kMiB, 2, 2, 3, 4},
        {8, kMiB, 2, 2, 5, 6},           {12, kMiB, 3, 4, 7, 10},         {16, kMiB, 4, 6, 8, 13},
        {256, kMiB, 4, 6, 8, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cores);
        const RunTuning tuning = TuningForCores(c.cores);
        EXPECT_EQ(tuning.parallelFrom, c.parallelFrom);
        EXPECT_EQ(tuning.formWorkers, c.formWorkers);
        EXPECT_EQ(tuning.ruleFormWorkers, c.ruleFormWorkers);
        EXPECT_EQ(tuning.deciders, c.deciders);
        EXPECT_EQ(tuning.partitionDeciders, c.partitionDeciders);
        EXPECT_EQ(tuning.keptInMemory, std::size_t{40} << 20);
    }
}

}  // namespace
}  // namespace vesk
