#include "platform/mapped_append_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_lock.h"
#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

constexpr std::size_t kStep = MappedAppendFile::kGrowStep;

// `text` without the NUL bytes that end it.
std::string WithoutNulTail(std::string text) {
    text.erase(text.find_last_not_of('\0') + 1);
    return text;
}

// Pieces of many sizes, some across the growth steps' ends, one larger than a step.
std::vector<std::string> Pieces() {
    std::mt19937 random(7);
    std::vector<std::string> pieces;
    for (int index = 0; index < 3000; ++index) {
        const std::size_t size = index == 1000 ? kStep + kStep / 2 : 1 + random() % 1500;
        pieces.push_back(std::string(size - 1, static_cast<char>('a' + index % 26)) + "\n");
    }
    return pieces;
}

TEST(MappedAppendFile, AppendsAreInTheFileAtOnceAndClosingCutsTheRoomAhead) {
    test::TempDir dir;
    const std::string path = dir.Write("log", "earlier\n");
    std::string expected = "earlier\n";
    MappedAppendFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_FALSE(test::LockIsFree(path)) << "held from opening";
    const std::vector<std::string> pieces = Pieces();
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        file.Append(pieces[index].data(), pieces[index].size());
        expected += pieces[index];
        if (index % 100 == 0 || index == 1000) {
            // What a reader, or the system after the program was killed, finds now.
            const std::string now = test::ReadFile(path);
            ASSERT_EQ(WithoutNulTail(now), expected);
            ASSERT_LE(now.size() - expected.size(), kStep);
        }
    }
    file.Append("", 0);
    file.Close();
    EXPECT_TRUE(test::LockIsFree(path)) << "released by closing";
    EXPECT_EQ(test::ReadFile(path), expected);

    ASSERT_TRUE(file.Open(path));
    file.Append("next\n", 5);
    file.Close();
    EXPECT_EQ(test::ReadFile(path), expected + "next\n");
}

TEST(MappedAppendFile, OpenCutsOnlyWhatAKilledWriterLeaves) {
    const std::string nuls(100, '\0');
    const struct {
        const char* what;
        std::string content;
        std::string kept;
    } cases[] = {
        {"NULs after the last line feed", "a\nb\n" + nuls, "a\nb\n"},
        {"a whole step of NULs", "a\n" + std::string(kStep, '\0'), "a\n"},
        {"nothing but NULs", nuls, ""},
        {"an empty file", "", ""},
        {"an end without line feed", "a\nb", "a\nb"},
        {"NULs after an unfinished last entry", "a\nb" + nuls, "a\n"},
        {"NULs after an unfinished only entry", "b" + nuls, ""},
        {"NULs inside the last entry", "a\nb" + nuls + "c\n", "a\nb" + nuls + "c\n"},
        {"more NULs than a step leaves", "a\n" + std::string(kStep + 1, '\0'),
         "a\n" + std::string(kStep + 1, '\0')},
    };
    test::TempDir dir;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const std::string path = dir.Write("log", testCase.content);
        MappedAppendFile file;
        ASSERT_TRUE(file.Open(path));
        file.Append("z\n", 2);
        file.Close();
        EXPECT_EQ(test::ReadFile(path), testCase.kept + "z\n");
    }
}

TEST(MappedAppendFile, InterruptionCutsTheFileToWhatWasAppended) {
    test::TempDir dir;
    const std::string path = dir.File("log");
    const std::string piece(1000, 'x');
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::unlink(path.c_str());
        EXPECT_EXIT(
            {
                MappedAppendFile file;
                file.Open(path);
                for (int count = 0; count < 3000; ++count) {
                    file.Append(piece.data(), piece.size());
                }
                ::raise(signal);
            },
            testing::ExitedWithCode(128 + signal), "^vesk: interrupted\n$");
        EXPECT_EQ(test::ReadFile(path).size(), 3000 * piece.size());
    }
}

TEST(MappedAppendFile, FailedOpenIsReportedByTheFirstAppend) {
    test::TempDir dir;
    const std::string path = dir.File("missing/log");
    MappedAppendFile file;
    EXPECT_FALSE(file.Open(path));
    try {
        file.Append("x", 1);
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), path);
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(MappedAppendFile, OpenWaitsForTheHolderAndSaysSoOnceAfterASecond) {
    using namespace std::chrono_literals;
    test::TempDir dir;
    const std::string path = dir.Write("log", "earlier\n");
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waitedBeforeNotice{};
    std::atomic<int> notices{0};
    std::atomic<bool> opened{false};
    MappedAppendFile file;
    std::thread opener([&] {
        EXPECT_TRUE(file.Open(path, [&] {
            waitedBeforeNotice = std::chrono::steady_clock::now() - start;
            ++notices;
        }));
        opened = true;
    });
    const auto deadline = start + 10s;
    while (notices == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(notices, 1) << "told once the wait has lasted";
    EXPECT_GE(waitedBeforeNotice, 1s);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(opened) << "the notice does not end the wait";
    ::close(holder);
    opener.join();
    EXPECT_EQ(notices, 1);
    file.Append("next\n", 5);
    file.Close();
    EXPECT_EQ(test::ReadFile(path), "earlier\nnext\n");
}

}  // namespace
}  // namespace vesk
