/*
 * Checks which lines PartitionedDecisions names as duplicates, replaced or removed, against
 * results worked out by hand and against its own results with one partition. Each test hands a
 * list of lines to the helper Decide, which turns a line into a record or a removal, lets the
 * object decide on the given threads, and then empties its four queues into one Decided value. A
 * line is known by its index in the list throughout. The number of partitions, the memory, the
 * threads and the buffers must not change that value.
 */
#include "engine/partitioned_decisions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/form_hash.h"
#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

struct Line {
    std::string text;
    bool ignored = false;
};

using Numbered = std::vector<std::pair<std::uint64_t, std::string>>;

struct Decided {
    // Each duplicate's number with the text it repeats: the kept line's under ReplaceFirst, the
    // one that last took the kept line's place under ReplaceLast.
    Numbered duplicates;
    Numbered replacements;             // the last text in each replaced kept line's place
    std::vector<std::uint64_t> lasts;  // the last lines of the replaced groups
    std::vector<std::uint64_t> removed;

    bool operator==(const Decided&) const = default;
};

Numbered Drain(DecisionQueue queue) {
    Numbered decisions;
    for (; queue.Next() != DecisionQueue::kNone; queue.Pop()) {
        decisions.emplace_back(queue.Next(), queue.Text());
    }
    return decisions;
}

std::vector<std::uint64_t> Numbers(DecisionQueue queue) {
    std::vector<std::uint64_t> numbers;
    for (; queue.Next() != DecisionQueue::kNone; queue.Pop()) {
        numbers.push_back(queue.Next());
    }
    return numbers;
}

// Every form of a length has one hash, so that only the comparison of whole forms can tell
// them apart.
std::uint64_t CollidingHash(std::string_view form) {
    return form.size() * 0x9e3779b97f4a7c15ull;
}

struct Layout {
    unsigned bits = 0;
    bool collide = false;
    std::uint64_t memory = std::uint64_t{64} << 20;  // the least buffers: a few KiB
    unsigned threads = 1;
    std::size_t queueBuffer = 4096;
};

// The form is the text in lower case without trailing blanks; a line whose text starts with
// "-" is removed.
Decided Decide(const std::vector<Line>& lines, DuplicatePolicy policy, const Layout& setup) {
    const test::TempDir dir;
    const FormHash hash = setup.collide ? CollidingHash : HashForm;
    PartitionedDecisions decisions(dir.Path(), setup.bits, setup.memory, hash);
    for (std::size_t number = 0; number < lines.size(); ++number) {
        if (lines[number].text.starts_with('-')) {
            // A removed line is not spilled but still uses up its number, so the later lines keep
            // their index: "-x" at 5 leaves "Ab" at 6.
            decisions.Remove(number);
            continue;
        }
        std::string form = lines[number].text;
        for (char& c : form) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // For a text of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole form is erased.
        form.erase(form.find_last_not_of(' ') + 1);
        decisions.Spill({number, hash(form), form, lines[number].text, lines[number].ignored});
    }
    std::uint64_t reported = 0;
    decisions.Decide(policy, setup.threads, [&](std::uint64_t decided) {
        EXPECT_GE(decided, reported);
        reported = decided;
    });
    EXPECT_EQ(reported, decisions.Lines());
    return {Drain(decisions.Duplicates(setup.queueBuffer)),
            Drain(decisions.Replacements(setup.queueBuffer)),
            Numbers(decisions.Lasts(setup.queueBuffer)),
            Numbers(decisions.Removed(setup.queueBuffer))};
}

// 0 and 1 stand for the banner lines; "#b" is ignored, and its form joins the index.
const std::vector<Line> kFixture = {{"banner"},   {"two"}, {"a"}, {"#b", true}, {"A"},
                                    {"#B", true}, {"#b"},  {"c"}, {"BANNER"},   {"a"}};

TEST(PartitionedDecisions, ReplaceFirstNamesTheKeptLine) {
    const Decided decided = Decide(kFixture, DuplicatePolicy::ReplaceFirst, {});
    const Decided expected{{{4, "a"}, {6, "#b"}, {8, "banner"}, {9, "a"}}, {}, {}, {}};
    EXPECT_EQ(decided, expected);
}

