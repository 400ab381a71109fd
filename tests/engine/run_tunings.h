#pragma once

#include <gtest/gtest.h>

#include "engine/run_tuning.h"
#include "tests/support/named_case.h"

namespace vesk::test {

struct NamedTuning {
    const char* name;
    RunTuning tuning;
};

/// Small sources in step on the run's own thread, larger ones read ahead and decided there:
/// what a machine of few cores does, and what a test runs with unless it says otherwise.
inline constexpr RunTuning kInStepTuning{std::uint64_t{1} << 20, 2, 0, std::size_t{40} << 20,
                                         std::nullopt};

/// The pipelines that the run suites go through, whatever the machine: every source but the
/// first case's small ones read ahead on threads, decided on the run's own thread, by one
/// decider or in several parts of the index, and with few kept lines in memory, so that older
/// ones are read back from the destination; a file read in pieces of one buffer, so that their
/// ends fall at every place of a line; four form workers on the batches of one where a filter
/// has rules; and a file source in 2, 16 and 256 partitions, as when its index would not fit
/// under the memory cap, read ahead or all on the run's thread.
inline constexpr NamedTuning kRunTunings[] = {
    {"SmallSourcesInStep", kInStepTuning},
    {"DecidedOnTheRunsThread", {0, 2, 0, 1 << 20, std::nullopt}},
    {"OneDecider", {0, 1, 1, 1 << 20, std::nullopt}},
    {"ThreeDeciders", {0, 2, 3, 1 << 20, std::nullopt}},
    {"FiveDecidersFewLinesInMemory", {0, 3, 5, 64 << 10, std::nullopt}},
    {"PiecesOfOneBuffer", {0, 3, 2, 1 << 20, std::nullopt, 1}},
    {"RuleFormWorkersSharingBatches", {0, 1, 2, 1 << 20, std::nullopt, 0, 4, 4}},
    {"TwoPartitions", {0, 2, 1, 1 << 20, 1}},
    {"SixteenPartitions", {0, 2, 1, 1 << 20, 4}},
    {"TwoHundredFiftySixPartitions", {0, 2, 1, 1 << 20, 8}},
    {"SixteenPartitionsInStep", {kNeverParallel, 1, 0, 1 << 20, 4}},
};

/// For INSTANTIATE_TEST_SUITE_P(Tunings, Suite, EveryTuning(), CaseName()).
inline auto EveryTuning() {
    return testing::ValuesIn(kRunTunings);
}

}  // namespace vesk::test
