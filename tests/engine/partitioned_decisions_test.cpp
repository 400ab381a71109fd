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
    Numbered duplicates;
    Numbered replacements;  // the last text in each replaced kept line's place
    Numbered replaced;      // the texts that later lines replaced, at their own numbers

    bool operator==(const Decided&) const = default;
};

// The form is the text in lower case; `collide` gives every form of a length one hash, so
// that only the comparison of whole forms can tell them apart.
Decided Decide(const std::vector<Line>& lines, DuplicatePolicy policy, unsigned bits,
               bool collide = false) {
    const test::TempDir dir;
    PartitionedDecisions decisions(dir.Path(), bits);
    for (std::size_t number = 0; number < lines.size(); ++number) {
        std::string form = lines[number].text;
        for (char& c : form) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const std::uint64_t hash = collide ? form.size() * 0x9e3779b97f4a7c15ull : HashForm(form);
        decisions.Spill({number, hash, form, lines[number].text, lines[number].ignored});
    }
    decisions.Decide(policy);
    Decided decided;
    while (const auto duplicate = decisions.NextDuplicate()) {
        decided.duplicates.emplace_back(duplicate->number, duplicate->keptText);
    }
    while (const auto replacement = decisions.NextReplacement()) {
        decided.replacements.emplace_back(replacement->number, replacement->text);
    }
    while (const auto replaced = decisions.NextReplaced()) {
        decided.replaced.emplace_back(replaced->number, replaced->text);
    }
    return decided;
}

// 0 and 1 stand for the banner lines; "#b" is ignored, and its form joins the index.
const std::vector<Line> kFixture = {{"banner"},   {"two"}, {"a"}, {"#b", true}, {"A"},
                                    {"#B", true}, {"#b"},  {"c"}, {"BANNER"},   {"a"}};

TEST(PartitionedDecisions, ReplaceFirstNamesTheKeptLine) {
    const Decided decided = Decide(kFixture, DuplicatePolicy::ReplaceFirst, 0);
    const Decided expected{{{4, "a"}, {6, "#b"}, {8, "banner"}, {9, "a"}}, {}, {}};
    EXPECT_EQ(decided, expected);
}

TEST(PartitionedDecisions, ReplaceLastNamesTheLatestAndTheLastTakesThePlace) {
    const Decided decided = Decide(kFixture, DuplicatePolicy::ReplaceLast, 0);
    const Decided expected{{{4, "a"}, {6, "#b"}, {8, "banner"}, {9, "A"}},
                           {{0, "BANNER"}, {2, "a"}, {3, "#b"}},
                           {{0, "banner"}, {2, "a"}, {3, "#b"}, {4, "A"}}};
    EXPECT_EQ(decided, expected);
}

TEST(PartitionedDecisions, EqualHashesOfUnequalFormsAreNoDuplicates) {
    const std::vector<Line> lines = {{"ab"}, {"cd"}, {"AB"}, {"ef"}, {"CD"}};
    const Decided expected{{{2, "ab"}, {4, "cd"}}, {}, {}};
    EXPECT_EQ(Decide(lines, DuplicatePolicy::ReplaceFirst, 3, true), expected);
}

TEST(PartitionedDecisions, AnyNumberOfPartitionsDecidesAlike) {
    std::mt19937 random(15);
    std::vector<Line> lines;
    for (int i = 0; i < 5000; ++i) {
        std::string text(1 + random() % 3, 'a');
        for (char& c : text) {
            c = "aAbB#c"[random() % 6];
        }
        lines.push_back({text, text[0] == '#'});
    }
    for (const DuplicatePolicy policy :
         {DuplicatePolicy::ReplaceFirst, DuplicatePolicy::ReplaceLast}) {
        const Decided inOne = Decide(lines, policy, 0);
        ASSERT_FALSE(inOne.duplicates.empty());
        for (const unsigned bits : {1u, 4u, 8u}) {
            EXPECT_EQ(Decide(lines, policy, bits), inOne) << (1u << bits) << " partitions";
        }
    }
}

}  // namespace
}  // namespace vesk
