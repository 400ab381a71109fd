/*
 * Checks how many cores the process may use under a CPU quota of control groups, version 1 or 2.
 * The table cases feed CoresOfCpuQuota from a map of file contents and cover the path from group
 * and mount table to quota file. The last test is run against the kernel: it makes a real group
 * with a quota, moves a forked child into it and reads the child's count from its exit status.
 * Where the system has one core or allows no such group, that test is skipped.
 */
#include "platform/usable_cores.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/support/named_case.h"

namespace vesk {
namespace {

// Mount tables as the system writes them: a version 2 hierarchy alone, and the version 1
// controllers beside an empty version 2 hierarchy.
constexpr const char* kUnifiedMounts =
    "25 1 0:22 / /sys/fs/cgroup rw,nosuid,nodev,noexec - cgroup2 cgroup2 rw,nsdelegate\n";
// The cpu and cpuacct controllers share one mount whose directory name contains the comma, so the
// quota files of the version 1 cases lie below "cpu,cpuacct".
constexpr const char* kHybridMounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:5 - cgroup cgroup rw,cpu,cpuacct\n"
    "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// One table row; `name` becomes the test's name through CaseName, so it must be unique and made of
// letters, digits and underscores.
struct QuotaCase {
    const char* name;
    std::map<std::string, std::string> files;
    // The quota divided by its period, rounded up, or nullopt when no quota applies. 150000 of
    // 100000 is 1.5 and gives 2, while 40000 of 100000 gives 1, so a quota never yields zero
    // cores.
    std::optional<unsigned> cores;
};
using test::PrintTo;

class CoresOfCpuQuotaTest : public testing::TestWithParam<QuotaCase> {};

TEST_P(CoresOfCpuQuotaTest, TakesTheTightestQuotaRoundedUp) {
    const auto& files = GetParam().files;
    // A file absent from the map reads as nullopt, which is how the cases express a missing
    // controller or an unreadable file.
    const auto read = [&](const std::string& path) -> std::optional<std::string> {
        const auto found = files.find(path);
        return found == files.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(CoresOfCpuQuota(read), GetParam().cores);
}

// A group's path is taken relative to the root of its mount: when the mount shows /docker/abc and
// the process is in /docker/abc, cpu.max lies at the mount point itself. The sequence \040 in a
// mount table is an octal escape for a blank. With both versions present, 800000 / 100000 = 8 and
// 500000 / 100000 = 5 give 5. A quota without its period, a cpu.max with a single number and a
// quota of 0 each count as no limit.
INSTANTIATE_TEST_SUITE_P(
    Groups, CoresOfCpuQuotaTest,
    testing::Values(
        QuotaCase{"Version2OneAndAHalfCores",
                  {{"/proc/self/cgroup", "0::/app.slice/run\n"},
                   {"/proc/self/mountinfo", kUnifiedMounts},
                   {"/sys/fs/cgroup/app.slice/run/cpu.max", "150000 100000\n"}},
                  2},
        QuotaCase{"Version2NoQuota",
                  {{"/proc/self/cgroup", "0::/app.slice/run\n"},
                   {"/proc/self/mountinfo", kUnifiedMounts},
                   {"/sys/fs/cgroup/app.slice/run/cpu.max", "max 100000\n"}},
                  std::nullopt},
        QuotaCase{"Version2AncestorIsTighter",
                  {{"/proc/self/cgroup", "0::/app.slice/run\n"},
                   {"/proc/self/mountinfo", kUnifiedMounts},
                   {"/sys/fs/cgroup/app.slice/run/cpu.max", "max 100000\n"},
                   {"/sys/fs/cgroup/app.slice/cpu.max", "40000 100000\n"}},
                  1},
        QuotaCase{"Version2InANamespaceAtTheRoot",
                  {{"/proc/self/cgroup", "0::/\n"},
                   {"/proc/self/mountinfo", kUnifiedMounts},
                   {"/sys/fs/cgroup/cpu.max", "300000 100000\n"}},
                  3},
        QuotaCase{"Version2MountShowsTheContainersGroup",
                  {{"/proc/self/cgroup", "0::/docker/abc\n"},
                   {"/proc/self/mountinfo",
                    "25 1 0:22 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
                   {"/sys/fs/cgroup/cpu.max", "200000 50000\n"}},
                  4},
        QuotaCase{"Version2MountPointWithABlank",
                  {{"/proc/self/cgroup", "0::/run\n"},
                   {"/proc/self/mountinfo", "25 1 0:22 / /my\\040groups rw - cgroup2 none rw\n"},
                   {"/my groups/run/cpu.max", "100000 100000\n"}},
                  1},
        QuotaCase{"Version1Quota",
                  {{"/proc/self/cgroup", "4:cpu,cpuacct:/batch\n3:cpuset:/\n0::/\n"},
                   {"/proc/self/mountinfo", kHybridMounts},
                   {"/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_quota_us", "250000\n"},
                   {"/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"}},
                  3},
        QuotaCase{"Version1Unlimited",
                  {{"/proc/self/cgroup", "4:cpu,cpuacct:/\n0::/\n"},
                   {"/proc/self/mountinfo", kHybridMounts},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
                  std::nullopt},
        QuotaCase{"BothVersionsTheTighterCounts",
                  {{"/proc/self/cgroup", "4:cpu,cpuacct:/\n0::/x\n"},
                   {"/proc/self/mountinfo", kHybridMounts},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "800000\n"},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
                   {"/sys/fs/cgroup/unified/x/cpu.max", "500000 100000\n"}},
                  5},
        QuotaCase{"UnreadableOrMalformedFilesSetNoLimit",
                  {{"/proc/self/cgroup", "4:cpu,cpuacct:/a\n0::/b\n"},
                   {"/proc/self/mountinfo", kHybridMounts},
                   {"/sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "50000\n"},
                   {"/sys/fs/cgroup/unified/b/cpu.max", "100000\n"},
                   {"/sys/fs/cgroup/unified/cpu.max", "0 100000\n"}},
                  std::nullopt},
        QuotaCase{"NoControlGroups", {{"/proc/self/mountinfo", kUnifiedMounts}}, std::nullopt}),
    test::CaseName());

// A child of this process's own version 1 cpu group, with a quota of `cores`; removed when the
// test ends. Empty when the system does not let the test make one.
class QuotaGroup {
  public:
    // Finds the process's own cpu group, makes a child group below it and sets period and quota.
    // If a step fails, Path() is empty and the caller has to skip.
    explicit QuotaGroup(unsigned cores) {
        std::ifstream groups("/proc/self/cgroup");
        std::string line;
        std::string own;
        while (std::getline(groups, line)) {
            // The controller list may be "cpu,cpuacct" or plain "cpu". The leading colon and the
            // character after the name keep "cpuset" and "cpuacct" from matching.
            const auto at = line.find(":cpu,");
            const auto alone = line.find(":cpu:");
            if (at != std::string::npos || alone != std::string::npos) {
                // The path starts after the second colon: "4:cpu,cpuacct:/batch" gives "/batch".
                own = line.substr(line.find(':', line.find(':') + 1) + 1);
            }
        }
        // The controller may be mounted under either name. The root group adds nothing to the
        // path, which avoids a double slash, and the process id keeps concurrent test runs apart.
        for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
            const std::string path = std::string(mount) + (own == "/" ? "" : own) + "/vesk-test-" +
                                     std::to_string(::getpid());
            // `own` stays empty when there is no version 1 cpu group, and then no directory is
            // made.
            if (!own.empty() && ::mkdir(path.c_str(), 0755) == 0) {
                m_path = path;
                break;
            }
        }
        // The kernel's refusal shows only when the buffered number is really written, so the
        // stream is flushed before its state is tested.
        if (!m_path.empty() && !(std::ofstream(m_path + "/cpu.cfs_period_us") << 100000).flush()) {
            m_path.clear();
        }
        // Half a core less than `cores`, so that rounding up is tested too: 1 gives 50000 of
        // 100000, which must count as one core. `cores` must be at least 1, as the unsigned
        // subtraction would wrap at 0.
        if (!m_path.empty() &&
            !(std::ofstream(m_path + "/cpu.cfs_quota_us") << cores * 100000 - 50000).flush()) {
            m_path.clear();
        }
    }
    // The kernel removes a group only when no process is left in it, so the child must have been
    // waited for before this runs.
    ~QuotaGroup() {
        if (!m_path.empty()) {
            ::rmdir(m_path.c_str());
        }
    }
    // A copy would remove the same group a second time.
    QuotaGroup(const QuotaGroup&) = delete;
    QuotaGroup& operator=(const QuotaGroup&) = delete;

    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// The count of a process that runs in the group, told by its exit status.
TEST(UsableCores, FollowsTheQuotaOfTheProcesssGroup) {
    const unsigned before = UsableCores();
    ASSERT_GE(before, 1u);
    if (before < 2) {
        GTEST_SKIP() << "one core: no quota can make it fewer";
    }
    const QuotaGroup group(1);
    if (group.Path().empty()) {
        GTEST_SKIP() << "no version 1 cpu group may be made here";
    }
    // Only the child joins the group, so the quota does not slow the test program or change its
    // own count.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child moves itself by writing its process id, then counts its cores. The count is
        // capped at 100 because an exit status holds 8 bits and 255 is taken for a failed move.
        const bool moved =
            (std::ofstream(group.Path() + "/cgroup.procs") << ::getpid()).flush().good();
        ::_exit(moved ? static_cast<int>(std::min(UsableCores(), 100u)) : 255);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 255) << "the process could not join the group";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a quota of half a core less than one";
    EXPECT_EQ(UsableCores(), before) << "this process is not in the group";
}

}  // namespace
}  // namespace vesk
