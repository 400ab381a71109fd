/*
 * Checks what a registered cleanup does when a signal ends the program. Each case runs in a
 * death-test child, which sets up its registrations and meets the signal, while the parent checks
 * the exit code and stderr. The temporary directory is shared, so the parent can then look at the
 * files the child left behind.
 */
#include "platform/interrupt_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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
        static std::atomic<std::uint64_t> writerEnd{100};
        // The log starts at 100 bytes, which `writerEnd` matches, and `length` is 42, so the
        // handler has to leave the first 42 bytes.
        const InterruptCleanup truncation = InterruptCleanup::CutFile(fd, &length, &writerEnd);
        ::raise(signal);
    };
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(strsignal(signal));
        // SIGINT, for example, is 2 and must give exit code 130.
        EXPECT_EXIT(interrupted(signal), testing::ExitedWithCode(128 + signal),
                    "^vesk: interrupted\n$");
        EXPECT_FALSE(std::filesystem::exists(temporary));
        EXPECT_EQ(std::filesystem::file_size(log), 42u);
        EXPECT_TRUE(std::filesystem::exists(kept)) << "a dropped registration does nothing";
        // The child removed this file, so the next signal needs a new one.
        dir.Write(".list.vesk-abc", "again");
    }
}

TEST(InterruptCleanup, SignalIgnoredAtStartStaysIgnored) {
    test::TempDir dir;
    const std::string temporary = dir.Write(".list.vesk-abc", "x");
    // Code 7 is reached only if `raise` returns; `_exit` runs no destructors, so the file stays as
    // the signal left it.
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

TEST(InterruptCleanup, SignalBeforeAnyRegistrationEndsTheProgramTheSameWay) {
    EXPECT_EXIT(
        {
            InterruptCleanup::InstallHandlers();
            ::kill(::getpid(), SIGUSR1);
            ::pause();
        },
        testing::ExitedWithCode(128 + SIGUSR1), "^vesk: interrupted\n$");
}

// The file size limit is a failing write, which the run reports, not an interruption.
TEST(InterruptCleanup, FileSizeLimitFailsTheWriteInstead) {
    test::TempDir dir;
    const std::string path = dir.File("big");
    const auto writePastTheLimit = [&] {
        const InterruptCleanup removal = InterruptCleanup::RemoveFile(path);
        rlimit limit{};
        // Set in the child only, since an unprivileged process cannot raise its hard limit again.
        limit.rlim_cur = limit.rlim_max = 1000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string bytes(2000, 'x');
        const ssize_t first = ::write(fd, bytes.data(), bytes.size());
        // The first write stops short at 1000 of 2000 bytes. The second starts at the limit, where
        // the kernel also sends SIGXFSZ, and must still return with EFBIG.
        const ssize_t second = ::write(fd, bytes.data(), bytes.size());
        ::_exit(first == 1000 && second == -1 && errno == EFBIG ? 7 : 1);
    };
    EXPECT_EXIT(writePastTheLimit(), testing::ExitedWithCode(7), "^$");
}

}  // namespace
}  // namespace vesk
