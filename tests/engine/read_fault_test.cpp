// Built with -Wl,--wrap=read: reads of one chosen file fail with EIO once a given number of its
// bytes has been read, so that a read error can strike in the middle of a large source.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "engine/run.h"
#include "platform/file_error.h"
#include "tests/engine/run_fixture.h"

extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);

namespace {

std::atomic<bool> g_armed{false};
std::string g_failingPath;           // set before arming
std::atomic<size_t> g_bytesLeft{0};  // bytes that still read fine

bool IsFailingFile(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    return length > 0 && std::string(path, static_cast<size_t>(length)) == g_failingPath;
}

}  // namespace

extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    if (!g_armed || !IsFailingFile(fd)) {
        return __real_read(fd, buffer, count);
    }
    const size_t left = g_bytesLeft;
    if (left == 0) {
        errno = EIO;
        return -1;
    }
    const ssize_t got = __real_read(fd, buffer, std::min(count, left));
    if (got > 0) {
        g_bytesLeft -= static_cast<size_t>(got);
    }
    return got;
}

namespace vesk {
namespace {

class ReadFaultTest : public test::RunTestOverTunings {
  protected:
    ~ReadFaultTest() override { g_armed = false; }

    void FailReadsOf(const std::string& path, size_t afterBytes) {
        char resolved[PATH_MAX];
        ASSERT_NE(::realpath(path.c_str(), resolved), nullptr);
        g_failingPath = resolved;
        g_bytesLeft = afterBytes;
        g_armed = true;
    }
};

// A source large enough to be read ahead on other threads fails half-way: every line read
// before the failure is handled and logged (none in a run in partitions, which reads the source
// first without logging), then the run ends with the source's path, and the old destination
// stays.
TEST_P(ReadFaultTest, ReadErrorInLargeSourceEndsRunAfterTheLinesBeforeIt) {
    constexpr size_t kLine = 16;  // "same line 12345" and its line feed
    constexpr size_t kGoodBytes = size_t{2} << 20;
    std::string content;
    for (size_t written = 0; written < 2 * kGoodBytes; written += kLine) {
        content += "same line 12345\n";
    }
    const std::string source = m_dir.Write("list.acl", content);
    m_dir.Write("out.acl", "old\n");
    m_host.settings.batchMode = true;
    FailReadsOf(source, kGoodBytes);

    try {
        m_host.Run("list.acl", "out.acl", "#");
        FAIL() << "the run went on after the read error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), "list.acl");
        EXPECT_EQ(error.code(), std::error_code(EIO, std::generic_category()));
    }
    g_armed = false;

    EXPECT_EQ(test::ReadFile("out.acl"), "old\n");
    const std::string log = test::ReadFile(test::kRunLogPath);
    size_t duplicates = 0;
    for (size_t at = log.find("Skiping dublicate line "); at != std::string::npos;
         at = log.find("Skiping dublicate line ", at + 1)) {
        ++duplicates;
    }
    if (Tuning().partitionBits) {
        // A run in partitions logs its lines in its last pass only.
        EXPECT_EQ(duplicates, 0u);
        EXPECT_TRUE(log.ends_with("Starting parsing proccess...\n")) << log;
        return;
    }
    EXPECT_EQ(duplicates, kGoodBytes / kLine - 1) << "each line read in full is handled";
    const std::string lastEntry = "Skiping dublicate line " +
                                  std::to_string(kGoodBytes / kLine + 1) +
                                  " : same line 12345 -> same line 12345\n";
    EXPECT_TRUE(log.ends_with(lastEntry)) << log.substr(log.size() - 200);
}

// The failure strikes between the CR and the LF of a line: that line was read to its break and
// is handled like the ones before it, wherever the reading cut the source.
TEST_P(ReadFaultTest, ReadErrorBetweenCrAndLfHandlesTheLineThatEndedAtTheCr) {
    if (Tuning().partitionBits) {
        GTEST_SKIP() << "a run in partitions logs no line before the failure";
    }
    constexpr size_t kLine = 17;  // "same line 12345" and CR LF
    constexpr size_t kGoodBytes = size_t{2} << 20;
    // A first line of 16 bytes puts a CR as the last byte that reads fine.
    std::string content = "first line 1234\n";
    static_assert((kGoodBytes - 16) % kLine == kLine - 1);
    while (content.size() < 2 * kGoodBytes) {
        content += "same line 12345\r\n";
    }
    m_dir.Write("list.acl", content);
    m_host.settings.batchMode = true;
    FailReadsOf("list.acl", kGoodBytes);

    EXPECT_THROW(m_host.Run("list.acl", "out.acl", "#"), FileError);
    g_armed = false;

    const size_t sameLines = (kGoodBytes - 16) / kLine + 1;  // the last one ends at the CR
    const std::string log = test::ReadFile(test::kRunLogPath);
    const std::string lastEntry = "Skiping dublicate line " + std::to_string(sameLines + 2) +
                                  " : same line 12345 -> same line 12345\n";
    EXPECT_TRUE(log.ends_with(lastEntry)) << log.substr(log.size() - 200);
}

using test::PrintTo;
INSTANTIATE_TEST_SUITE_P(Tunings, ReadFaultTest, test::EveryTuning(), test::CaseName());

}  // namespace
}  // namespace vesk
