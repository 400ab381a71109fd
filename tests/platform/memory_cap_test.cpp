/*
 * Checks that the default memory cap is three quarters of the tightest limit in force, be it
 * available memory, a control group limit or a process limit. The functions under test take a
 * reader that maps a path to its optional content, so the table cases serve the proc and sys files
 * from a map and need no particular machine. Physical memory is tested through the same kind of
 * reader. The last test alone asks the real system, and so checks only how the two figures relate.
 */
#include "platform/memory_cap.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/named_case.h"

namespace vesk {
namespace {

constexpr const char* kMemInfo =
    "MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    8000000 kB\n";
// The shift turns the kB figure of MemAvailable into bytes: 8000000 << 10 is 8192000000, so a case
// bound by available memory alone expects 6144000000. MemFree is smaller, so a cap taken from it
// would fail those cases.
constexpr std::uint64_t kAvailable = std::uint64_t{8000000} << 10;
constexpr const char* kUnifiedMounts =
    "25 1 0:22 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// The memory controller has its own version 1 mount here, so its limit files are looked up below
// /sys/fs/cgroup/memory and not below the unified mount.
constexpr const char* kHybridMounts =
    "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "38 36 0:34 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";

struct CapCase {
    const char* name;
    std::map<std::string, std::string> files;
    // The address space limit comes first and the data limit second; nullopt or an omitted value
    // means unlimited. With 400 MiB and 200 MiB the smaller counts, which gives 150 MiB.
    ProcessMemoryLimits limits;
    // In bytes, or nullopt when no source yields a limit. A group limit of 536870912 gives
    // 536870912 / 4 * 3 = 402653184, even if it is set on an ancestor.
    std::optional<std::uint64_t> cap;
};
using test::PrintTo;

class DefaultMemoryCapTest : public testing::TestWithParam<CapCase> {};

TEST_P(DefaultMemoryCapTest, TakesThreeQuartersOfTheSmallestLimit) {
    const auto& files = GetParam().files;
    // A path that is not in the map reads as nullopt, just as an unreadable file does, so a case
    // lists only the files that matter to it.
    const auto read = [&](const std::string& path) -> std::optional<std::string> {
        const auto found = files.find(path);
        return found == files.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(DefaultMemoryCap(read, GetParam().limits), GetParam().cap);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Limits, DefaultMemoryCapTest, testing::Values(
    CapCase{"AvailableMemoryAlone", {{"/proc/meminfo", kMemInfo}}, {}, kAvailable / 4 * 3},
    CapCase{"Version2MaxAndHighOfTheGroupAndItsAncestors",
            {{"/proc/meminfo", kMemInfo},
             {"/proc/self/cgroup", "0::/app.slice/run\n"},
             {"/proc/self/mountinfo", kUnifiedMounts},
             {"/sys/fs/cgroup/app.slice/run/memory.max", "max\n"},
             {"/sys/fs/cgroup/app.slice/run/memory.high", "1073741824\n"},
             {"/sys/fs/cgroup/app.slice/memory.max", "536870912\n"},
             {"/sys/fs/cgroup/memory.max", "max\n"}},
            {}, 402653184},
    CapCase{"Version2UnlimitedLeavesTheAvailableMemory",
            {{"/proc/meminfo", kMemInfo},
             {"/proc/self/cgroup", "0::/\n"},
             {"/proc/self/mountinfo", kUnifiedMounts},
             {"/sys/fs/cgroup/memory.max", "max\n"},
             {"/sys/fs/cgroup/memory.high", "max\n"}},
            {}, kAvailable / 4 * 3},
    CapCase{"Version1LimitOfTheMemoryHierarchy",
            {{"/proc/meminfo", kMemInfo},
             {"/proc/self/cgroup", "5:memory:/job\n4:cpu,cpuacct:/\n0::/\n"},
             {"/proc/self/mountinfo", kHybridMounts},
             {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "268435456\n"},
             {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
            {}, 201326592},
    CapCase{"AddressSpaceLimit", {{"/proc/meminfo", kMemInfo}}, {400 << 20, std::nullopt},
            300 << 20},
    CapCase{"DataLimitBelowTheAddressSpaceLimit", {{"/proc/meminfo", kMemInfo}},
            {400 << 20, 200 << 20}, 150 << 20},
    CapCase{"CgroupWithoutMemInfo",
            {{"/proc/self/cgroup", "0::/x\n"},
             {"/proc/self/mountinfo", kUnifiedMounts},
             {"/sys/fs/cgroup/x/memory.max", "1000\n"}},
            {}, 750},
    CapCase{"MalformedFilesSetNoLimit",
            {{"/proc/meminfo", "MemAvailable: lots\nMemAvailableX: 10 kB\n"},
             {"/proc/self/cgroup", "0::/x\n"},
             {"/proc/self/mountinfo", kUnifiedMounts},
             {"/sys/fs/cgroup/x/memory.max", "-5\n"}},
            {}, std::nullopt},
    CapCase{"NothingKnown", {}, {}, std::nullopt}),
    test::CaseName());
// clang-format on

TEST(PhysicalMemory, IsTheTotalOfMemInfo) {
    const auto read = [](const std::string& path) -> std::optional<std::string> {
        return path == "/proc/meminfo" ? std::optional<std::string>(kMemInfo) : std::nullopt;
    };
    EXPECT_EQ(PhysicalMemory(read), std::uint64_t{16384000} << 10);
    EXPECT_EQ(PhysicalMemory([](const std::string&) { return std::optional<std::string>(); }),
              std::nullopt);
}

// Available memory is part of the total and the cap is at most three quarters of it, hence the
// strict comparison. Both values must be asserted first because they are dereferenced.
TEST(PhysicalMemory, OfThisMachineIsKnownAndAboveTheDefaultCap) {
    const std::optional<std::uint64_t> physical = PhysicalMemoryOfThisMachine();
    const std::optional<std::uint64_t> cap = DefaultMemoryCapOfThisProcess();
    ASSERT_TRUE(physical && cap);
    EXPECT_LT(*cap, *physical);
}

}  // namespace
}  // namespace vesk
