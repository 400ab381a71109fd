#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/filter_rules.h"
#include "engine/line_reader.h"
#include "engine/removal_list.h"
#include "engine/run_log.h"
#include "engine/run_observer.h"
#include "engine/run_settings.h"
#include "engine/run_tuning.h"
#include "platform/atomic_file.h"

namespace vesk {

/// What a partitioned run works with; the run's own objects, as RunDedup made them.
struct PartitionedRunParts {
    const RunSettings& settings;
    const RuleSet& rules;
    const RemovalList& removal;
    std::optional<std::string> ignore;
    CRunLog& log;
    AtomicFile& destination;
    AtomicFile* duplicates;  // null without --duplicates
    RunObserver& observer;
};

/// The run of a source whose index does not fit in memory, in three passes: the first reads
/// the source and spills every compared line's form and text into 2^`bits` partitions by its
/// hash, and notes the removed lines; the second decides the partitions, several at once on
/// threads as far as `memory` (the run's cap) allows; the third reads the source again and
/// writes the destination, the duplicates file and the log from the decisions, in the order
/// of the lines: byte for byte what the run in memory writes. `sourceReader` is open on the
/// source, which is read twice. `tuning` says how many threads the passes may take.
RunProgress RunPartitioned(const PartitionedRunParts& parts, CLineReader& sourceReader,
                           unsigned bits, std::uint64_t memory, const RunTuning& tuning);

}  // namespace vesk
