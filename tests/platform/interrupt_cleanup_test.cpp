#include "platform/interrupt_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

TEST(InterruptCleanup, SignalRemovesFilesTruncatesMappedOnesAndExitsWith128PlusSignal) {
    test::TempDir dir;
    const std::string temporary = dir.Write(".list.vesk-abc", "half a destination");
    const std::string log = dir.Write("log", std::string(100, 'x'));
    const std::string kept = dir.Write("kept", "stays");
    const auto interrupted = [&](int signal) {
        const InterruptCleanup removal = InterruptCleanup::RemoveFile(temporary);
        InterruptCleanup dropped = InterruptCleanup::RemoveFile(kept);
        dropped.Release();
        const int fd = ::open(log.c_str(), O_RDWR);
        static std::atomic<std::uint64_t> length{42};
        const InterruptCleanup truncation = InterruptCleanup::TruncateFile(fd, &length);
        ::raise(signal);
    };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(interrupted(signal), testing::ExitedWithCode(128 + signal),
                    "^vesk: interrupted\n$");
        EXPECT_FALSE(std::filesystem::exists(temporary));
        EXPECT_EQ(std::filesystem::file_size(log), 42u);
        EXPECT_TRUE(std::filesystem::exists(kept)) << "a dropped registration does nothing";
        dir.Write(".list.vesk-abc", "again");
    }
}

TEST(InterruptCleanup, SignalIgnoredAtStartStaysIgnored) {
    test::TempDir dir;
    const std::string temporary = dir.Write(".list.vesk-abc", "x");
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            const InterruptCleanup removal = InterruptCleanup::RemoveFile(temporary);
            ::raise(SIGHUP);
            ::_exit(7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_TRUE(std::filesystem::exists(temporary));
}

}  // namespace
}  // namespace vesk
