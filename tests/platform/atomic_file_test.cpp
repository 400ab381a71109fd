#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

TEST(AtomicFile, TargetChangesOnlyOnCommit) {
    test::TempDir dir;
    const std::string target = dir.Write("out.acl", "old\n");
    {
        AtomicFile file(target);
        file.Write("new\n", 4);
        EXPECT_EQ(test::ReadFile(target), "old\n");
    }
    EXPECT_EQ(test::ReadFile(target), "old\n") << "not committed";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

    AtomicFile file(target);
    file.Write("new\n", 4);
    file.Commit();
    EXPECT_EQ(test::ReadFile(target), "new\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Exits with 0 when making an AtomicFile for `target` fails with EACCES and leaves it as it was.
[[noreturn]] void ExitWithReadOnlyOutcome(const std::string& target) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) {  // root may write anything: be nobody
        std::_Exit(2);
    }
    try {
        AtomicFile file(target);
        file.Write("new\n", 4);
        file.Commit();
    } catch (const FileError& error) {
        std::_Exit(error.code() == std::errc::permission_denied && test::ReadFile(target) == "old\n"
                       ? 0
                       : 3);
    }
    std::_Exit(1);
}

// Writing over a file that may not be written would be refused by a plain open; replacing it
// through the directory must be refused as well.
TEST(AtomicFile, ReadOnlyTargetIsNotReplaced) {
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const std::string target = dir.Write("out.acl", "old\n");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    EXPECT_EXIT(ExitWithReadOnlyOutcome(target), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vesk
