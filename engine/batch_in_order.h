#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

class LineBatch;

/// What the run's thread does with a decided batch, made from every part's decisions in the
/// lines' order on the thread that finished deciding it, so that the run's thread only copies
/// whole blocks: the runs of kept lines between the dropped lines (under ReplaceLast the whole
/// batch, since the kept list holds every line), their numbering, and the log's entries.
struct BatchInOrder {
    /// The numbering of the batch's lines in the kept list's words of sixteen (LineNumbering):
    /// for each word from the one that holds the batch's first line, the kept bytes of the batch
    /// before the word's first line, shifted up by sixteen, and below them a bit for each of its
    /// lines that is kept. A first word that started in the batch before takes only its bits.
    std::vector<std::uint64_t> words;
    /// A line that goes (a removed line, a duplicate): its index in the batch, and how many of
    /// the batch's entries come before it goes, its own with them for a removed line. The
    /// other lines are kept (new and ignored lines). Under ReplaceLast such a line holds no
    /// kept place.
    struct Dropped {
        std::size_t index;
        std::size_t entriesBefore;
    };
    std::vector<Dropped> dropped;
    /// For each of the batch's warnings, how many of its entries come before it.
    std::vector<std::size_t> entriesBeforeWarning;
    /// The log's entries, whole, where the deciders make them, and where each ends.
    std::string log;
    std::vector<std::size_t> logEnds;
    std::uint64_t ignored = 0;
    std::uint64_t removed = 0;
    std::uint64_t duplicates = 0;
};

/// Puts the decisions of every part of `batch`, whose first line has number `firstLine` in the
/// kept list's numbering, in the lines' order: the batch's InOrder. With `entries`, the deciders
/// made the log's entries. With `everyLineListed`, the numbering has every line in the kept
/// list. Throws std::bad_alloc.
void ArrangeInOrder(LineBatch& batch, std::uint64_t firstLine, bool entries, bool everyLineListed);

}  // namespace vesk
