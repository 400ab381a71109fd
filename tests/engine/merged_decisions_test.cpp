/*
 * Checks that MergedDecisions joins four queues, of removed, duplicate, replaced and last-of-group
 * lines, into one decision per line number in ascending order. Write puts a stream into a spill
 * file, Queue makes one DecisionQueue from several streams, and Drain turns the merged result into
 * strings to compare. Both tests run with the constructor's last argument true and false and
 * expect the same outcome.
 */
#include "engine/merged_decisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/partition_decider.h"
#include "platform/file_error.h"
#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

// One stream of decisions: their lines' numbers, in order, and their texts where they carry
// one.
struct Stream {
    std::vector<std::uint64_t> numbers;
    // Either empty or exactly as long as `numbers`, since Write indexes both with the same
    // position.
    std::vector<std::string> texts;
};

SpillChunks Write(SpillFile& file, const Stream& stream) {
    SpillStreamWriter writer(file, 4096);
    std::uint64_t previous = 0;
    for (std::size_t index = 0; index < stream.numbers.size(); ++index) {
        const std::string_view text =
            stream.texts.empty() ? std::string_view() : stream.texts[index];
        // Each record is written with the number before it, starting from 0, so `previous` must
        // follow every write. A null text pointer marks a stream that carries no texts.
        WriteDecision(writer, stream.numbers[index], previous,
                      stream.texts.empty() ? nullptr : &text);
        previous = stream.numbers[index];
    }
    writer.Finish();
    return writer.TakeChunks();
}

// `withText` has to agree with how the streams were written: true when they carry texts, false
// when they do not. With no streams at all the queue simply has no decisions.
DecisionQueue Queue(SpillFile& file, const std::vector<Stream>& streams, bool withText) {
    std::vector<SpillChunks> chunks;
    for (const Stream& stream : streams) {
        chunks.push_back(Write(file, stream));
    }
    return DecisionQueue(file, std::move(chunks), withText, 4096);
}

// The two texts are shown only under their flags, so a text left in a decision without its flag
// does not affect the comparison.
std::string Describe(const LineDecision& decision) {
    std::string text = std::to_string(decision.number);
    if (decision.removed) {
        text += " removed";
    }
    if (decision.duplicate) {
        text += " duplicate of " + std::string(decision.keptText);
    }
    if (decision.lastOfGroup) {
        text += " last";
    }
    if (decision.replaced) {
        text += " replaced by " + std::string(decision.replacement);
    }
    return text;
}

// Next shows the current decision and Pop moves past it, so each one is copied into a string
// before Pop runs.
std::vector<std::string> Drain(MergedDecisions& merged) {
    std::vector<std::string> decisions;
    for (const LineDecision* decision = merged.Next(); decision != nullptr;
         merged.Pop(), decision = merged.Next()) {
        decisions.push_back(Describe(*decision));
    }
    return decisions;
}

class MergedDecisionsTest : public testing::TestWithParam<bool> {};

// Many blocks' worth: each line's decisions of every kind come together, in the lines' order,
// their texts intact, threaded or not; texts long enough to end blocks early among them.
TEST_P(MergedDecisionsTest, EveryKindInTheLinesOrderAcrossBlocks) {
    const test::TempDir dir;
    SpillFile file(dir.Path());
    Stream removed;
    std::vector<Stream> duplicates(3);
    Stream replacements;
    Stream lasts;
    std::vector<std::string> expected;
    for (std::uint64_t number = 0; number < 30000; ++number) {
        LineDecision decision;
        decision.number = number;
        std::string kept = "kept " + std::to_string(number % 97);
        if (number % 1000 == 999) {
            kept.append(40000, 'x');
        }
        switch (number % 5) {
            case 0:
                decision.removed = true;
                removed.numbers.push_back(number);
                break;
            case 1:
            case 3:
                decision.duplicate = true;
                duplicates[number % 3].numbers.push_back(number);
                duplicates[number % 3].texts.push_back(kept);
                decision.keptText = kept;
                decision.lastOfGroup = number % 3 == 0;
                if (decision.lastOfGroup) {
                    lasts.numbers.push_back(number);
                }
                break;
            case 2:
                decision.replaced = true;
                replacements.numbers.push_back(number);
                replacements.texts.push_back(kept);
                decision.replacement = kept;
                break;
            default:
                continue;  // kept as it is
        }
        expected.push_back(Describe(decision));
    }
    // The order in which arguments are evaluated is not fixed, so the queues may write to the
    // shared file in any order. Each one reads through the chunks of its own streams.
    MergedDecisions merged(Queue(file, {removed}, false), Queue(file, duplicates, true),
                           Queue(file, {replacements}, true), Queue(file, {lasts}, false),
                           GetParam());
    EXPECT_EQ(Drain(merged), expected);
    // Asking again after the end must still give null.
    EXPECT_EQ(merged.Next(), nullptr);
}

// A stream cut inside a record fails where the reader reaches it, after the decisions before.
TEST_P(MergedDecisionsTest, CutStreamFailsInItsPlace) {
    const test::TempDir dir;
    SpillFile file(dir.Path());
    Stream duplicates;
    for (std::uint64_t number = 1; number <= 10000; ++number) {
        duplicates.numbers.push_back(number);
        duplicates.texts.push_back("kept text");
    }
    SpillChunks chunks = Write(file, duplicates);
    // The last record holds a text of 9 bytes, so taking 4 off the end cuts into that record
    // alone. The total in `bytes` is lowered as well, to stay equal to the sum of the pieces.
    chunks.pieces.back().size -= 4;
    chunks.bytes -= 4;
    std::vector<SpillChunks> streams;
    streams.push_back(std::move(chunks));
    MergedDecisions merged(Queue(file, {}, false),
                           DecisionQueue(file, std::move(streams), true, 4096),
                           Queue(file, {}, true), Queue(file, {}, false), GetParam());
    std::uint64_t read = 0;
    try {
        for (const LineDecision* decision = merged.Next(); decision != nullptr;
             merged.Pop(), decision = merged.Next()) {
            // The numbers start at 1 without gaps, so each must equal the count of decisions read
            // so far.
            EXPECT_EQ(decision->number, ++read);
        }
        ADD_FAILURE() << "the cut stream went unnoticed";
    } catch (const FileError& error) {
        // The error names the directory the spill file was made in.
        EXPECT_EQ(error.Path(), dir.Path());
    }
    // All decisions but the cut one must arrive before the error, even when the reader has met the
    // cut ahead of time.
    EXPECT_EQ(read, 9999u);
}

INSTANTIATE_TEST_SUITE_P(Merging, MergedDecisionsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "Ahead" : "InStep";
                         });

}  // namespace
}  // namespace vesk
