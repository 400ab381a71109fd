/*
 * Merges decisions that were made part by part back into the order of the batch's lines. Each line
 * names its part, and a cursor per part steps through that part's new-line bits, outcomes and log
 * entries, so these must have been recorded in line order. The result holds the kept lines as bit
 * words, the dropped lines, the log text, the counts, and the places where warnings fall among the
 * log entries.
 */
#include "engine/batch_in_order.h"

#include <vector>

#include "engine/line_batch.h"

namespace vesk {
namespace {

// The kept list numbers its lines in words of this many (LineNumbering).
constexpr unsigned kWordLines = 16;

}  // namespace

void ArrangeInOrder(LineBatch& batch, std::uint64_t firstLine, bool entries, bool everyLineListed) {
    BatchInOrder& order = batch.InOrder();
    order.words.clear();
    order.dropped.clear();
    order.entriesBeforeWarning.clear();
    order.log.clear();
    order.logEnds.clear();
    order.ignored = order.removed = order.duplicates = 0;
    const std::size_t size = batch.Size();
    // Per part: how far its decisions have been read.
    struct Cursor {
        std::size_t line = 0;
        std::size_t outcome = 0;
        std::size_t entry = 0;
        std::size_t text = 0;
    };
    std::vector<Cursor> cursors(batch.Parts());
    std::size_t droppedBytes = 0;  // of the lines before, with their line feeds
    // With firstLine 37 the offset is 5: the first word takes 11 lines at bits 5 to 15, and the
    // twelfth line opens the next word.
    const auto offset = static_cast<unsigned>(firstLine % kWordLines);
    std::uint64_t word = 0;
    std::size_t entriesSoFar = 0;  // with entries, each line that is not new has one
    auto warning = batch.Warnings().begin();
    for (std::size_t index = 0; index < size; ++index) {
        // Warnings have to be sorted by beforeLine, because one that lies behind the current index
        // would stop this loop for good.
        for (; warning != batch.Warnings().end() && warning->beforeLine == index; ++warning) {
            order.entriesBeforeWarning.push_back(entriesSoFar);
        }
        const auto position = static_cast<unsigned>((offset + index) % kWordLines);
        if (position == 0) {
            if (index > 0) {
                order.words.push_back(word);
            }
            const std::size_t keptBefore = batch.Start(index) - droppedBytes;
            // The low 16 bits mark listed lines; the bits above hold the kept bytes ahead of the
            // word's first line, counted within this batch. A first word that starts midway keeps
            // 0 there.
            word = static_cast<std::uint64_t>(keptBefore) << kWordLines;
        }
        const unsigned part = batch.Part(index);
        const LineBatch::Decisions& decisions = batch.PartDecisions(part);
        Cursor& cursor = cursors[part];
        const std::size_t bit = cursor.line++;
        if ((decisions.newLines[bit / 64] >> (bit % 64)) & 1) {
            word |= std::uint64_t{1} << position;
            continue;
        }
        const Outcome outcome = decisions.outcomes[cursor.outcome++];
        if (entries) {
            const std::size_t end = decisions.logEnds[cursor.entry++];
            order.log.append(decisions.logEntries, cursor.text, end - cursor.text);
            order.logEnds.push_back(order.log.size());
            cursor.text = end;
            ++entriesSoFar;
        }
        if (outcome.IsIgnored()) {
            ++order.ignored;
            word |= std::uint64_t{1} << position;
            continue;
        }
        // A removed line is logged before it goes, a duplicate after.
        const bool removed = outcome.IsRemoved();
        ++(removed ? order.removed : order.duplicates);
        // If its own entry is the third, a removed line gets 3 and a duplicate 2. Without entries
        // the count stays 0, and taking 1 away would wrap around.
        order.dropped.push_back({index, removed || !entries ? entriesSoFar : entriesSoFar - 1});
        if (everyLineListed) {
            word |= std::uint64_t{1} << position;
        } else {
            droppedBytes += batch.Start(index + 1) - batch.Start(index);
        }
    }
    if (size > 0) {
        order.words.push_back(word);
    }
}

}  // namespace vesk
