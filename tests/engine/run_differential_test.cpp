#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/run_tuning.h"
#include "tests/engine/linear_walk.h"
#include "tests/engine/run_fixture.h"

namespace vesk {
namespace {

using test::RunTest;
using test::Texts;

// Shows bytes so that CR, LF, tabs and NUL can be read in a failure message; long runs of one
// byte are shortened.
std::string Visible(std::string_view bytes) {
    std::string shown;
    for (std::size_t position = 0; position < bytes.size(); ++position) {
        const char byte = bytes[position];
        const std::size_t run = std::min(bytes.find_first_not_of(byte, position), bytes.size());
        if (run - position > 8) {
            shown += "<" + std::to_string(run - position) + " x " + byte + ">";
            position = run - 1;
            continue;
        }
        switch (byte) {
            case '\r':
                shown += "\\r";
                break;
            case '\n':
                shown += "\\n";
                break;
            case '\t':
                shown += "\\t";
                break;
            case '\0':
                shown += "\\0";
                break;
            default:
                shown += byte;
        }
    }
    return shown;
}

// Where two texts part, with some bytes of each from there on.
std::string Difference(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return "equal";
    }
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const std::size_t at = static_cast<std::size_t>(a - actual.begin());
    const std::size_t from = at < 60 ? 0 : at - 60;
    return "differ at byte " + std::to_string(at) + "\n  actual:   ..." +
           Visible(std::string_view(actual).substr(from, 160)) + "\n  expected: ..." +
           Visible(std::string_view(expected).substr(from, 160));
}

class RandomInput {
  public:
    explicit RandomInput(std::uint32_t seed) : m_random(seed) {}

    int Below(int bound) { return static_cast<int>(m_random() % static_cast<unsigned>(bound)); }

