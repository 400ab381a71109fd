#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_settings.h"
#include "platform/spill_file.h"

namespace vesk {

/// A line of the kept list's numbering as the first pass of a partitioned run spills it: the
/// banner lines and every source line that no removal list drops, in order.
struct SpilledLine {
    std::uint64_t number;
    std::uint64_t hash;  // of the form
    std::string_view form;
    std::string_view text;
    bool ignored;  // kept without comparing; its form joins the index all the same
};

/// A line that a partitioned run drops as a duplicate, and the kept line's text that its log
/// entry names: under ReplaceFirst the kept line itself, under ReplaceLast the group's latest
/// line before it (which the duplicates file takes too).
struct DuplicateDecision {
    std::uint64_t number;
    std::string keptText;
};

/// A kept line whose place, under ReplaceLast, the group's last line takes; or, among the
/// dropped lines, a line whose text a later one replaced.
struct Replacement {
    std::uint64_t number;
    std::string text;
};

/// The middle of a run whose index does not fit in memory: the lines go to 2^bits partition
/// files by the top bits of their hash (which the index's own slots leave unused), each
/// partition is then decided on its own, comparing whole forms, and the decisions come back in
/// the order of the lines.
class PartitionedDecisions {
  public:
    PartitionedDecisions(const std::string& directory, unsigned bits);
    ~PartitionedDecisions();

    /// The lines in the order of their numbers.
    void Spill(const SpilledLine& line);

    /// Decides every partition in turn. After it the decisions are read in order.
    void Decide(DuplicatePolicy policy);

    /// The next duplicate, in line order; nothing after the last.
    std::optional<DuplicateDecision> NextDuplicate();
    /// The next replacement, in line order; nothing after the last.
    std::optional<Replacement> NextReplacement();
    /// Under ReplaceLast, the next line whose text a later line of its group replaced, in line
    /// order: what the duplicates file takes for the group's duplicates.
    std::optional<Replacement> NextReplaced();

  private:
    class Stream;
    class Merge;

    std::string m_directory;
    unsigned m_bits;
    std::vector<std::unique_ptr<SpillFile>> m_partitions;
    std::unique_ptr<Merge> m_duplicates;
    std::unique_ptr<Merge> m_replacements;
    std::unique_ptr<Merge> m_replaced;
};

}  // namespace vesk
