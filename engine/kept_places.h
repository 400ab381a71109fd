#pragma once

#include <cstdint>
#include <vector>

#include "engine/kept_list.h"
#include "engine/latest_lines.h"
#include "platform/atomic_file.h"

namespace vesk {

/// What the end of a run under ReplaceLast writes from: the kept list, which holds every line
/// the run was offered, read back from `lineFile` where lines left memory (WriteTo has written
/// them all there); a bit for each line that holds no kept place, by its number; and the last
/// lines of the groups that had a duplicate, in the deciders' tables.
struct KeptPlaces {
    KeptList& kept;
    AtomicFile& lineFile;
    const std::vector<std::uint64_t>& notKept;
    std::vector<LatestLines> lastLines;
};

/// Writes each kept place in order to `destination`, with the last line of its group where the
/// group had a duplicate, and, to `dropped` when there is one, the lines that go, in their
/// order: the kept lines replaced and the lines without a place that are no group's last.
/// The lines are gone through in pieces on up to `helpers` threads beside the caller's, and
/// written in order by the caller. Throws FileError.
void WriteKeptPlaces(KeptPlaces places, AtomicFile& destination, AtomicFile* dropped,
                     unsigned helpers);

}  // namespace vesk