    std::string Text(int maxLength) {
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
    std::string Lines(int maxLines, int maxLength, const std::string& ignore) {
        std::string content;
        std::vector<std::string> earlier;
        const int count = Below(maxLines + 1);
        for (int line = 0; line < count; ++line) {
            std::string text;
            switch (earlier.empty() ? 0 : Below(6)) {
                case 0:
                case 1:
                    text = Text(maxLength);
                    break;
                case 2:
                    text = earlier[Below(static_cast<int>(earlier.size()))];
                    break;
                case 3:
                    text = " " + earlier[Below(static_cast<int>(earlier.size()))] + " ";
                    break;
                default:
                    text = ignore + earlier[Below(static_cast<int>(earlier.size()))];
            }
            if (Below(80) == 0) {
                text = std::string(2000 + Below(2200), 'a' + Below(2)) + Text(3);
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
        const int count = Below(4);
        for (int rule = 0; rule < count; ++rule) {
            const int kind = Below(6);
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
        ::unlink(input.sourcePath.c_str());
        ::unlink(input.destinationPath.c_str());
        ::unlink("rules.ini");
        ::unlink("vesk.ini");
        ::unlink(test::kRunLogPath);
        if (input.source) {
            m_dir.Write(input.sourcePath, *input.source);
        }
        if (input.filterSource == FilterSource::NamedFile) {
            m_dir.Write(input.filterPath, input.filter);
        } else if (input.filterSource == FilterSource::StandardFile) {
            m_dir.Write("vesk.ini", input.filter);
        }
        test::FakeHost host;
        host.settings.filterFile = input.filterPath;
        host.settings.policy =
            input.replaceFirst ? DuplicatePolicy::ReplaceFirst : DuplicatePolicy::ReplaceLast;
        host.settings.batchMode = batch;
        bool failed = false;
        try {
            host.Run(input.sourcePath, input.destinationPath, input.ignore);
        } catch (const FileError& error) {
            failed = error.Path() == input.sourcePath;
        }

        const test::WalkResult expected = test::LinearWalk(input, indexed);
        Texts calls;
        if (input.filterSource == FilterSource::NoneOpened && !batch) {
            calls.push_back(
                "ShowFilterWarning Aghtung! Alarma!|Can not read filter`s file.\nProccess will be "
                "running without filters.");
        }
        std::vector<std::uintmax_t> logSizeAtWarning;
        for (const std::size_t messages : expected.warningPlaces) {
            logSizeAtWarning.push_back(
                test::Log(Texts(expected.messages.begin(), expected.messages.begin() + messages))
                    .size());
        }
        // A failed run leaves no destination behind.
        const std::string destination = failed ? "" : test::ReadFile(input.destinationPath);
        const std::string log = test::ReadFile(test::kRunLogPath);
        const test::RecordingObserver& seen = host.observer;
        if (failed != expected.failed || destination != expected.destination ||
            log != test::Log(expected.messages) || seen.overflowWarnings != expected.warnings ||
            seen.logSizeAtWarning != logSizeAtWarning || seen.warningOffThread ||
            seen.filterWarnings != calls) {
            std::ostringstream report;
            report << what << ", policy " << (input.replaceFirst ? "ReplaceFirst" : "ReplaceLast")
                   << ", ignore \"" << Visible(input.ignore) << "\"\nfilter:\n"
                   << Visible(input.filter) << "\n";
            if (input.source && input.source->size() < 20000) {
                report << "source:\n" << Visible(*input.source) << "\n";
            }
            report << "destination: " << Difference(destination, expected.destination)
                   << "\nlog: " << Difference(log, test::Log(expected.messages))
                   << "\nfailed: " << failed << " (expected " << expected.failed << ")"
                   << "\nreader warnings: " << seen.overflowWarnings.size() << " (expected "
                   << expected.warnings.size()
                   << "), in their places: " << (seen.logSizeAtWarning == logSizeAtWarning)
                   << ", on the run's thread: " << !seen.warningOffThread
                   << "\ncalls: " << seen.filterWarnings.size() << " (expected " << calls.size()
                   << ")";
            ADD_FAILURE() << report.str();
            m_failed = true;
        }
    }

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
    RandomInput random(20240307 + GetParam());
    for (int round = 0; round < 400 && !m_failed; ++round) {
        const test::WalkInput input = SmallRandomInput(random);
        Compare(input, random.Below(2) == 0, false, "round " + std::to_string(round));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RunDifferentialShard, testing::Range(0, 6));

// A list of a few hundred thousand lines, most of them duplicates: big enough for the run's
// large-input paths, and with long lines first so that tables sized from them must grow.
std::string LargeList(std::uint32_t seed, bool withRuleVariants) {
    std::mt19937 random(seed);
    std::string content;
    content.reserve(5'000'000);
    for (int line = 0; line < 300'000; ++line) {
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

TEST_F(RunDifferential, LargeListGivesTheWalksResult) {
    test::WalkInput input;
    input.sourcePath = "large.acl";
    input.destinationPath = "out.acl";
    input.ignore = "#";
    input.source = LargeList(1, false);
    Compare(input, true, true, "large list");
}

TEST_F(RunDifferential, LargeListWithRulesGivesTheWalksResult) {
    test::WalkInput input;
    input.sourcePath = "large.acl";
    input.destinationPath = "out.acl";
    input.ignore = "#user1";
    input.replaceFirst = false;
    input.filterSource = FilterSource::NamedFile;
    input.filterPath = "rules.ini";
    input.filter = ";\nUSER==user\n-==\n9==nine\n";
    input.source = LargeList(2, true);
    Compare(input, false, true, "large list with rules");
}

// The same comparisons with every source decided on threads, in several parts of the index,
// and with few kept lines in memory, so that older ones are read back from the destination.
struct Tuning {
    const char* name;
    RunTuning tuning;
};

class ParallelRunDifferential : public RunDifferential, public testing::WithParamInterface<Tuning> {
  protected:
    ParallelRunDifferential() { SetRunTuning(GetParam().tuning); }
    ~ParallelRunDifferential() override { SetRunTuning(std::nullopt); }
};

TEST_P(ParallelRunDifferential, RandomAndLargeInputsGiveTheLinearWalksResults) {
    RandomInput random(777);
    for (int round = 0; round < 150 && !m_failed; ++round) {
        Compare(SmallRandomInput(random), true, false, "round " + std::to_string(round));
    }
    test::WalkInput input;
    input.sourcePath = "large.acl";
    input.destinationPath = "out.acl";
    input.ignore = "#user1";
    input.replaceFirst = false;
    input.filterSource = FilterSource::NamedFile;
    input.filterPath = "rules.ini";
    input.filter = ";\nUSER==user\n-==\n9==nine\n";
    input.source = LargeList(3, true);
    Compare(input, true, true, "large list with rules");
    input.ignore = "#";
    input.replaceFirst = true;
    input.filterSource = FilterSource::NoneOpened;
    input.filterPath = "";
    input.filter = "";
    input.source = LargeList(4, false);
    Compare(input, true, true, "large list");
}

INSTANTIATE_TEST_SUITE_P(
    Tunings, ParallelRunDifferential,
    testing::Values(Tuning{"DecidedOnTheRunsThread", {0, 2, 0, 1 << 20}},
                    Tuning{"OneDecider", {0, 1, 1, 1 << 20}},
                    Tuning{"ThreeDeciders", {0, 2, 3, 1 << 20}},
                    Tuning{"FiveDecidersFewLinesInMemory", {0, 3, 5, 64 << 10}}),
    [](const testing::TestParamInfo<Tuning>& tuning) { return tuning.param.name; });

}  // namespace
}  // namespace vesk
