/*
 * Checks the progress line and the closing summary that a run writes to the terminal. The first
 * tests call the formatting functions directly, with counts, times and widths given. The
 * DrawnProgress tests then drive a TerminalProgress through Update, Erase and Finish, writing into
 * a pipe under a clock and a width that the test sets, and compare the bytes drawn, escape
 * sequences included. The last concern is interruption, which needs a process of its own because
 * it ends the process.
 */
#include "ui/terminal_progress.h"

#include "platform/interrupt_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/named_case.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::PrintTo;

// The share read counts one byte more per line than bytesRead holds, for the line end: 200 lines
// give 2000 + 200 of 4000 bytes, 55%, and 100 lines give 1100, 27% after rounding down. The tests'
// percentages and remaining times rest on this.
RunProgress Progress(std::uint64_t lines, std::uint64_t duplicates) {
    RunProgress progress;
    progress.linesRead = lines;
    progress.bytesRead = lines * 10;
    progress.sourceSize = 4000;
    progress.duplicates = duplicates;
    progress.ignored = 3;
    return progress;
}

// The second string holds group sizes as byte values, from the right, as in the C library's lconv;
// the last size repeats.
const DigitGrouping kCommas{",", "\3"};

TEST(TerminalProgress, TextsNameCountsShareRateTimesDestination) {
    const ProgressStyle wide{200, {}};
    EXPECT_EQ(FormatProgress(Progress(200, 7), 0.5, wide),
              "vesk: 200 lines read (55%), 7 duplicates, 400 lines/s, 0:00 elapsed, about 0:00 "
              "left");
    // The time left scales the elapsed time by the bytes left over the bytes read: 3725 s x 2900 /
    // 1100 = 9820 s, or 2:43:40. The rate, 100 lines in 3725 s, rounds to 0.
    EXPECT_EQ(FormatProgress(Progress(100, 7), 3725, wide),
              "vesk: 100 lines read (27%), 7 duplicates, 0 lines/s, 1:02:05 elapsed, about "
              "2:43:40 left");
    RunProgress stream = Progress(3'000'000, 1234);
    stream.sourceSize.reset();
    EXPECT_EQ(FormatProgress(stream, 62, {120, kCommas}),
              "vesk: 3,000,000 lines read, 1,234 duplicates, 48.4 k lines/s, 1:02 elapsed")
        << "no estimate without the source's size";
    // Kept is what was read less duplicates and removed lines: 2,000,000 - 7 - 1,000 = 1,998,993.
    // The ignored lines are named but not subtracted.
    RunProgress summed = Progress(2'000'000, 7);
    summed.removed = 1000;
    EXPECT_EQ(FormatSummary(Progress(200, 7), "out.acl written", 1.234),
              "vesk: 200 lines read, 193 kept, 7 dropped as duplicates, 3 ignored; out.acl "
              "written in 1.23 s");
    EXPECT_EQ(FormatSummary(summed, "dry run, nothing written", 2, kCommas),
              "vesk: 2,000,000 lines read, 1,998,993 kept, 7 dropped as duplicates, 1,000 "
              "removed, 3 ignored; dry run, nothing written in 2.00 s");
}

TEST(TerminalProgress, RunInPartitionsNamesItsPassAndTimesThePass) {
    const ProgressStyle wide{200, {}};
    RunProgress second = Progress(200, 7);
    second.pass = 2;
    second.passes = 3;
    // The run has taken 10 s and this pass 2 s. Elapsed shows the run; rate and estimate use the
    // pass: 200 / 2 = 100 lines/s, and 2 s x 1800 / 2200 = 1.6 s, shown as 0:01.
    EXPECT_EQ(FormatProgress(second, 10, wide, 2),
              "vesk: pass 2 of 3, 200 lines read (55%), 7 duplicates, 100 lines/s, 0:10 elapsed, "
              "about 0:01 left in this pass");
    EXPECT_EQ(FormatProgress(second, 10, {40, {}}, 2), "vesk: pass 2 of 3, 200 lines read (55%)")
        << "the pass stays with the lines read";
    EXPECT_EQ(FormatSummary(second, "out.acl written", 1.234),
              "vesk: 200 lines read, 193 kept, 7 dropped as duplicates, 3 ignored; out.acl "
              "written in 3 passes in 1.23 s");
    RunProgress inMemory = Progress(200, 7);
    EXPECT_EQ(FormatProgress(inMemory, 0.5, wide, 0.1), FormatProgress(inMemory, 0.5, wide))
        << "a run in memory has no pass of its own";
}

struct GroupingCase {
    const char* name;
    std::uint64_t number;
    DigitGrouping grouping;
    std::string text;
};

