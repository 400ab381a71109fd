#pragma once

#include <cstdint>
#include <memory>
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
/// The record of `line` at `at`, without the step from the line before where `previous` is
/// null; at most SpilledLineBound(line) bytes. Returns where it ends.
char* PutSpilledLine(char* at, const SpilledLine& line, const std::uint64_t* previous);
std::size_t SpilledLineBound(const SpilledLine& line);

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

/// Decides partitions one after another, each read from `lines` in the order of its numbers,
/// with an open-addressing table of the partition's groups, found by hash and whole form:
/// equal hashes decide nothing. The memory it takes grows with a partition's distinct forms,
/// not with its lines, and is kept for the next partition until Release.
class PartitionDecider {
  public:
    PartitionDecider(DuplicatePolicy policy, FormHash hash);
    ~PartitionDecider();
    PartitionDecider(const PartitionDecider&) = delete;
    PartitionDecider& operator=(const PartitionDecider&) = delete;

    /// Decides one partition; returns its duplicates.
    std::uint64_t Decide(SpillStreamReader& lines, const PartitionOutcome& outcome);

    /// The memory that the decider holds now.
    std::uint64_t Memory() const noexcept;
    /// Gives the memory back.
    void Release();

  private:
    class Groups;
    DuplicatePolicy m_policy;
    FormHash m_hash;
    std::unique_ptr<Groups> m_groups;
};

}  // namespace vesk