TEST(PartitionedDecisions, ReplaceLastNamesTheLatestAndTheLastTakesThePlace) {
    const Decided decided = Decide(kFixture, DuplicatePolicy::ReplaceLast, {});
    const Decided expected{{{4, "a"}, {6, "#b"}, {8, "banner"}, {9, "A"}},
                           {{0, "BANNER"}, {2, "a"}, {3, "#b"}},
                           {6, 8, 9},
                           {}};
    EXPECT_EQ(decided, expected);
}

TEST(PartitionedDecisions, EqualHashesOfUnequalFormsAreNoDuplicates) {
    const std::vector<Line> lines = {{"ab"}, {"cd"}, {"AB"}, {"ef"}, {"CD"}, {"-x"}, {"Ab"}};
    for (const DuplicatePolicy policy :
         {DuplicatePolicy::ReplaceFirst, DuplicatePolicy::ReplaceLast}) {
        const bool last = policy == DuplicatePolicy::ReplaceLast;
        const Decided expected{
            {{2, "ab"}, {4, "cd"}, {6, last ? "AB" : "ab"}},
            last ? Numbered{{0, "Ab"}, {1, "CD"}} : Numbered{},
            last ? std::vector<std::uint64_t>{4, 6} : std::vector<std::uint64_t>{},
            {5}};
        EXPECT_EQ(Decide(lines, policy, {.bits = 3, .collide = true}), expected);
    }
}

// Records and decisions far larger than the buffers they go through, and a ReplaceLast group
// whose latest text grows and shrinks, on several threads.
TEST(PartitionedDecisions, LinesLongerThanTheBuffers) {
    const std::string big(20000, 'x');
    const std::vector<Line> lines = {{big},       {"a"}, {"X" + big}, {"A"},   {"x" + big},
                                     {"A" + big}, {"a"}, {big + "X"}, {"A  "}, {"a"}};
    const Layout setup{.bits = 1, .threads = 3, .queueBuffer = 16};
    const Decided first = Decide(lines, DuplicatePolicy::ReplaceFirst, setup);
    EXPECT_EQ(first.duplicates,
              (Numbered{{3, "a"}, {4, "X" + big}, {6, "a"}, {7, "X" + big}, {8, "a"}, {9, "a"}}));
    const Decided last = Decide(lines, DuplicatePolicy::ReplaceLast, setup);
    EXPECT_EQ(last.duplicates,
              (Numbered{{3, "a"}, {4, "X" + big}, {6, "A"}, {7, "x" + big}, {8, "a"}, {9, "A  "}}));
    EXPECT_EQ(last.replacements, (Numbered{{1, "a"}, {2, big + "X"}}));
    EXPECT_EQ(last.lasts, (std::vector<std::uint64_t>{7, 9}));
}

TEST(PartitionedDecisions, AnyNumberOfPartitionsDecidesAlike) {
    std::mt19937 random(15);
    std::vector<Line> lines;
    for (int i = 0; i < 5000; ++i) {
        // One to three characters that fold to four different ones give at most 4 + 16 + 64 = 84
        // forms, so 5000 lines repeat them many times over. The fixed seed gives the same list in
        // each run.
        std::string text(1 + random() % 3, 'a');
        for (char& c : text) {
            c = "aAbB#c"[random() % 6];
        }
        lines.push_back({text, text[0] == '#'});
    }
    for (const DuplicatePolicy policy :
         {DuplicatePolicy::ReplaceFirst, DuplicatePolicy::ReplaceLast}) {
        const Decided inOne = Decide(lines, policy, {});
        ASSERT_FALSE(inOne.duplicates.empty());
        for (const unsigned bits : {1u, 4u, 8u}) {
            EXPECT_EQ(Decide(lines, policy, {.bits = bits, .threads = 4}), inOne)
                << (1u << bits) << " partitions";
        }
        // Memory for one partition at a time.
        EXPECT_EQ(Decide(lines, policy, {.bits = 4, .memory = 1, .threads = 4}), inOne);
    }
}

}  // namespace
}  // namespace vesk
