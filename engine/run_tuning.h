#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/usable_cores.h"

namespace vesk {

/// How a run spreads its work over threads, and how much of it stays in memory.
struct RunTuning {
    /// Regular-file sources of this size on are read ahead and decided on other threads;
    /// smaller ones are not worth them.
    std::uint64_t parallelFrom = 0;
    unsigned formWorkers = 1;  // threads that compute comparison forms, at least one
    /// Threads that decide, each for one part of the index; with none the run's own thread
    /// decides.
    unsigned deciders = 1;
    /// Bytes of written kept lines that stay in memory as well (half of them under ReplaceLast).
    std::size_t keptInMemory = std::size_t{40} << 20;
    /// A file source goes in 2^partitionBits partitions whatever its size; for tests.
    std::optional<unsigned> partitionBits;
    /// The source is read in blocks of this many of the reader's buffers (0: about 256 KiB);
    /// a file read ahead is split in pieces of about that size.
    std::size_t readChunks = 0;
    /// Threads that decide the partitions of a run that reads ahead, each in its share of the
    /// memory cap; unless set, as many as the form workers, the deciders and the run's thread.
    unsigned partitionDeciders = std::max(formWorkers, 1u) + deciders + 1;
    /// Form workers where a filter has rules, whose forms cost more than all the rest: more
    /// threads on the batches of formWorkers, so that they take no more memory.
    unsigned ruleFormWorkers = 1;
};

/// A parallelFrom that no source reaches: every run goes in step on its own thread.
inline constexpr std::uint64_t kNeverParallel = std::numeric_limits<std::uint64_t>::max();

/// The tuning for a machine on which the process may use `cores` cores (0 counts as 1).
RunTuning TuningForCores(unsigned cores);

/// TuningForCores(UsableCores()): what the hosts hand to their runs.
inline RunTuning TuningForThisMachine() {
    return TuningForCores(UsableCores());
}

}  // namespace vesk
