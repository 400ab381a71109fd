#pragma once

#include <cstdint>
#include <optional>

namespace vesk {

/// How a run spreads its work over threads.
struct PassThreads {
    /// Regular-file sources of this size on are read ahead and decided on other threads;
    /// smaller ones are not worth them.
    std::uint64_t parallelFrom = 0;
    unsigned formWorkers = 1;  // threads that compute comparison forms
    unsigned deciders = 1;     // threads that decide, each for one part of the index
};

/// The choice for this machine, or the one a test set.
PassThreads CurrentPassThreads();

/// Replaces the machine's choice for the runs that follow, until called with nothing; for
/// tests, which must not depend on the machine's cores.
void SetPassThreads(std::optional<PassThreads> threads);

}  // namespace vesk
