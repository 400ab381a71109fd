#include "engine/run_memory.h"

#include <gtest/gtest.h>

#include "engine/partitioned_decisions.h"
#include "tests/support/named_case.h"

namespace vesk {
namespace {

struct CapCase {
    const char* name;
    std::uint64_t memory;
    MemoryUnit unit;
    std::optional<std::uint64_t> physical;
    std::optional<std::uint64_t> cap;
    std::optional<std::string> problem;
};
using test::PrintTo;

class MemoryCapTest : public testing::TestWithParam<CapCase> {};

TEST_P(MemoryCapTest, IsRefusedBelowTheLeastThatARunNeeds) {
    RunSettings settings;
    settings.memory = GetParam().memory;
    settings.memoryUnit = GetParam().unit;
    EXPECT_EQ(GivenMemoryCap(settings, GetParam().physical), GetParam().cap);
    EXPECT_EQ(MemoryCapProblem(settings, GetParam().physical), GetParam().problem);
}

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr const char* kNeeds = " is too small; a run needs at least 64M";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, MemoryCapTest, testing::Values(
    CapCase{"NotGiven", 0, MemoryUnit::None, kGiB, std::nullopt, std::nullopt},
    CapCase{"LeastIsEnough", 64 << 20, MemoryUnit::Bytes, std::nullopt, 64 << 20, std::nullopt},
    CapCase{"Mebibytes", 16 << 20, MemoryUnit::Bytes, kGiB, 16 << 20,
            std::string("--memory: 16M") + kNeeds},
    CapCase{"BytesAsTheyAre", 1000, MemoryUnit::Bytes, kGiB, 1000,
            std::string("--memory: 1000b") + kNeeds},
    CapCase{"Zero", 0, MemoryUnit::Bytes, kGiB, 0, std::string("--memory: 0b") + kNeeds},
    CapCase{"PercentOfThePhysicalMemory", 5, MemoryUnit::Percent, 1000 * kGiB, 50 * kGiB,
            std::nullopt},
    CapCase{"SmallPercent", 1, MemoryUnit::Percent, 4 * kGiB, 42949672,
            std::string("--memory: 42949672b") + kNeeds},
    CapCase{"PercentOfAnUnknownMemory", 1, MemoryUnit::Percent, std::nullopt, std::nullopt,
            std::nullopt},
    CapCase{"AllOfTheLargestMemory", 100, MemoryUnit::Percent, UINT64_MAX, UINT64_MAX,
            std::nullopt}),
    test::CaseName());
// clang-format on

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(RunMemoryCaps, GivenCapReplacesTheDefaultAndTheAddressSpaceLimitStaysApart) {
    RunSettings settings;
    const ProcessMemoryLimits none;
    EXPECT_EQ(MemoryCapsOfRun(settings, kGiB, std::nullopt, none).Tighter(), std::nullopt);
    EXPECT_EQ(MemoryCapsOfRun(settings, kGiB, 600 * kMiB, none).resident, 600 * kMiB);
    const RunMemoryCaps limited =
        MemoryCapsOfRun(settings, kGiB, 300 * kMiB, {400 * kMiB, 8 * kGiB});
    EXPECT_EQ(limited.resident, 300 * kMiB) << "the default cap takes the limits in already";
    EXPECT_EQ(limited.addressSpace, 300 * kMiB);
    EXPECT_EQ(MemoryCapsOfRun(settings, kGiB, std::nullopt, {std::nullopt, 4 * kMiB}).addressSpace,
              3 * kMiB);
    settings.memory = 50;
    settings.memoryUnit = MemoryUnit::Percent;
    const RunMemoryCaps given = MemoryCapsOfRun(settings, 4 * kGiB, kGiB, {8 * kGiB, 4 * kGiB});
    EXPECT_EQ(given.resident, 2 * kGiB);
    EXPECT_EQ(given.addressSpace, 3 * kGiB);
    EXPECT_EQ(given.Tighter(), 2 * kGiB);
}

TEST(RunMemoryCaps, RunInMemoryFitsByItsBoundForTheDensestLines) {
    const std::uint64_t source = 100 * kMiB;
    const struct {
        RunMemoryCaps caps;
        bool fits;
        HeldMemory held{};
    } cases[] = {
        {{}, true},
        {{8 * kGiB, 8 * kGiB}, true},
        // The source's size twice over is not enough: lists of short lines take over four
        // times as much.
        {{2 * source + 64 * kMiB, {}}, false},
        {{4 * source + 112 * kMiB, {}}, false},
        {{5 * source + 112 * kMiB, {}}, true},
        // Address space counts where it is limited: more than the resident memory.
        {{5 * source + 112 * kMiB, 5 * source + 112 * kMiB}, false},
        {{5 * source + 112 * kMiB, 8 * source}, true},
        // What the run holds before the source (the lists that --remove names) counts too.
        {{5 * source + 112 * kMiB, 8 * source}, false, {kMiB, 0}},
        {{5 * source + 112 * kMiB, 8 * source}, false, {0, 64 * kMiB}},
        {{5 * source + 113 * kMiB, 8 * source}, true, {kMiB, kMiB}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitsInMemory(source, 12, c.caps, c.held), c.fits)
            << c.caps.resident.value_or(0) << " " << c.caps.addressSpace.value_or(0);
    }
}

TEST(PartitionBitsForCap, TwoPartitionsAtLeastAndAtMostTheMost) {
    EXPECT_EQ(PartitionBitsForCap(kGiB, std::nullopt), std::nullopt);
    EXPECT_EQ(PartitionBitsForCap(1 << 20, 256 << 20), 1u);
    EXPECT_EQ(PartitionBitsForCap(UINT64_MAX / 64, 64 << 20), kMostPartitionBits);
}

// What the partitions of a list take while they are decided, as the deciding counts it: a list
// of distinct lines of 14 bytes in partitions that several at once fit under the cap, and one
// of the shortest lines that can be all distinct (4 bytes) in partitions that each fit alone.
TEST(PartitionBitsForCap, PartitionsFitUnderTheCapAsTheyAreDecided) {
    constexpr std::uint64_t kCap = 256 << 20;
    for (const std::uint64_t size : {200ull << 20, 1481ull << 20, 4443ull << 20, 12ull << 30}) {
        const std::optional<unsigned> bits = PartitionBitsForCap(size, kCap);
        ASSERT_TRUE(bits);
        const auto memory = [&](std::uint64_t lineBytes, DuplicatePolicy policy) {
            // A spilled line: its number's step, its form's size and the form.
            const std::uint64_t lines = (size / (lineBytes + 1)) >> *bits;
            return PartitionedDecisions::PartitionMemory(lines, lines * (lineBytes + 2), policy);
        };
        for (const DuplicatePolicy policy :
             {DuplicatePolicy::ReplaceFirst, DuplicatePolicy::ReplaceLast}) {
            EXPECT_LE(4 * memory(14, policy), kCap) << size << " bytes";
            EXPECT_LE(memory(4, policy), kCap) << size << " bytes";
        }
    }
}

}  // namespace
}  // namespace vesk
