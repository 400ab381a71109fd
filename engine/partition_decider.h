#pragma once

#include <cstdint>
#include <string_view>

#include "engine/run_settings.h"
#include "engine/spill_stream.h"
#include "platform/large_buffer.h"

namespace vesk {

/// The hash of a comparison form that a partitioned run goes by (HashForm; a test may make
/// forms collide).
using FormHash = std::uint64_t (*)(std::string_view form);

/// What a partitioned run's first pass spills of a line that is compared: its number, and
/// its form and text, the text once where it is the form (as it is without rules).
struct SpilledLine {
    std::uint64_t number;
    std::uint64_t hash;  // of the form: the partition it goes to
    std::string_view form;
    std::string_view text;
    bool ignored;  // kept without comparing; its form joins the index all the same
};

/// Appends the record of `line` to `stream`, whose record before was of line `previous`.
void WriteSpilledLine(SpillStreamWriter& stream, const SpilledLine& line, std::uint64_t previous);

/// Appends a decision on line `number` to `stream`, whose decision before was on line
/// `previous`: with `text`, the kept line's text that it names or that takes its place.
void WriteDecision(SpillStreamWriter& stream, std::uint64_t number, std::uint64_t previous,
                   const std::string_view* text);

/// Reads what WriteDecision wrote: false at the stream's end. `text`, where not null, views the
/// decision's text until the next read. A stream that ends inside a record is a FileError.
bool ReadDecision(SpillStreamReader& stream, std::uint64_t& number, std::string_view* text);

/// The decisions of one partition, each stream in the order of the lines' numbers.
struct PartitionOutcome {
    SpillStreamWriter& duplicates;    // each dropped line with the kept line's text it names
    SpillStreamWriter& replacements;  // ReplaceLast: each replaced kept line, with the last text
    SpillStreamWriter& lasts;         // ReplaceLast: the last line of each replaced group
};

/// Decides the lines of one partition, read from `lines` in the order of their numbers, with
/// an open-addressing table of the partition's groups, found by hash and whole form: equal
/// hashes decide nothing. The memory it takes grows with the partition's distinct forms, not
/// with its lines. Returns the partition's duplicates.
std::uint64_t DecidePartition(SpillStreamReader& lines, DuplicatePolicy policy, FormHash hash,
                              const PartitionOutcome& outcome);

}  // namespace vesk
