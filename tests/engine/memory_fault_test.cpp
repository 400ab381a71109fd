// Runs whose filter rules grow lines without bound, under a limit of the address space, so that
// making a comparison form exhausts memory: on the run's own thread for a source decided in
// step, on a form worker's for one read ahead. Either way the run must end with std::bad_alloc.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <tuple>

#include "engine/run.h"
#include "tests/engine/run_fixture.h"

namespace vesk {
namespace {

// The address space may grow by `bytes` only while it lives.
class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_AS, &m_previous);
        const rlimit limit{CurrentSize() + bytes, m_previous.rlim_max};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &m_previous); }

  private:
    static rlim_t CurrentSize() {
        const std::string status = test::ReadFile("/proc/self/status");
        const std::size_t at = status.find("VmSize:");
        return std::stoull(status.substr(at + 7)) * 1024;
    }
    rlimit m_previous{};
};

// A source size, and a tuning to run it with.
class MemoryFaultTest : public test::RunTest,
                        public testing::WithParamInterface<std::tuple<int, test::NamedTuning>> {
  protected:
    MemoryFaultTest() { m_host.tuning = std::get<1>(GetParam()).tuning; }

    static int SourceSize() { return std::get<0>(GetParam()); }
    // A run in memory and in step; a partitioned run logs nothing before its last pass.
    static bool InStep() {
        const RunTuning& tuning = std::get<1>(GetParam()).tuning;
        return static_cast<std::uint64_t>(SourceSize()) < tuning.parallelFrom &&
               !tuning.partitionBits;
    }
};

TEST_P(MemoryFaultTest, RulesThatExhaustMemoryEndTheRunWithBadAlloc) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
#endif
    std::string rules = "cut marker that no line holds\n";
    for (int rule = 0; rule < 20; ++rule) {
        rules += "q==qqqq\n";  // each one makes every q four
    }
    m_dir.Write("rules.ini", rules);
    std::string list;
    for (int line = 0; static_cast<int>(list.size()) < SourceSize(); ++line) {
        list += "entry " + std::to_string(line % 5000) + (line == 40'000 ? " q\n" : "\n");
    }
    m_dir.Write("list.acl", list);
    m_dir.Write("out.acl", "old\n");
    m_host.settings.filterFile = "rules.ini";
    m_host.settings.batchMode = true;
    try {
        const AddressSpaceLimit limit(std::size_t{1} << 28);
        m_host.Run("list.acl", "out.acl", "#");
        ADD_FAILURE() << "the run ended without an error";
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(test::ReadFile("out.acl"), "old\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"list.acl", "logs", "out.acl", "rules.ini"}))
        << "no temporary file is left";
    // With threads, memory may run out on any of them, so only a run in step knows which lines
    // came before.
    const std::string log = test::LogSoFar();
    if (InStep()) {
        EXPECT_NE(log.find("Skiping dublicate line 5002 : entry 0 -> entry 0"), std::string::npos)
            << "the lines before the failing batch are handled";
    }
    EXPECT_EQ(log.find("Finish"), std::string::npos);
}

// Below and above the size from which the machines' tunings read a source ahead.
INSTANTIATE_TEST_SUITE_P(SourceSizes, MemoryFaultTest,
                         testing::Combine(testing::Values(600'000, 3'000'000), test::EveryTuning()),
                         [](const auto& testCase) {
                             return std::string(std::get<0>(testCase.param) < (1 << 20) ? "Small"
                                                                                        : "Large") +
                                    "_" + std::get<1>(testCase.param).name;
                         });

}  // namespace
}  // namespace vesk
