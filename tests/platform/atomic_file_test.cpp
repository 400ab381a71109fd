#include "platform/atomic_file.h"

#include <grp.h>
#include <limits.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

void ReplaceWithNew(const std::string& target) {
    AtomicFile file(target);
    file.Write("new\n", 4);
    file.Commit();
}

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

// The temporary file's name adds to the target's; a target whose name is as long as the system
// allows is replaced all the same.
TEST(AtomicFile, TargetsWithTheLongestNamesAreReplaced) {
    for (const std::size_t length : {std::size_t{242}, std::size_t{243}, std::size_t{NAME_MAX}}) {
        test::TempDir dir;
        const std::string target = dir.Write(std::string(length, 'n'), "old\n");
        ReplaceWithNew(target);
        EXPECT_EQ(test::ReadFile(target), "new\n") << length;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << length;
    }
}

// Exits with 0 when making an AtomicFile for `target` fails with EACCES and leaves it as it was.
[[noreturn]] void ExitWithReadOnlyOutcome(const std::string& target) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) {  // root may write anything: be nobody
        std::_Exit(2);
    }
    try {
        ReplaceWithNew(target);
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

// A link to /proc/self/fd/N stands for whatever the descriptor is; only the system can follow
// it. A pipe cannot be replaced: it gets the bytes in order, and no file is made beside it.
TEST(AtomicFile, LinkToAPipeIsWrittenInPlace) {
    test::TempDir dir;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string link = dir.File("out.acl");
    ASSERT_EQ(::symlink(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), link.c_str()), 0);
    {
        AtomicFile file(link);
        EXPECT_FALSE(file.ReplacesTarget());
        file.Write("a\n", 2);
        file.WriteUnbuffered("b\n", 2);
        file.Write("c\n", 2);
        file.Commit();
    }
    ::close(ends[1]);
    char buffer[16];
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(::read(ends[0], buffer, sizeof buffer))),
              "a\nb\nc\n");
    ::close(ends[0]);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

struct Ownership {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

Ownership OwnershipOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

std::ostream& operator<<(std::ostream& out, const Ownership& ownership) {
    return out << ownership.owner << ":" << ownership.group << " " << std::oct << ownership.mode
               << std::dec;
}

bool operator==(const Ownership& a, const Ownership& b) {
    return a.owner == b.owner && a.group == b.group && a.mode == b.mode;
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr gid_t kAdm = 4;
constexpr gid_t kUsers = 100;
constexpr uid_t kSomeUser = 1234;

// A service that reads the list through its owner or group must keep its access.
TEST(AtomicFile, ReplacementKeepsOwnerGroupAndMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files to others";
    }
    test::TempDir dir;
    const std::string target = dir.File("out.acl");
    for (const Ownership old : {Ownership{kNobody, kNoGroup, 0644}, Ownership{0, kAdm, 0640},
                                Ownership{kNobody, kAdm, 06750}}) {
        dir.Write("out.acl", "old\n");
        ASSERT_EQ(::chown(target.c_str(), old.owner, old.group), 0);
        ASSERT_EQ(::chmod(target.c_str(), old.mode), 0);
        ReplaceWithNew(target);
        EXPECT_EQ(OwnershipOf(target), old) << "set-id bits survive the change of owner";
        EXPECT_EQ(test::ReadFile(target), "new\n");
    }
}

// Replaces `target` in a child process that has become someone else with `become`, and exits
// with 0 when the replacement succeeded.
[[noreturn]] void ExitAfterReplacingAs(const std::function<bool()>& become,
                                       const std::string& target) {
    if (!become()) {
        std::_Exit(2);
    }
    try {
        ReplaceWithNew(target);
    } catch (const FileError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::_Exit(1);
    }
    std::_Exit(0);
}

bool BecomeNobodyInUsers() {
    const gid_t groups[] = {kUsers};
    return ::setgroups(1, groups) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0;
}

// Root of a user namespace that maps only root: other owners are out of its reach.
bool BecomeRootOfOwnUserNamespace() {
    if (::unshare(CLONE_NEWUSER) != 0) {
        return false;
    }
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 0 1";
    std::ofstream("/proc/self/gid_map") << "0 0 1";
    return ::geteuid() == 0;
}

// Where the process may not give the old owner, it gives what it may and goes on.
TEST(AtomicFile, OwnerThatMayNotBeGivenIsLeftAndTheModeKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make the files and become someone else";
    }
    struct Case {
        const char* who;
        bool (*become)();
        Ownership old;
        Ownership replaced;
    };
    const Case cases[] = {
        {"nobody, not of the group",
         BecomeNobodyInUsers,
         {kSomeUser, kSomeUser, 0666},
         {kNobody, kNoGroup, 0666}},
        {"nobody, of the group",
         BecomeNobodyInUsers,
         {kSomeUser, kUsers, 0664},
         {kNobody, kUsers, 0664}},
        {"root of a namespace",
         BecomeRootOfOwnUserNamespace,
         {kSomeUser, kSomeUser, 0646},
         {0, 0, 0646}},
    };
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const std::string target = dir.File("out.acl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        dir.Write("out.acl", "old\n");
        ASSERT_EQ(::chown(target.c_str(), c.old.owner, c.old.group), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.old.mode), 0);
        EXPECT_EXIT(ExitAfterReplacingAs(c.become, target), testing::ExitedWithCode(0), "");
        EXPECT_EQ(OwnershipOf(target), c.replaced);
        EXPECT_EQ(test::ReadFile(target), "new\n");
    }
}

}  // namespace
}  // namespace vesk
