#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/run_tuning.h"
#include "platform/code_page.h"
#include "tests/engine/run_against_walk.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/named_case.h"

namespace vesk {
namespace {

using test::RunTest;
using test::Texts;

class RandomInput {
  public:
    explicit RandomInput(std::uint32_t seed) : m_random(seed) {}

    std::size_t Below(std::size_t bound) { return m_random() % bound; }

    std::string Text(std::size_t maxLength) {
        static constexpr char kAlphabet[] = {'a', 'b', 'A', ' ', ' ', '#', ';', '=', '\t', '\0'};
        std::string text(Below(maxLength + 1), ' ');
        for (char& byte : text) {
            byte = kAlphabet[Below(sizeof kAlphabet)];
        }
        return text;
    }

    std::string Break() {
        static constexpr const char* kBreaks[] = {"\n", "\r", "\r\n", "\n\r", "\r\n\r\n", "\n\n"};
        return kBreaks[Below(6)];
    }

    // Lines of a few bytes, many of them an earlier line again with blanks or a prefix around
    // it, and now and then one long enough to be cut or to cross a chunk.
    std::string Lines(std::size_t maxLines, std::size_t maxLength, const std::string& ignore) {
        std::string content;
        std::vector<std::string> earlier;
        const std::size_t count = Below(maxLines + 1);
        for (std::size_t line = 0; line < count; ++line) {
            std::string text;
            switch (earlier.empty() ? 0 : Below(6)) {
                case 0:
                case 1:
                    text = Text(maxLength);
                    break;
                case 2:
                    text = earlier[Below(earlier.size())];
                    break;
                case 3:
                    text = " " + earlier[Below(earlier.size())] + " ";
                    break;
                default:
                    text = ignore + earlier[Below(earlier.size())];
            }
            if (Below(80) == 0) {
                text = std::string(2000 + Below(2200), Below(2) == 0 ? 'a' : 'b') + Text(3);
            } else if (Below(60) == 0) {
                text = (Below(2) == 0 ? " " : "") +
                       std::string(Below(2) ? kBannerLine1 : kBannerLine2);
            }
            earlier.push_back(text);
            content += text;
            if (line + 1 < count || Below(2) == 0) {
                content += Break();
            }
        }
        return content;
    }

    std::string Ignore() {
        static constexpr const char* kCommon[] = {"#", "#", " ", "a", ""};
        return Below(3) == 0 ? Text(2) : kCommon[Below(5)];
    }

    // A cut marker, then rules of every kind: without separator, with an empty search text,
    // real ones whose replacement may be longer than four bytes, and now and then one too long
    // for the reader.
    std::string Rules() {
        std::string content = Text(2) + "x" + Break();
        const std::size_t count = Below(4);
        for (std::size_t rule = 0; rule < count; ++rule) {
            const std::size_t kind = Below(6);
            content += kind == 0 ? Text(3) : kind == 1 ? "==" + Text(2) : Text(2) + "a==" + Text(6);
            if (Below(60) == 0) {
                content += std::string(2040 + Below(16), 'b') + "==c";  // cut near the separator
            }
            content += Break();
        }
        return content;
    }

  private:
    std::mt19937 m_random;
};

class RunDifferential : public RunTest {
  protected:
    // Runs RunDedup on `input` in the current directory and compares it with the walk.
    void Compare(const test::WalkInput& input, bool batch, bool indexed, const std::string& what) {
        const std::string report = test::RunAgainstWalk(input, batch, indexed, m_tuning);
        if (!report.empty()) {
            ADD_FAILURE() << what << ", " << report;
            m_failed = true;
        }
    }

