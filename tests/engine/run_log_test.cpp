/*
 * Tests the run log through its files on disk: how a log is named, what an entry looks like, and
 * what happens on reopening, on failure and after a killed run. The fixture gives the log a clock
 * that reads a plain number, so a test moves time by changing that number before the next open.
 * Opening takes the stamp that names the file and starts its entries; writing appends; the
 * fixture's reader closes the log before it compares the bytes. A test that goes on writing after
 * such a read must therefore open the log again first.
 */
#include "engine/run_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

constexpr std::int64_t k0905 = 1709791500;  // 2024-03-07 09:05:00 in the zone XYZ-3

// Each test runs in a fresh current directory with "logs/", three hours east of UTC.
class RunLogTest : public testing::Test {
  protected:
    // The member initializer changes directory before the body runs, so "logs" is made inside the
    // temporary directory. The POSIX zone sign is inverted: XYZ-3 is UTC+3, which turns 06:05 UTC
    // into 09:05.
    RunLogTest() : m_inside(m_dir.Path()) {
        ::setenv("TZ", "XYZ-3", 1);
        ::tzset();
        ::mkdir("logs", 0700);
    }

    // The file of the log of `stamp`, once the log is closed.
    std::string Log(const std::string& stamp) {
        m_log.Close();
        return test::ReadFile("logs/" + stamp + ".log");
    }

    std::int64_t m_now = k0905;
    test::TempDir m_dir;
    // The clock reads m_now at each call rather than a copy, so later changes to m_now reach the
    // log.
    CRunLog m_log{[this] { return m_now; }};

  private:
    // Must stay declared after m_dir, whose path its initializer uses.
    test::ScopedChdir m_inside;
};

// How many of this process's descriptors are open on `path`.
int DescriptorsOn(const std::string& path) {
    // The links in /proc/self/fd hold absolute paths, so the relative path is resolved first; a
    // missing file throws here.
    const auto target = std::filesystem::canonical(path);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        // A link that cannot be read gives an empty path, which never equals the target and adds
        // 0.
        count += std::filesystem::read_symlink(entry.path(), ignored) == target;
    }
    return count;
}

TEST_F(RunLogTest, NamedAfterStartMinuteAndEveryEntryCarriesIt) {
    EXPECT_EQ(CRunLog::MakeTimeStamp(k0905), "03-07-2024 09-05");
    m_log.OpenRunLog();
    EXPECT_EQ(m_log.TimeStamp(), "03-07-2024 09-05");
    EXPECT_EQ(m_log.StartTime(), k0905);
    m_log.WriteLog("first");
    m_now += 120;  // 09:07
    m_log.WriteLog("second");
    EXPECT_EQ(Log("03-07-2024 09-05"), "03-07-2024 09-05 first\n03-07-2024 09-05 second\n");
}

TEST_F(RunLogTest, EntryIsStampBlankMessageLineFeed) {
    m_log.OpenRunLog();
    m_log.WriteLog("");
    m_log.WriteLog("settings:\nsource file:\t\tx");
    m_log.WriteLog("100% %i %s");
    EXPECT_EQ(Log("03-07-2024 09-05"),
              "03-07-2024 09-05 \n"
              "03-07-2024 09-05 settings:\nsource file:\t\tx\n"
              "03-07-2024 09-05 100% %i %s\n");
}

TEST_F(RunLogTest, ExistingFileKeepsContentAndEntriesFollow) {
    // The old content has no line feed, so the new entry continues its line: nothing is inserted
    // between them.
    m_dir.Write("logs/03-07-2024 09-05.log", "from an earlier start");
    m_log.OpenRunLog();
    m_log.WriteLog("next");
    EXPECT_EQ(Log("03-07-2024 09-05"), "from an earlier start03-07-2024 09-05 next\n");
}

TEST_F(RunLogTest, SecondRunClosesEarlierLogAndSharesTheMinutesFile) {
    m_log.OpenRunLog();
    m_log.WriteLog("run 1");
    // 09:05:30 is still the same minute, so the second open yields the same file name.
    m_now += 30;
    m_log.OpenRunLog();
    m_log.WriteLog("run 2");
    EXPECT_EQ(DescriptorsOn("logs/03-07-2024 09-05.log"), 1);
    EXPECT_EQ(Log("03-07-2024 09-05"), "03-07-2024 09-05 run 1\n03-07-2024 09-05 run 2\n");

    m_now += 60;
    m_log.OpenRunLog();
    m_log.WriteLog("run 3");
    EXPECT_EQ(Log("03-07-2024 09-06"), "03-07-2024 09-06 run 3\n");
    EXPECT_EQ(DescriptorsOn("logs/03-07-2024 09-05.log"), 0);
    // Log() has already closed this file, so this also covers closing twice.
    m_log.Close();
    EXPECT_EQ(DescriptorsOn("logs/03-07-2024 09-06.log"), 0);
}

