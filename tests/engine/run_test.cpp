/*
 * Runs the whole engine over lists written into the test's directory and compares what comes out:
 * the destination, the run log, and the warnings and progress reports that the host's observer
 * collects. Files and settings have to be in place before Run is called. A source line is compared
 * by its key, trimmed and shaped by the filter's rules, with the entries so far, and the two
 * banner lines count as entries. The policy then decides whether the new line is dropped or takes
 * the older entry's place. Log texts are compared whole, spelling included, so a changed word in
 * an entry fails here.
 */
#include "engine/run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include "tests/engine/run_fixture.h"
#include "tests/support/named_case.h"

namespace vesk {
namespace {

using test::PrintTo;

using namespace std::string_literals;
using test::Destination;
using test::Log;
using test::RunTest;
using test::Settings;
using test::Texts;

// Strings rather than plain literals, so that the table can join them with +. They stand above the
// table because objects in one file are initialized in the order of their definition, and the
// cases copy their values.
const std::string kBanner1 = kBannerLine1;
const std::string kBanner2 = kBannerLine2;

struct RunCase {
    const char* name;
    std::string source;
    std::string ignore;
    DuplicatePolicy policy;
    Texts kept;         // the destination's lines after the banner lines
    Texts lineEntries;  // the entries between "Starting parsing proccess..." and the last
    // Defaults to none, so that only a case whose source has an overlong line needs to name it.
    // These texts go to the observer and are not expected in the log.
    Texts readerWarnings = {};
};

// RunTest already brings the googletest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class RunTable : public RunTest, public testing::WithParamInterface<RunCase> {};

// No case writes a filter file, so every one of them goes through the failed filter step and
// compares lines by their trimmed text alone. Batch mode keeps that step from raising its warning,
// which the test checks as well.
TEST_P(RunTable, WritesDestinationAndLog) {
    const RunCase& c = GetParam();
    m_dir.Write("list.acl", c.source);
    m_host.settings.policy = c.policy;
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", c.ignore);

    EXPECT_EQ(test::ReadFile("out.acl"), Destination(c.kept));
    // The expected log is put together in the order in which the run writes it: settings, policy,
    // filter result, start, the case's own entries, end. An additional or missing entry anywhere
    // makes the comparison fail.
    Texts messages{Settings("list.acl", "out.acl", c.ignore),
                   c.policy == DuplicatePolicy::ReplaceFirst ? "Option ReplaceFirst : ENABLED"
                                                             : "Option ReplaceLast : ENABLED",
                   "Read filter`s file: ERROR", "Starting parsing proccess..."};
    messages.insert(messages.end(), c.lineEntries.begin(), c.lineEntries.end());
    messages.push_back("Finish parsing proccess: OK");
    EXPECT_EQ(test::ReadFile(test::kRunLogPath), Log(messages));
    EXPECT_EQ(m_host.observer.filterWarnings, Texts{}) << "no filter warning in a batch run";
    EXPECT_EQ(m_host.observer.overflowWarnings, c.readerWarnings);
}

constexpr DuplicatePolicy kFirst = DuplicatePolicy::ReplaceFirst;
constexpr DuplicatePolicy kLast = DuplicatePolicy::ReplaceLast;

INSTANTIATE_TEST_SUITE_P(
    Lines, RunTable,
    testing::Values(
        RunCase{"EmptySource", "", "#", kLast, {}, {}},
        RunCase{"DuplicateFirstKept",
                "a\nb\na\n",
                "#",
                kFirst,
                {"a", "b"},
                {"Skiping dublicate line 4 : a -> a"}},
        RunCase{"DuplicateLastTakesFirstsPlace",
                "a\nb\na \n",
                "#",
                kLast,
                {"a ", "b"},
                {"Skiping dublicate line 4 : a -> a "}},
        RunCase{"DuplicateFirstNamesNewLineFirst",
                "a\nb\na \n",
                "#",
                kFirst,
                {"a", "b"},
                {"Skiping dublicate line 4 : a  -> a"}},
        RunCase{"ReplaceLastNamesCurrentEntry",
                "a\n a\n  a\n",
                "#",
                kLast,
                {"  a"},
                {"Skiping dublicate line 3 : a ->  a", "Skiping dublicate line 4 :  a ->   a"}},
        RunCase{"IgnoredLinesAreNotCompared",
                "#x\n#x\n",
                "#",
                kFirst,
                {"#x", "#x"},
                {"Ignoring line 2 : #x", "Ignoring line 3 : #x"}},
        RunCase{"IgnoredLineIsComparedLaterFirst",
                "#x\n #x\n",
                "#",
                kFirst,
                {"#x"},
                {"Ignoring line 2 : #x", "Skiping dublicate line 3 :  #x -> #x"}},
        RunCase{"IgnoredLineIsComparedLaterLast",
                "#x\n #x\n",
                "#",
                kLast,
                {" #x"},
                {"Ignoring line 2 : #x", "Skiping dublicate line 3 : #x ->  #x"}},
        RunCase{"OnlyLowestMatchIsNamedAndReplaced",
                "#a\n#a\n #a\n #a \n",
                "#",
                kLast,
                {" #a ", "#a"},
                {"Ignoring line 2 : #a", "Ignoring line 3 : #a",
                 "Skiping dublicate line 4 : #a ->  #a", "Skiping dublicate line 5 :  #a ->  #a "}},
        RunCase{"OldBannersAreDuplicates",
                kBanner1 + "\n" + kBanner2 + "\nz\n",
                "!",
                kFirst,
                {"z"},
                {"Skiping dublicate line 2 : " + kBanner1 + " -> " + kBanner1,
                 "Skiping dublicate line 3 : " + kBanner2 + " -> " + kBanner2}},
        RunCase{"OldBannersAreIgnored",
                kBanner1 + "\n" + kBanner2 + "\nz\n",
                "#",
                kLast,
                {kBanner1, kBanner2, "z"},
                {"Ignoring line 2 : " + kBanner1, "Ignoring line 3 : " + kBanner2}},
        RunCase{"EmptyIgnoreIgnoresEveryLine",
                "a\na\n",
                "",
                kFirst,
                {"a", "a"},
                {"Ignoring line 2 : a", "Ignoring line 3 : a"}},
        RunCase{"PercentSignsReachLogUnchanged",
                "100% %i\n100% %i %s\n100% %i\n",
                "#",
                kFirst,
                {"100% %i", "100% %i %s"},
                {"Skiping dublicate line 4 : 100% %i -> 100% %i"}},
        RunCase{"NumbersCountDeliveredLinesOnly",
                "\r\n\r\na\r\n\r\n\r\nb\r\na\r\n",
                "#",
                kFirst,
                {"a", "b"},
                {"Skiping dublicate line 4 : a -> a"}},
        RunCase{"BreaksBecomeLineFeeds", "a\r\nb\rc\n\rd", "#", kFirst, {"a", "b", "c", "d"}, {}},
        RunCase{"NulBytesAreLineContent",
                "\0a\nb\n\0a\n\0\n"s,
                "#",
                kFirst,
                {"\0a"s, "b", "\0"s},
                {"Skiping dublicate line 4 : \0a -> \0a"s}},
        RunCase{"OverlongLineInPieces",
                std::string(3000, 'x') + "\n" + std::string(953, 'x'),
                "#",
                kFirst,
                {std::string(2047, 'x'), std::string(953, 'x')},
                {"Skiping dublicate line 4 : " + std::string(953, 'x') + " -> " +
                 std::string(953, 'x')},
                {"m_pBuffer overflow in line 1 (line length over 2048 chars)"}}),
    test::CaseName());

TEST_F(RunTest, BannerLinesAreTheBuildsFixedTexts) {
    // The text between the brackets is left out of the comparison; only the parts around it and
    // the total width are checked.
    const std::string head = "##        File created by Vesk v.1.0.2 by TYV group [";
    const std::string tail = "]         ##";
    EXPECT_EQ(kBanner1.substr(0, head.size()), head);
    EXPECT_EQ(kBanner1.substr(kBanner1.size() - tail.size()), tail);
    const std::string head2 = "## Specialy for Tamen \"vorlok\" Kestrowalde from zoRKIan [";
    EXPECT_EQ(kBanner2.substr(0, head2.size()), head2);
    EXPECT_EQ(kBanner2.substr(kBanner2.size() - 4), "] ##");
    // The default addresses (15 and 19 characters) make both lines 80 characters wide.
    EXPECT_EQ(kBanner1.size(), 80u);
    EXPECT_EQ(kBanner2.size(), 80u);

    // An empty source still gives a destination with both banner lines. The expected text is
    // spelled out here instead of being built by Destination.
    m_dir.Write("empty.acl", "");
    m_host.settings.batchMode = true;
    m_host.Run("empty.acl", "out.acl", "#");
    EXPECT_EQ(test::ReadFile("out.acl"), kBanner1 + "\n" + kBanner2 + "\n");
}

// The leading space is trimmed from the key but kept in the line, so the source line equals the
// first banner and, under ReplaceLast, takes its place at the top of the destination.
TEST_F(RunTest, BannerLineIsAnEntryThatReplaceLastReplaces) {
    m_dir.Write("list.acl", " " + kBanner1 + "\n");
    m_host.settings.policy = DuplicatePolicy::ReplaceLast;
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", "!");
    EXPECT_EQ(test::ReadFile("out.acl"), " " + kBanner1 + "\n" + kBanner2 + "\n");
}

// The filter step with each of the three filter sources, interactive and in batch mode.
TEST_F(RunTest, NamedFilterFileIsReadAndReportedOk) {
    // The first line gives the character at which keys are cut, the next a replacement. "ax;1" and
    // "aX;2" both come down to "ax", so the later line replaces the earlier one.
    m_dir.Write("rules.ini", ";\r\nX==x\r\n");
    // A standard filter file that must not be used when another is named. Its "-" cuts neither
    // line, so reading it would leave both in the destination.
    m_dir.Write("vesk.ini", "-\n");
    m_dir.Write("list.acl", "ax;1\naX;2\n");
    m_host.settings.filterFile = "rules.ini";
    m_host.settings.policy = DuplicatePolicy::ReplaceLast;
    m_host.Run("list.acl", "out.acl", "#");
    EXPECT_EQ(test::ReadFile("out.acl"), Destination({"aX;2"}));
    EXPECT_EQ(test::ReadFile(test::kRunLogPath),
              Log({Settings("list.acl", "out.acl", "#"), "Option ReplaceLast : ENABLED",
                   "Reading filter file (rules.ini).", "Read filter`s file: OK",
                   "Starting parsing proccess...", "Skiping dublicate line 3 : ax;1 -> aX;2",
                   "Finish parsing proccess: OK"}));
    EXPECT_EQ(m_host.observer.filterWarnings, Texts{});
}

// Cutting at ";" makes "x;1" and "x;2" equal, which proves that the file was used. Unlike a named
// file, the standard one gets no "Read filter`s file: OK" entry.
TEST_F(RunTest, StandardFilterFileIsReadWithoutOkEntry) {
    m_dir.Write("vesk.ini", ";\n");
    m_dir.Write("list.acl", "x;1\nx;2\n");
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", "#");
    EXPECT_EQ(test::ReadFile("out.acl"), Destination({"x;1"}));
    EXPECT_EQ(test::ReadFile(test::kRunLogPath),
              Log({Settings("list.acl", "out.acl", "#"), "Option ReplaceFirst : ENABLED",
                   "Reading standart filter file.", "Starting parsing proccess...",
                   "Skiping dublicate line 3 : x;2 -> x;1", "Finish parsing proccess: OK"}));
}

TEST_F(RunTest, WithoutFilterFileInteractiveRunWarnsBeforeErrorEntry) {
    m_dir.Write("list.acl", "x;1\n x;1 \nx;2\n");
    m_host.settings.filterFile = "missing.ini";
    std::string logAtWarning;
    // Takes a copy of the log at the moment of the warning. The finished log could not show
    // whether the error entry was written before or after the user was told.
    m_host.observer.onFilterWarning = [&] { logAtWarning = test::LogSoFar(); };
    m_host.Run("list.acl", "out.acl", "#");

    EXPECT_EQ(m_host.observer.filterWarnings,
              (Texts{"ShowFilterWarning Aghtung! Alarma!|Can not read filter`s file.\nProccess "
                     "will be running without filters."}));
    EXPECT_EQ(logAtWarning,
              Log({Settings("list.acl", "out.acl", "#"), "Option ReplaceFirst : ENABLED"}));
    EXPECT_EQ(test::ReadFile("out.acl"), Destination({"x;1", "x;2"})) << "trimmed, not cut";
    EXPECT_EQ(test::ReadFile(test::kRunLogPath),
              Log({Settings("list.acl", "out.acl", "#"), "Option ReplaceFirst : ENABLED",
                   "Read filter`s file: ERROR", "Starting parsing proccess...",
                   "Skiping dublicate line 3 :  x;1  -> x;1", "Finish parsing proccess: OK"}));
}

// Only the absence of the warning is checked here; the log of such a run is compared in full by
// RunTable.
TEST_F(RunTest, WithoutFilterFileBatchRunOnlyLogs) {
    m_dir.Write("list.acl", "x\n");
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", "#");
    EXPECT_EQ(m_host.observer.filterWarnings, Texts{});
}

TEST_F(RunTest, EmptyFilterFileMeansNoRules) {
    // Nothing but line breaks, so there is no cut character: " x;1" still equals "x;1" after
    // trimming, while "x;2" stays a line of its own.
    m_dir.Write("empty.ini", "\r\n\r\n");
    m_dir.Write("list.acl", "x;1\n x;1\nx;2\n");
    m_host.settings.filterFile = "empty.ini";
    m_host.Run("list.acl", "out.acl", "#");
    EXPECT_EQ(test::ReadFile("out.acl"), Destination({"x;1", "x;2"}));
}

TEST_F(RunTest, FifoSourceIsReadWhole) {
    std::string list;
    for (int line = 0; line < 3000; ++line) {
        list += "entry " + std::to_string(line % 700) + (line % 3 ? "\r\n" : "\n");
    }
    ASSERT_EQ(::mkfifo("list.fifo", 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread while Run reads on this one.
    std::thread writer([&] {
        const int fd = ::open("list.fifo", O_WRONLY);
        ASSERT_GE(fd, 0);
        // Five bytes at a time is less than a line, so that reads may end within a line or between
        // CR and LF. A short read must not be taken for the end of the source.
        for (std::size_t done = 0; done < list.size(); done += 5) {
            const std::size_t piece = std::min<std::size_t>(5, list.size() - done);
            ASSERT_EQ(::write(fd, list.data() + done, piece), static_cast<ssize_t>(piece));
        }
        ::close(fd);
    });
    m_host.settings.batchMode = true;
    m_host.Run("list.fifo", "out.acl", "#");
    writer.join();
    Texts kept;
    // ReplaceFirst keeps the first 700 lines in their order; the 2300 after them are all
    // duplicates.
    for (int line = 0; line < 700; ++line) {
        kept.push_back("entry " + std::to_string(line));
    }
    EXPECT_EQ(test::ReadFile("out.acl"), Destination(kept));
}

// Progress comes after each block of lines and adds up to the whole source at the end, also
// for a source large enough to be read ahead.
TEST_F(RunTest, ProgressCountsLinesBytesDuplicatesAndIgnoredLines) {
    for (const int repeats : {1, 60'000}) {
        std::string list;
        for (int i = 0; i < repeats; ++i) {
            list += "#c\r\na\n\nb\na \n";  // 4 lines of 6 bytes, 1 ignored, 1 duplicate
        }
        m_dir.Write("list.acl", list);
        // A new host for each size, so that the reports of the first run are not counted with
        // those of the second.
        test::FakeHost host;
        host.Run("list.acl", "out.acl", "#");
        const std::vector<RunProgress>& progress = host.observer.progress;
        ASSERT_FALSE(progress.empty());
        // The short list gives exactly one report, the long one several.
        EXPECT_EQ(progress.size() > 1, repeats > 1) << progress.size() << " reports";
        for (std::size_t i = 1; i < progress.size(); ++i) {
            // Strictly less, because each report has to follow at least one further line;
            // duplicates may stay the same from one report to the next.
            EXPECT_LT(progress[i - 1].linesRead, progress[i].linesRead);
            EXPECT_LE(progress[i - 1].duplicates, progress[i].duplicates);
        }
        const RunProgress& last = progress.back();
        const auto lines = static_cast<std::uint64_t>(repeats);
        EXPECT_EQ(last.linesRead, 4 * lines);
        // Only the content of delivered lines counts, without their breaks: 6 bytes a block,
        // although the block takes up 12 in the file. So bytesRead ends at half of sourceSize
        // here.
        EXPECT_EQ(last.bytesRead, 6 * lines);
        EXPECT_EQ(last.sourceSize, std::optional<std::uint64_t>(list.size()));
        EXPECT_EQ(last.ignored, lines);
        // The first block has one duplicate ("a "), each later block three ("a", "b" and "a "): 1
        // + 3 * (n - 1) = 3n - 2, which is 179998 for 60000 blocks.
        EXPECT_EQ(last.duplicates, 3 * lines - 2) << "a and b repeat after the first block";
        EXPECT_EQ(last.passes, 1u);
    }
}

// A run in partitions tells its passes in order: the spill, the deciding (as partitions are
// decided), the writing, whose counts are the run's.
TEST_F(RunTest, ProgressOfARunInPartitionsTellsItsPass) {
    std::string list;
    for (int i = 0; i < 60'000; ++i) {
        list += "#c\r\na\n\nb\na \n";
    }
    m_dir.Write("list.acl", list);
    // The second tuning has kNeverParallel where the first has 0. Both must go through the same
    // three passes and end with the same counts.
    for (const RunTuning& tuning :
         {RunTuning{0, 2, 1, 1 << 20, 4}, RunTuning{kNeverParallel, 1, 0, 1 << 20, 4}}) {
        test::FakeHost host;
        host.tuning = tuning;
        host.Run("list.acl", "out.acl", "#");
        const std::vector<RunProgress>& progress = host.observer.progress;
        ASSERT_FALSE(progress.empty());
        // Indexed by the pass number, which starts at 1, so element 0 stays unused. The range
        // assertions in the loop have to come before the increment, or a wrong number would write
        // outside the array.
        std::size_t reports[4] = {};
        for (std::size_t i = 0; i < progress.size(); ++i) {
            EXPECT_EQ(progress[i].passes, 3u);
            ASSERT_GE(progress[i].pass, 1u);
            ASSERT_LE(progress[i].pass, 3u);
            ++reports[progress[i].pass];
            // Lines are compared only within a pass, since the count may start again with the next
            // one. Between passes the number must go up by exactly one, so none is skipped or
            // reported again later.
            if (i > 0 && progress[i - 1].pass == progress[i].pass) {
                EXPECT_LE(progress[i - 1].linesRead, progress[i].linesRead);
            } else if (i > 0) {
                EXPECT_EQ(progress[i - 1].pass + 1, progress[i].pass);
            }
        }
        EXPECT_GT(reports[1], 1u);
        EXPECT_GE(reports[2], 1u);
        EXPECT_GT(reports[3], 1u);
        const RunProgress& last = progress.back();
        EXPECT_EQ(last.pass, 3u);
        // The total of one pass over the source, 4 * 60000 lines, not the sum over all three.
        EXPECT_EQ(last.linesRead, 240'000u);
        EXPECT_EQ(last.ignored, 60'000u);
        EXPECT_EQ(last.duplicates, 3 * 60'000u - 2);
    }
}

TEST_F(RunTest, SecondRunInTheSameMinuteFollowsTheFirstInItsLog) {
    m_dir.Write("list.acl", "x\n");
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", "#");
    const std::string firstLog = test::ReadFile(test::kRunLogPath);
    // Another ignore prefix makes the second settings entry differ from the first, so the two runs
    // can be told apart in the shared log. Neither prefix matches "x".
    m_host.Run("list.acl", "out.acl", "!");
    EXPECT_EQ(test::ReadFile(test::kRunLogPath),
              firstLog + Log({Settings("list.acl", "out.acl", "!"), "Option ReplaceFirst : ENABLED",
                              "Read filter`s file: ERROR", "Starting parsing proccess...",
                              "Finish parsing proccess: OK"}));
}

// A run holds its log from its start to its end, so that another run in the same minute waits
// for it; it lets go however it ends.
TEST_F(RunTest, RunLetsGoOfItsLogHoweverItEnds) {
    // A flock lock belongs to the open file, not to the process, so a lock that the run still held
    // would conflict with this new descriptor even here. LOCK_NB makes that a failure instead of
    // an endless wait, and closing the descriptor drops the lock that the probe itself took.
    const auto logIsFree = [] {
        const int fd = ::open(test::kRunLogPath, O_RDONLY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    };
    m_dir.Write("list.acl", "x\nx\n");
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", "#");
    EXPECT_TRUE(logIsFree());
    // The directory does not exist, so the run ends with an exception, and the log has to be
    // released on that way out too.
    EXPECT_THROW(m_host.Run("list.acl", "missing/out.acl", "#"), FileError);
    EXPECT_TRUE(logIsFree());
    // A file made longer than what was written to it reads as NUL bytes at the end, and no entry
    // of these two runs contains one.
    EXPECT_EQ(test::ReadFile(test::kRunLogPath).find('\0'), std::string::npos)
        << "cut to its entries";
}

}  // namespace
}  // namespace vesk