    RunTuning m_tuning = test::kInStepTuning;
    bool m_failed = false;
};

// Split in shards, which the test runner may run side by side.
class RunDifferentialShard : public RunDifferential, public testing::WithParamInterface<int> {};

// A small run of every kind: policy, ignore prefix, filter file or none, source or none.
test::WalkInput SmallRandomInput(RandomInput& random) {
    test::WalkInput input;
    input.sourcePath = "list.acl";
    input.destinationPath = "out.acl";
    input.ignore = random.Ignore();
    if (random.Below(30) != 0) {
        input.source = random.Lines(12, 4, input.ignore);
    }
    input.replaceFirst = random.Below(2) == 0;
    switch (random.Below(5)) {
        case 0:
            input.filterSource = FilterSource::NoneOpened;
            input.filterPath = random.Below(2) == 0 ? "" : "missing.ini";
            break;
        case 1:
            input.filterSource = FilterSource::StandardFile;
            input.filterPath = random.Below(2) == 0 ? "" : "missing.ini";
            input.filter = random.Rules();
            break;
        default:
            input.filterSource = FilterSource::NamedFile;
            input.filterPath = "rules.ini";
            input.filter = random.Rules();
    }
    return input;
}

TEST_P(RunDifferentialShard, SmallRandomInputsGiveTheLinearWalksResults) {
    RandomInput random(20240307 + static_cast<std::uint32_t>(GetParam()));
    for (int round = 0; round < 400 && !m_failed; ++round) {
        const test::WalkInput input = SmallRandomInput(random);
        Compare(input, random.Below(2) == 0, false, "round " + std::to_string(round));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RunDifferentialShard, testing::Range(0, 6));

// Some of the lines of `content` (broken at CR or LF), each followed by a break, with bytes of
// its own among them.
std::string SomeLinesOf(std::string_view content, RandomInput& random) {
    std::string list;
    while (!content.empty()) {
        const std::size_t end = std::min(content.find_first_of("\r\n"), content.size());
        if (random.Below(3) == 0) {
            list.append(content.substr(0, end)).append(random.Break());
        }
        if (random.Below(6) == 0) {
            list.append(random.Text(3)).append(random.Break());
        }
        content.remove_prefix(std::min(end + 1, content.size()));
    }
    return list;
}

// Letters beyond ASCII in place of some "b": capitals and small ones of the same letter, the
// Kelvin sign that folds to "k", and a byte that starts no valid sequence.
std::string WithUtf8Letters(std::string text, RandomInput& random) {
    static constexpr const char* kLetters[] = {"b", "B", "\xC3\x84", "\xC3\xA4", "\xE2\x84\xAA",
                                               "k", "K", "\xC3"};
    std::string out;
    for (const char byte : text) {
        out += byte == 'b' ? kLetters[random.Below(8)] : std::string(1, byte);
    }
    return out;
}

// The command line's options on small runs of every kind: exact lines, letter case ignored
// (in UTF-8 also beyond ASCII), removal lists that share lines with the source, the file of
// dropped lines.
TEST_P(RunDifferentialShard, SmallRandomInputsWithOptionsGiveTheLinearWalksResults) {
    RandomInput random(20251224 + static_cast<std::uint32_t>(GetParam()));
    for (int round = 0; round < 300 && !m_failed; ++round) {
        test::WalkInput input = SmallRandomInput(random);
        input.exact = random.Below(2) == 0;
        input.ignoreGiven = random.Below(2) == 0;
        input.ignoreCase = random.Below(2) == 0;
        const bool utf8 = input.ignoreCase && random.Below(2) == 0;
        if (utf8 && input.source) {
            input.source = WithUtf8Letters(*input.source, random);
        }
        for (std::size_t list = random.Below(3); list > 0; --list) {
            input.removeLists.push_back(SomeLinesOf(input.source.value_or(""), random));
        }
        input.duplicates = random.Below(3) != 0;
        SetCodePage(utf8 ? CodePage::Utf8 : CodePage::SingleByte);
        Compare(input, random.Below(2) == 0, false, "round " + std::to_string(round));
        SetCodePage(CodePage::SingleByte);
    }
}

// A list of a few hundred thousand lines, most of them duplicates: big enough for the run's
// large-input paths, and with long lines first so that tables sized from them must grow.
std::string LargeList(std::uint32_t seed, bool withRuleVariants) {
    std::mt19937 random(seed);
    std::string content;
    content.reserve(5'000'000);
    for (std::size_t line = 0; line < 300'000; ++line) {
        std::string text = "user" + std::to_string(random() % 50'000);
        switch (random() % 8) {
            case 0:
                text = "  " + text;
                break;
            case 1:
                text += " ";
                break;
            case 2:
                text = "#" + text;
                break;
            case 3:
                if (withRuleVariants) {
                    text = "USER-" + text.substr(4) + ";" + std::to_string(random() % 10);
                }
                break;
            case 4:
                text = '\0' + text;
                break;
            default:
                break;
        }
        if (line % 70'000 == 50'000) {
            text = std::string(2000 + line / 50, 'L');  // over-long lines, some cut twice
        }
        if (line < 20'000) {
            text += std::string(100, ' ');  // long first lines: the sizing from them falls short
        }
        content += text;
        content += random() % 4 == 0 ? "\r\n" : "\n";
    }
    return content;
}

// The large list with the default filter, under ReplaceFirst.
test::WalkInput LargeInput(std::uint32_t seed) {
    test::WalkInput input;
    input.sourcePath = "large.acl";
    input.destinationPath = "out.acl";
    input.ignore = "#";
    input.source = LargeList(seed, false);
    return input;
}

// The large list with rules and a cut marker, under ReplaceLast.
test::WalkInput LargeInputWithRules(std::uint32_t seed) {
    test::WalkInput input = LargeInput(seed);
    input.ignore = "#user1";
    input.replaceFirst = false;
    input.filterSource = FilterSource::NamedFile;
    input.filterPath = "rules.ini";
    input.filter = ";\nUSER==user\n-==\n9==nine\n";
    input.source = LargeList(seed, true);
    return input;
}

TEST_F(RunDifferential, LargeListGivesTheWalksResult) {
    Compare(LargeInput(1), true, true, "large list");
}

TEST_F(RunDifferential, LargeListWithRulesGivesTheWalksResult) {
    Compare(LargeInputWithRules(2), false, true, "large list with rules");
}

// The large list with every option: exact lines, letter case ignored, a removal list, the file
// of dropped lines.
test::WalkInput LargeInputWithOptions(std::uint32_t seed, bool replaceFirst) {
    test::WalkInput input = LargeInput(seed);
    input.source = LargeList(seed, true);
    input.replaceFirst = replaceFirst;
    input.exact = true;
    input.ignoreCase = true;
    input.duplicates = true;
    std::string list;
    for (int user = 0; user < 50'000; user += 7) {
        list += "USER" + std::to_string(user) + (user % 2 ? "\n" : "\r\n");
    }
    input.removeLists.push_back(list);
    return input;
}

TEST_F(RunDifferential, LargeListWithOptionsGivesTheWalksResult) {
    Compare(LargeInputWithOptions(5, true), true, true, "large list with options");
}

// Short lines between breaks of every kind, blank ones among them, and now and then one long
// enough to be cut: the overflow warnings number the lines blank ones included, wherever the
// pieces of the source end.
test::WalkInput LargeInputWithEveryBreak(std::uint32_t seed) {
    RandomInput random(seed);
    test::WalkInput input;
    input.sourcePath = "large.acl";
    input.destinationPath = "out.acl";
    input.ignore = "#";
    std::string content;
    while (content.size() < 1'500'000) {
        content +=
            random.Below(300) == 0 ? std::string(2000 + random.Below(4200), 'L') : random.Text(6);
        content += random.Break();
    }
    input.source = std::move(content);
    return input;
}

// The same comparisons through each of the run's pipelines.
using test::PrintTo;

class ParallelRunDifferential : public RunDifferential,
                                public testing::WithParamInterface<test::NamedTuning> {
  protected:
    ParallelRunDifferential() { m_tuning = GetParam().tuning; }
};

TEST_P(ParallelRunDifferential, RandomAndLargeInputsGiveTheLinearWalksResults) {
    RandomInput random(777);
    for (int round = 0; round < 150 && !m_failed; ++round) {
        Compare(SmallRandomInput(random), true, false, "round " + std::to_string(round));
    }
    Compare(LargeInputWithRules(3), true, true, "large list with rules");
    Compare(LargeInput(4), true, true, "large list");
    Compare(LargeInputWithOptions(6, false), true, true, "large list with options");
    // Under ReplaceFirst the deciders make the entries of removed lines too.
    Compare(LargeInputWithOptions(7, true), true, true, "large list with options, first kept");
    Compare(LargeInputWithEveryBreak(8), true, true, "large list with every break");
}

// Under ReplaceLast each line of a list comes again with blanks after it: every kept place takes
// a longer text than it had, so the places outgrow the lines before them, which the end reads
// back from the destination that it writes.
TEST_P(ParallelRunDifferential, LongerLastLinesGiveTheLinearWalksResult) {
    test::WalkInput input;
    input.sourcePath = "list.acl";
    input.destinationPath = "out.acl";
    input.ignore = "#";
    input.replaceFirst = false;
    std::string source;
    for (const std::string& blanks : {std::string(), std::string(40, ' ')}) {
        for (int line = 0; line < 30'000; ++line) {
            source.append(1, 'k').append(std::to_string(line)).append(blanks).push_back('\n');
        }
    }
    input.source = std::move(source);
    Compare(input, true, true, "longer last lines");
}

// A source of unknown size, read from a FIFO: its index grows from a small size.
TEST_P(ParallelRunDifferential, StreamedInputsGiveTheLinearWalksResults) {
    RandomInput random(4242);
    for (int round = 0; round < 40 && !m_failed; ++round) {
        test::WalkInput input = SmallRandomInput(random);
        input.streamed = true;
        Compare(input, true, false, "streamed round " + std::to_string(round));
    }
    for (test::WalkInput input : {LargeInputWithRules(5), LargeInput(6)}) {
        input.streamed = true;
        Compare(input, true, true,
                input.replaceFirst ? "streamed large list" : "streamed large list with rules");
    }
}

INSTANTIATE_TEST_SUITE_P(Tunings, ParallelRunDifferential, test::EveryTuning(), test::CaseName());

}  // namespace
}  // namespace vesk
