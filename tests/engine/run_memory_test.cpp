#include "engine/run_memory.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vesk
