/*
 * Checks where temporary files go and how a spill file stores, returns and fails to store bytes.
 * Writes pass through a buffer, so the tests flush before they read back or conclude that the disk
 * had room. Errors must name the directory, since the file itself has no name left. The full disk
 * is produced in a forked child, which reports its result through its exit status.
 */
#include "platform/spill_file.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_error.h"
#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

TEST(TemporaryDirectory, OptionThenVariableThenTmp) {
    EXPECT_EQ(TemporaryDirectory("spill", "/var/tmp"), "spill");
    EXPECT_EQ(TemporaryDirectory("", "/var/tmp"), "/var/tmp");
    EXPECT_EQ(TemporaryDirectory("", ""), "/tmp");
    EXPECT_EQ(TemporaryDirectory("", nullptr), "/tmp");
}

TEST(SpillFile, ReadsBackWhatWasWrittenAcrossTheBufferAndLeavesNoName) {
    const test::TempDir dir;
    // With a buffer of 7 bytes, "abc" fits, "defgh" goes past its end, and the piece of 16 is
    // larger than the whole buffer.
    SpillFile spill(dir.Path(), 7);
    std::string written;
    for (const std::string piece : {"abc", "defgh", "", "0123456789abcdef", "x"}) {
        spill.Write(piece);
        written += piece;
    }
    EXPECT_EQ(spill.Size(), written.size());
    spill.Flush();
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "unlinked as soon as it was made";

    // The 5 spare bytes show that a read past the end returns only the 25 bytes that exist.
    std::string back(written.size() + 5, '\0');
    EXPECT_EQ(spill.ReadAt(0, back), written.size());
    EXPECT_EQ(back.substr(0, written.size()), written);
    // Offset 6 lies inside the second piece, so these four bytes, "gh01", span two writes.
    std::string middle(4, '\0');
    EXPECT_EQ(spill.ReadAt(6, middle), 4u);
    EXPECT_EQ(middle, written.substr(6, 4));
}

TEST(SpillFile, FailuresNameTheDirectory) {
    const test::TempDir dir;
    const std::string missing = dir.File("missing");
    try {
        SpillFile spill(missing);
        FAIL() << "made a file in a missing directory";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()), missing + ": No such file or directory");
    }
}

// A full disk, on a tiny file system mounted in a mount namespace of the test's own child.
TEST(SpillFile, FullDiskIsNamedAfterTheDirectory) {
    const test::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Private propagation keeps the tmpfs mount out of the parent's namespace. Status 99 means
        // that the system refused one of these steps, and the parent then skips. The child leaves
        // by _exit throughout, so it neither runs the destructor of `dir` nor goes on with the
        // test program.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            ::_exit(99);
        }
        try {
            SpillFile spill(dir.Path());
            // 64 blocks of 4096 bytes make 256 KiB, four times what the file system holds, so a
            // write or at the latest the flush must fail.
            for (int i = 0; i < 64; ++i) {
                spill.Write(std::string(4096, 'x'));
            }
            spill.Flush();
        } catch (const FileError& error) {
            ::_exit(std::string(error.what()) == dir.Path() + ": No space left on device" ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vesk