// Only a missing "logs/" gets the note of what to do; every other reason stays as it is.
TEST_F(RunLogTest, WithoutLogsDirectoryTheFirstEntryFailsAndSaysWhatToDo) {
    const struct {
        const char* what;
        const char* make;  // what "logs" is
        std::errc reason;
        const char* message;
    } cases[] = {
        {"no logs/", nullptr, std::errc::no_such_file_or_directory,
         "logs/03-07-2024 09-05.log: No such file or directory (create the directory logs/ "
         "here: vesk writes its run log there)"},
        {"logs is a file", "file", std::errc::not_a_directory,
         "logs/03-07-2024 09-05.log: Not a directory"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        std::filesystem::remove_all("logs");
        if (testCase.make != nullptr) {
            m_dir.Write("logs", testCase.make);
        }
        m_log.OpenRunLog();  // reports nothing
        try {
            m_log.WriteLog("settings");
            FAIL() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.Path(), "logs/03-07-2024 09-05.log");
            EXPECT_EQ(error.code(), testCase.reason);
            EXPECT_STREQ(error.what(), testCase.message);
        }
        // Neither opening nor writing may create the directory: it is still absent in the first
        // case, and the plain file remains in the second.
        EXPECT_EQ(std::filesystem::exists("logs"), testCase.make != nullptr);
    }
}

// A run killed while it wrote the log of 09:05 leaves room and an unfinished entry; the next
// run, at 09:07, writes another log, and the one of 09:05 is whole again.
TEST_F(RunLogTest, NextRunMakesAKilledRunsLogOfAnEarlierMinuteWhole) {
    const std::string earlier = "03-07-2024 09-05 settings\n03-07-2024 09-05 Skiping 3\n";
    // The block runs in a child process, so this process's m_log stays unopened while the files
    // are shared. SIGKILL skips destructors, leaving the log unclosed. The unfinished entry goes
    // at offset 53, right behind the two whole entries of 26 and 27 bytes.
    EXPECT_EXIT(
        {
            m_log.OpenRunLog();
            m_log.WriteLog("settings");
            m_log.WriteLog("Skiping 3");
            const int fd = ::open("logs/03-07-2024 09-05.log", O_WRONLY);
            const std::string unfinished = "03-07-2024 09-05 Skip";
            ::pwrite(fd, unfinished.data(), unfinished.size(), static_cast<off_t>(earlier.size()));
            ::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    ASSERT_NE(test::ReadFile("logs/03-07-2024 09-05.log"), earlier);
    m_now += 120;
    m_log.OpenRunLog();
    // Checked before the first write, because opening alone has to restore the earlier file.
    EXPECT_EQ(test::ReadFile("logs/03-07-2024 09-05.log"), earlier);
    m_log.WriteLog("next");
    EXPECT_EQ(Log("03-07-2024 09-07"), "03-07-2024 09-07 next\n");
}

TEST_F(RunLogTest, EmptyStampNamesLogDotLog) {
    // The year of this time does not fit the calendar fields, so no stamp can be made; the entry
    // then starts with its separating blank.
    m_now = std::numeric_limits<std::int64_t>::max();
    m_log.OpenRunLog();
    EXPECT_EQ(m_log.TimeStamp(), "");
    m_log.WriteLog("entry");
    EXPECT_EQ(Log(""), " entry\n");
}

TEST_F(RunLogTest, DefaultClockIsTheSystemsTime) {
    const std::int64_t before = std::time(nullptr);
    CRunLog log;
    log.OpenRunLog();
    EXPECT_GE(log.StartTime(), before);
    EXPECT_LE(log.StartTime(), std::time(nullptr));
    EXPECT_EQ(log.TimeStamp(), CRunLog::MakeTimeStamp(log.StartTime()));
}

}  // namespace
}  // namespace vesk