class Grouping : public testing::TestWithParam<GroupingCase> {};

// An empty separator or an empty list of sizes leaves the digits alone. Sizes 3 then 2 give
// 12,34,56,789, as the 2 repeats. A size of 0x7f, CHAR_MAX where char is signed, ends the
// grouping, so 123456.789 has one separator.
TEST_P(Grouping, WritesTheDigitsAsTheLocaleDoes) {
    EXPECT_EQ(GroupDigits(GetParam().number, GetParam().grouping), GetParam().text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Grouping, testing::Values(
    GroupingCase{"NoLocaleGrouping", 1234567, {}, "1234567"},
    GroupingCase{"SeparatorWithoutGroups", 1234567, {",", ""}, "1234567"},
    GroupingCase{"Zero", 0, kCommas, "0"},
    GroupingCase{"ThreeDigits", 999, kCommas, "999"},
    GroupingCase{"FourDigits", 1000, kCommas, "1,000"},
    GroupingCase{"Threes", 18446744073709551615u, kCommas, "18,446,744,073,709,551,615"},
    GroupingCase{"ThreeThenTwos", 123456789, {",", "\3\2"}, "12,34,56,789"},
    GroupingCase{"NoFurtherGroups", 123456789, {".", "\3\x7f"}, "123456.789"},
    GroupingCase{"WideSeparator", 1234567, {"\u202f", "\3"}, "1\u202f234\u202f567"}),
    test::CaseName());
// clang-format on

TEST(TerminalProgress, LineFitsTheRoomDroppingTheLeastNeededFirst) {
    // The full line is 99 columns wide and needs a room of 100, since one column stays free. As
    // the room shrinks, the rate goes first, then the duplicates, the elapsed time and the
    // estimate. Below that the text is cut: 12 columns leave 11, "vesk: 1 234", and even 0 leaves
    // one character. Width counts columns, not bytes: the three separators add six bytes to the
    // full line, which would otherwise lose its rate at 100.
    RunProgress progress = Progress(1'234'567, 45'678);
    progress.sourceSize = 20'000'000;
    const DigitGrouping wide{"\u202f", "\3"};  // one column, three bytes
    const struct {
        unsigned columns;
        std::string text;
    } cases[] = {
        {100,
         "vesk: 1\u202f234\u202f567 lines read (67%), 45\u202f678 duplicates, 617.3 k "
         "lines/s, 0:02 elapsed, about 0:00 left"},
        {99,
         "vesk: 1\u202f234\u202f567 lines read (67%), 45\u202f678 duplicates, 0:02 "
         "elapsed, about 0:00 left"},
        {82, "vesk: 1\u202f234\u202f567 lines read (67%), 0:02 elapsed, about 0:00 left"},
        {63, "vesk: 1\u202f234\u202f567 lines read (67%), about 0:00 left"},
        {49, "vesk: 1\u202f234\u202f567 lines read (67%)"},
        {33, "vesk: 1\u202f234\u202f567 lines read (67%)"},
        {12, "vesk: 1\u202f234"},
        {0, "v"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatProgress(progress, 2, {c.columns, wide}), c.text) << c.columns;
    }
}

// Draws into a pipe under a clock that the test moves.
class DrawnProgress : public testing::Test {
  protected:
    struct Pipe {
        // Non-blocking, so that reading when nothing was drawn fails at once instead of hanging
        // the test.
        Pipe() { EXPECT_EQ(::pipe2(ends, O_NONBLOCK), 0); }
        ~Pipe() {
            ::close(ends[0]);
            ::close(ends[1]);
        }
        int ends[2] = {-1, -1};
    };

    // Takes what was drawn since the last call out of the pipe, so a second call without a new
    // drawing returns "". Some tests call it just to discard a line.
    std::string Drawn() {
        char buffer[4096];
        const ssize_t got = ::read(m_pipe.ends[0], buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    // The order matters: m_progress is built last because it takes the pipe's write end and
    // callbacks that read m_now and m_columns, and it is destroyed first, while the pipe is still
    // open.
    Pipe m_pipe;
    std::chrono::steady_clock::time_point m_now{};
    unsigned m_columns = 200;
    TerminalProgress m_progress{m_pipe.ends[1], [this] { return m_now; },
                                [this] { return std::optional<unsigned>(m_columns); },
                                DigitGrouping{}};
};

TEST_F(DrawnProgress, FirstDrawnAfterHalfASecondThenAtMostTenTimesASecond) {
    m_progress.Update(Progress(1, 0));
    // The clock runs from the construction of m_progress: 499 ms draws nothing, 500 ms draws. From
    // that drawing on, 99 ms is too soon and 100 ms is enough.
    m_now += 499ms;
    m_progress.Update(Progress(2, 0));
    EXPECT_EQ(Drawn(), "") << "a short run shows no progress";
    m_now += 1ms;
    m_progress.Update(Progress(100, 1));
    EXPECT_EQ(Drawn(),
              "\r\033[Kvesk: 100 lines read (27%), 1 duplicates, 200 lines/s, 0:00 elapsed, "
              "about 0:01 left");
    m_now += 99ms;
    m_progress.Update(Progress(150, 1));
    EXPECT_EQ(Drawn(), "");
    m_now += 1ms;
    m_progress.Update(Progress(150, 1));
    EXPECT_NE(Drawn(), "");
}

TEST_F(DrawnProgress, NextPassTimesItsRateFromItsStart) {
    RunProgress progress = Progress(100, 0);
    progress.passes = 3;
    m_now += 4s;
    m_progress.Update(progress);
    // 100 lines in the first 4 s make 25 lines/s.
    EXPECT_NE(Drawn().find("pass 1 of 3, 100 lines read (27%), 0 duplicates, 25 lines/s"),
              std::string::npos);
    progress.pass = 3;
    // The first Update that names a new pass starts that pass's clock, here at 4 s. Two seconds
    // later the same 100 lines make 50 lines/s, while the elapsed time goes on to 0:06.
    m_progress.Update(progress);
    Drawn();
    m_now += 2s;
    m_progress.Update(progress);
    EXPECT_NE(Drawn().find("pass 3 of 3, 100 lines read (27%), 0 duplicates, 50 lines/s, 0:06 "
                           "elapsed, about 0:05 left in this pass"),
              std::string::npos);
}

TEST_F(DrawnProgress, FinishErasesTheLineBeforeTheSummary) {
    m_now += 1s;
    m_progress.Update(Progress(100, 0));
    Drawn();
    m_progress.Finish(Progress(400, 0), "out.acl written");
    // Carriage return and "\033[K" clear the drawn line, so that no tail of a longer one is left
    // behind the summary, which ends in a newline.
    EXPECT_EQ(Drawn(),
              "\r\033[Kvesk: 400 lines read, 400 kept, 0 dropped as duplicates, 3 ignored; "
              "out.acl written in 1.00 s\n");
}

TEST_F(DrawnProgress, ResizedTerminalRedrawsAtOnceToItsNewWidth) {
    m_now += 1s;
    m_progress.Update(Progress(100, 0));
    EXPECT_NE(Drawn().find("left"), std::string::npos);
    m_columns = 30;
    m_now += 1ms;
    m_progress.Update(Progress(100, 0));
    // The new width alone triggers nothing: 1 ms after the last drawing the limit of one per 100
    // ms still holds.
    EXPECT_EQ(Drawn(), "") << "not due yet";
    // raise returns after the handler has run, so the next Update already knows of the resize and
    // draws without waiting. In 30 columns just the 26 of the line count fit.
    std::raise(SIGWINCH);
    m_progress.Update(Progress(100, 0));
    EXPECT_EQ(Drawn(), "\r\033[Kvesk: 100 lines read (27%)");
}

TEST(TerminalProgressDeathTest, InterruptionErasesTheLineBeforeItsMessage) {
    // The statement runs in a child process, whose exit status and stderr are matched; the
    // progress is therefore drawn on stderr. The clock moves by 1 s so that a line is really there
    // to erase. The pattern wants the erasing sequence on the same line as the progress, then the
    // message as the last output.
    EXPECT_EXIT(
        {
            InterruptCleanup::InstallHandlers();
            auto now = std::chrono::steady_clock::time_point{};
            TerminalProgress progress(STDERR_FILENO, [&now] { return now; });
            now += 1s;
            progress.Update(Progress(100, 0));
            std::raise(SIGINT);
        },
        testing::ExitedWithCode(128 + SIGINT), "lines read[^\n]*\r\x1b\\[Kvesk: interrupted\n$");
}

TEST_F(DrawnProgress, EraseOnlyWhenDrawn) {
    // Nothing has been drawn, as the clock has not moved, so neither Erase nor Finish may send the
    // erasing sequence: the output starts with the summary itself.
    m_progress.Erase();
    EXPECT_EQ(Drawn(), "");
    m_progress.Finish(Progress(4, 0), "out.acl written");
    EXPECT_EQ(Drawn().substr(0, 5), "vesk:") << "nothing to erase before the summary";
}

}  // namespace
}  // namespace vesk
