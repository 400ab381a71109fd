// Built with -Wl,--wrap=pthread_create: starting a thread can be made to fail, as it does when
// RLIMIT_NPROC or the address space allows no more. A run then goes on with fewer threads, down
// to none beside its own, and gives what a run with all its threads gives.
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "engine/run_tuning.h"
#include "platform/thread.h"
#include "tests/engine/run_against_walk.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/named_case.h"

extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument);

namespace {

std::atomic<int> g_calls{0};
std::atomic<int> g_failingCall{0};  // 0: none fails; -1: every one fails

}  // namespace

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument) {
    const int call = ++g_calls;
    const int failing = g_failingCall;
    if (failing == -1 || failing == call) {
        // Time for the threads already started to take up their work, as they would under load.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return EAGAIN;
    }
    return __real_pthread_create(thread, attributes, start, argument);
}

namespace vesk {
namespace {

// Two form workers and three deciders: the first attempt starts them in this order, then the
// reader; the destination's writer starts once the run has kept its first lines.
constexpr int kReaderCall = 6;
constexpr int kWriterCall = 7;

struct ThreadFault {
    const char* name;
    int failingCall;
};
using test::PrintTo;

class ThreadFaultTest : public test::RunTest, public testing::WithParamInterface<ThreadFault> {
  protected:
    ThreadFaultTest() {
        g_calls = 0;
        g_failingCall = GetParam().failingCall;
    }
    ~ThreadFaultTest() override { g_failingCall = 0; }
};

// Lines with repeats near and far, and comments, in about two megabytes.
test::WalkInput ListWithRepeats(bool replaceFirst) {
    test::WalkInput input;
    input.sourcePath = "list.acl";
    input.source.emplace();
    input.destinationPath = "out.acl";
    input.ignore.assign(1, '#');
    input.replaceFirst = replaceFirst;
    for (int line = 0; line < 150'000; ++line) {
        if (line % 97 == 0) {
            input.source->append("# note ").append(std::to_string(line % 7));
        } else {
            input.source->append("entry ").append(std::to_string(line % 5 == 0 ? line / 3 : line));
        }
        input.source->push_back('\n');
    }
    return input;
}

TEST_P(ThreadFaultTest, RunGoesOnWithFewerThreadsAndGivesTheSameResult) {
    RunTuning tuning;
    tuning.parallelFrom = 0;
    tuning.formWorkers = 2;
    tuning.deciders = 3;
    tuning.keptInMemory = 64 << 10;  // kept lines go out while the run goes on
    for (const bool replaceFirst : {true, false}) {
        g_calls = 0;
        EXPECT_EQ(test::RunAgainstWalk(ListWithRepeats(replaceFirst), true, true, tuning), "")
            << "replaceFirst " << replaceFirst;
        if (replaceFirst) {  // under ReplaceLast the kept lines go out at the end
            EXPECT_GE(g_calls, std::max(GetParam().failingCall, 1)) << "the failing call came";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FailingCalls, ThreadFaultTest,
                         testing::Values(ThreadFault{"First", 1},
                                         ThreadFault{"Reader", kReaderCall},
                                         ThreadFault{"Writer", kWriterCall},
                                         ThreadFault{"Every", -1}),
                         test::CaseName());

TEST(ThreadStartErrorTest, NamesTheReason) {
    g_failingCall = -1;
    try {
        const Thread thread([] {});
        ADD_FAILURE() << "the thread started";
    } catch (const ThreadStartError& error) {
        EXPECT_STREQ(error.what(), "cannot start a thread: Resource temporarily unavailable");
        EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
    }
    g_failingCall = 0;
}

}  // namespace
}  // namespace vesk
