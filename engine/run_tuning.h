#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vesk {

/// How a run spreads its work over threads, and how much of it stays in memory.
struct RunTuning {
    /// Regular-file sources of this size on are read ahead and decided on other threads;
    /// smaller ones are not worth them.
    std::uint64_t parallelFrom = 0;
    unsigned formWorkers = 1;  // threads that compute comparison forms
    /// Threads that decide, each for one part of the index; with none the run's own thread
    /// decides.
    unsigned deciders = 1;
    /// Under ReplaceFirst, bytes of written kept lines that stay in memory as well.
    std::size_t keptInMemory = std::size_t{40} << 20;
};

/// The choice for this machine, or the one a test set.
RunTuning CurrentRunTuning();

/// Replaces the machine's choice for the runs that follow, until called with nothing; for
/// tests, which must not depend on the machine's cores.
void SetRunTuning(std::optional<RunTuning> tuning);

}  // namespace vesk
