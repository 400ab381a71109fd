#include "ui/terminal_progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

using namespace std::chrono_literals;

RunProgress Progress(std::uint64_t lines, std::uint64_t duplicates) {
    RunProgress progress;
    progress.linesRead = lines;
    progress.bytesRead = lines * 10;
    progress.sourceSize = 4000;
    progress.duplicates = duplicates;
    progress.ignored = 3;
    return progress;
}

TEST(TerminalProgress, TextsNameCountsShareRateDestinationAndTime) {
    EXPECT_EQ(FormatProgress(Progress(200, 7), 0.5),
              "vesk: 200 lines read (55%), 7 duplicates, 400 lines/s");
    RunProgress stream = Progress(3'000'000, 0);
    stream.sourceSize.reset();
    EXPECT_EQ(FormatProgress(stream, 2), "vesk: 3000000 lines read, 0 duplicates, 1.5 M lines/s");
    EXPECT_EQ(FormatSummary(Progress(200, 7), "out.acl written", 1.234),
              "vesk: 200 lines read, 193 kept, 7 dropped as duplicates, 3 ignored; out.acl "
              "written in 1.23 s");
}

// Draws into a pipe under a clock that the test moves.
class DrawnProgress : public testing::Test {
  protected:
    struct Pipe {
        Pipe() { EXPECT_EQ(::pipe2(ends, O_NONBLOCK), 0); }
        ~Pipe() {
            ::close(ends[0]);
            ::close(ends[1]);
        }
        int ends[2] = {-1, -1};
    };

    std::string Drawn() {
        char buffer[4096];
        const ssize_t got = ::read(m_pipe.ends[0], buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    Pipe m_pipe;
    std::chrono::steady_clock::time_point m_now{};
    TerminalProgress m_progress{m_pipe.ends[1], [this] { return m_now; }};
};

TEST_F(DrawnProgress, FirstDrawnAfterHalfASecondThenAtMostTenTimesASecond) {
    m_progress.Update(Progress(1, 0));
    m_now += 499ms;
    m_progress.Update(Progress(2, 0));
    EXPECT_EQ(Drawn(), "") << "a short run shows no progress";
    m_now += 1ms;
    m_progress.Update(Progress(100, 1));
    EXPECT_EQ(Drawn(), "\r\033[Kvesk: 100 lines read (27%), 1 duplicates, 200 lines/s");
    m_now += 99ms;
    m_progress.Update(Progress(150, 1));
    EXPECT_EQ(Drawn(), "");
    m_now += 1ms;
    m_progress.Update(Progress(150, 1));
    EXPECT_NE(Drawn(), "");
}

TEST_F(DrawnProgress, FinishErasesTheLineBeforeTheSummary) {
    m_now += 1s;
    m_progress.Update(Progress(100, 0));
    Drawn();
    m_progress.Finish(Progress(400, 0), "out.acl written");
    EXPECT_EQ(Drawn(),
              "\r\033[Kvesk: 400 lines read, 400 kept, 0 dropped as duplicates, 3 ignored; "
              "out.acl written in 1.00 s\n");
}

TEST_F(DrawnProgress, EraseOnlyWhenDrawn) {
    m_progress.Erase();
    EXPECT_EQ(Drawn(), "");
    m_progress.Finish(Progress(4, 0), "out.acl written");
    EXPECT_EQ(Drawn().substr(0, 5), "vesk:") << "nothing to erase before the summary";
}

}  // namespace
}  // namespace vesk
