#include "platform/atomic_file.h"

#include <fcntl.h>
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

// What someone else put in /tmp must not redirect a run of root's: a link is not followed, a
// file or FIFO not written, unless the directory is theirs.
TEST(AtomicFile, StickyDirectoryKeepsTheSystemsRules) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant files of nobody's";
    }
    enum class Kind { Link, File, Fifo };
    struct Case {
        const char* name;
        Kind kind;
        mode_t directoryMode;
        uid_t directoryOwner;
        uid_t entryOwner;
        const char* refusal;  // nullptr when it is written
    };
    constexpr const char* kLinkRefused =
        "refusing to follow a link owned by another user in a sticky directory";
    constexpr const char* kFileRefused =
        "refusing to write a file owned by another user in a sticky directory";
    const Case cases[] = {
        {"nobody's link in root's /tmp", Kind::Link, 01777, 0, kNobody, kLinkRefused},
        {"nobody's file in root's /tmp", Kind::File, 01777, 0, kNobody, kFileRefused},
        {"nobody's FIFO in root's /tmp", Kind::Fifo, 01777, 0, kNobody, kFileRefused},
        {"root's own link", Kind::Link, 01777, 0, 0, nullptr},
        {"a link of the directory's owner", Kind::Link, 01777, kNobody, kNobody, nullptr},
        {"a file of the directory's owner", Kind::File, 01777, kNobody, kNobody, nullptr},
        {"nobody's link where all may write, not sticky", Kind::Link, 0777, 0, kNobody, nullptr},
        {"nobody's link in a sticky directory only its owner writes", Kind::Link, 01755, 0, kNobody,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string secret = dir.Write("secret", "old\n");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        const std::string sticky = dir.File("tmp");
        ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
        ASSERT_EQ(::chown(sticky.c_str(), c.directoryOwner, 0), 0);
        ASSERT_EQ(::chmod(sticky.c_str(), c.directoryMode), 0);
        const std::string target = sticky + "/list.acl";
        int fifoReader = -1;
        switch (c.kind) {
            case Kind::Link:
                ASSERT_EQ(::symlink("../secret", target.c_str()), 0);
                break;
            case Kind::File:
                dir.Write("tmp/list.acl", "old\n");
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
                fifoReader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);  // a write won't wait
                ASSERT_GE(fifoReader, 0);
                break;
        }
        ASSERT_EQ(::lchown(target.c_str(), c.entryOwner, 0), 0);
        try {
            ReplaceWithNew(target);
            EXPECT_EQ(c.refusal, nullptr) << "written";
        } catch (const FileError& error) {
            EXPECT_EQ(error.what(), target + ": " + (c.refusal ? c.refusal : "(written)"));
            EXPECT_EQ(error.code(), std::errc::permission_denied);
        }
        if (fifoReader >= 0) {
            ::close(fifoReader);
        }
        const std::string written = c.kind == Kind::Link ? secret : target;
        if (c.kind != Kind::Fifo) {
            EXPECT_EQ(test::ReadFile(written), c.refusal ? "old\n" : "new\n");
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sticky), {}), 1);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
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
