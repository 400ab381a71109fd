#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/run_observer.h"
#include "engine/run_settings.h"

namespace vesk {

/// What a host measured around a run that reached its end.
struct RunMeasures {
    double seconds = 0;                 // from the start of the run to its end
    std::uint64_t peakMemoryBytes = 0;  // the process's peak resident memory
};

/// The statistics of a run that reached its end, as one JSON object on one line: the source,
/// the destination, the policy, what it counted and what the host measured. Texts are passed
/// as UTF-8; a byte that is not part of a UTF-8 character becomes U+FFFD.
std::string FormatRunStats(const RunSettings& settings, const RunProgress& counts,
                           const RunMeasures& measures);

/// Writes `json` and a line feed where --stats asked: into the file `settings.statsPath`,
/// replaced whole, to standard output for "-", to standard error for an empty path. Throws
/// FileError.
void WriteRunStats(const RunSettings& settings, const std::string& json);

/// For a host, after a run that reached its end with `counts`: when the settings ask for
/// statistics, writes them, with the time since `start` and the process's peak memory so far.
/// Returns the error that kept them from being written, "<path>: <reason>"; nothing otherwise.
std::optional<std::string> TryWriteRunStats(const RunSettings& settings, const RunProgress& counts,
                                            std::chrono::steady_clock::time_point start);

}  // namespace vesk
