#include "platform/mapped_append_file.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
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

// A writer killed while it appended: the next writer in the directory, whatever file it opens,
// cuts the killed one's file back to what it had appended whole.
TEST(MappedAppendFile, NextWriterInTheDirectoryCutsWhatAKilledOneLeft) {
    const struct {
        const char* what;
        std::string unfinished;  // bytes of an append it had begun, at the content's end
        std::size_t pieces;      // of 1000 bytes, before it
    } cases[] = {
        {"room ahead", "", 2},
        {"an unfinished append", "half an ent", 2},
        {"an unfinished append with a line feed in it", "half\nan ent", 2},
        {"an unfinished append that ends with a line feed", "one line\n", 2},
        {"room of a later window", "half", 1500},
    };
    test::TempDir dir;
    const std::string killed = dir.File("killed.log");
    const std::string piece(999, 'k');
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ::unlink(killed.c_str());
        EXPECT_EXIT(
            {
                MappedAppendFile file;
                file.Open(killed);
                for (std::size_t count = 0; count < testCase.pieces; ++count) {
                    file.Append((piece + "\n").data(), 1000);
                }
                const int fd = ::open(killed.c_str(), O_WRONLY);
                ::pwrite(fd, testCase.unfinished.data(), testCase.unfinished.size(),
                         static_cast<off_t>(testCase.pieces * 1000));
                ::raise(SIGKILL);
            },
            testing::KilledBySignal(SIGKILL), "");
        std::string whole;
        for (std::size_t count = 0; count < testCase.pieces; ++count) {
            whole += piece + "\n";
        }
        ASSERT_NE(test::ReadFile(killed), whole) << "the killed writer left something";
        MappedAppendFile next;
        ASSERT_TRUE(next.Open(dir.File("next.log")));
        EXPECT_EQ(test::ReadFile(killed), whole);
        next.Close();
    }
}

// The descriptor of this process's open record beside the logs, -1 without one.
int OpenRecordDescriptor() {
    for (int fd = 0; fd < 1024; ++fd) {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string_view(target, static_cast<std::size_t>(length))
                              .ends_with("/.vesk-writing")) {
            return fd;
        }
    }
    return -1;
}

void SendDescriptor(int socket, int fd) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    [[maybe_unused]] const ssize_t sent = ::sendmsg(socket, &message, 0);
}

int ReceiveDescriptor(int socket) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(socket, &message, 0) != 1) {
        return -1;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// The lock on a killed writer's slot can outlast the process, for as long as something else
// holds what the process had open (here a descriptor passed out of it). The next writer of that
// file must still retire the slot: otherwise, once the lock goes, the writer after it would cut
// the file by the killed writer's numbers, and lose or move what was appended since.
TEST(MappedAppendFile, KilledWritersSlotWhoseLockOutlastsItIsRetiredByTheFilesNextWriter) {
    test::TempDir dir;
    const std::string path = dir.File("run.log");
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        MappedAppendFile file;
        file.Open(path);
        file.Append("first\n", 6);
        SendDescriptor(sockets[1], OpenRecordDescriptor());
        ::raise(SIGKILL);
    }
    ::close(sockets[1]);
    const int heldRecord = ReceiveDescriptor(sockets[0]);
    ::close(sockets[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_GE(heldRecord, 0) << "the killed writer's record reached the test";

    MappedAppendFile next;
    ASSERT_TRUE(next.Open(path));
    next.Append("second\n", 7);
    next.Close();
    EXPECT_EQ(test::ReadFile(path), "first\nsecond\n");
    ::close(heldRecord);  // the killed writer's slot is free now

    MappedAppendFile last;
    ASSERT_TRUE(last.Open(path));
    last.Append("third\n", 6);
    last.Close();
    EXPECT_EQ(test::ReadFile(path), "first\nsecond\nthird\n");
}

// Holds the memory it shares with a writer, without any of the writer's descriptors, until
// `pipes[0]` ends; says so on `pipes[1]` first. System calls only: the writer's threads run on.
int HoldMemory(void* pipes) {
    const int* ends = static_cast<const int*>(pipes);
    const int release = ends[0];
    const int ready = ends[1];
    for (int fd = 0; fd < 1024; ++fd) {
        if (fd != release && fd != ready) {
            ::close(fd);
        }
    }
    char byte = 0;
    [[maybe_unused]] const ssize_t told = ::write(ready, &byte, 1);
    ::close(ready);
    [[maybe_unused]] const ssize_t ended = ::read(release, &byte, 1);
    ::_exit(0);
}

// The system may tear down a killed writer's memory a little after the process is gone, on a
// thread of its own, and its mappings of the record and of its file go with it. No lock may be
// held by what is mapped: the next writer in the directory, of another file, must still cut what
// the killed one left. Here a process that shares the killed writer's memory holds it.
TEST(MappedAppendFile, KilledWritersMemoryThatOutlivesItHoldsNoLock) {
    test::TempDir dir;
    const std::string killed = dir.File("killed.log");
    int release[2];
    int ready[2];
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        MappedAppendFile file;
        file.Open(killed);
        file.Append("whole\n", 6);
        static char stack[64 * 1024];
        static int ends[2];
        ends[0] = release[0];
        ends[1] = ready[1];
        if (::clone(HoldMemory, stack + sizeof stack, CLONE_VM | SIGCHLD, ends) < 0) {
            ::_exit(1);
        }
        char byte = 0;
        ::close(ready[1]);
        [[maybe_unused]] const ssize_t held = ::read(ready[0], &byte, 1);
        ::raise(SIGKILL);
    }
    ::close(release[0]);
    ::close(ready[1]);
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_NE(test::ReadFile(killed), "whole\n") << "the killed writer left its room";

    MappedAppendFile next;
    ASSERT_TRUE(next.Open(dir.File("next.log")));
    EXPECT_EQ(test::ReadFile(killed), "whole\n");
    next.Close();
    ::close(release[1]);  // the holder of the memory ends
}

// Bytes that another program appends while the file is open stay in it, after the content
// that was there when the writer noticed them: at its next window, at the latest at closing,
// also when a signal ends the program.
TEST(MappedAppendFile, BytesOtherProgramsAppendAreKept) {
    test::TempDir dir;
    const std::string path = dir.File("log");
    const std::string piece = std::string(999, 'p') + "\n";
    const auto appendOther = [&](const std::string& bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    {
        ::unlink(path.c_str());
        MappedAppendFile file;
        ASSERT_TRUE(file.Open(path));
        file.Append("a\n", 2);
        appendOther("note\n");
        file.Append("b\n", 2);
        file.Close();
        EXPECT_EQ(test::ReadFile(path), "a\nb\nnote\n") << "noticed at closing";
    }
    {
        ::unlink(path.c_str());
        MappedAppendFile file;
        ASSERT_TRUE(file.Open(path));
        file.Append("a\n", 2);
        appendOther("note\n");
        std::string later;
        for (int count = 0; count < 1500; ++count) {
            file.Append(piece.data(), piece.size());
            later += piece;
        }
        file.Close();
        const std::string content = test::ReadFile(path);
        EXPECT_EQ(content.size(), 2 + 5 + later.size());
        EXPECT_EQ(content.find('\0'), std::string::npos);
        const std::size_t note = content.find("note\n");
        ASSERT_NE(note, std::string::npos) << "noticed at the next window";
        std::string withoutNote = content;
        withoutNote.erase(note, 5);
        later.insert(0, "a\n");
        EXPECT_EQ(withoutNote, later);
        EXPECT_EQ(note % piece.size(), 2u) << "between two appends";
    }
    ::unlink(path.c_str());
    EXPECT_EXIT(
        {
            MappedAppendFile file;
            file.Open(path);
            file.Append("a\n", 2);
            appendOther("note\n");
            ::raise(SIGTERM);
        },
        testing::ExitedWithCode(128 + SIGTERM), "^vesk: interrupted\n$");
    EXPECT_EQ(test::ReadFile(path), "a\nnote\n") << "kept by the cut on interruption";
    MappedAppendFile next;
    ASSERT_TRUE(next.Open(dir.File("next")));
    EXPECT_EQ(test::ReadFile(path), "a\nnote\n") << "the interrupted writer's file was whole";
}

// A file cut under the mapping (a log rotation that copies and truncates): no SIGBUS; the
// writer goes on at the file's new end, the append that met the cut written again whole. So
// too for appends large enough to be written into the room.
TEST(MappedAppendFile, FileCutFromOutsideIsWrittenOnFromItsNewEnd) {
    test::TempDir dir;
    const std::string path = dir.File("log");
    for (const std::size_t size : {std::size_t{1000}, std::size_t{100'000}}) {
        const std::string piece = std::string(size - 1, 'p') + "\n";
        const std::size_t later = 3'000'000 / size;
        for (const std::size_t cutTo : {std::size_t{0}, std::size_t{5}, 3 * piece.size()}) {
            SCOPED_TRACE("pieces of " + std::to_string(size) + ", cut to " + std::to_string(cutTo));
            ::unlink(path.c_str());
            MappedAppendFile file;
            ASSERT_TRUE(file.Open(path));
            std::string written;
            for (int count = 0; count < 10; ++count) {
                file.Append(piece.data(), piece.size());
                written += piece;
            }
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cutTo)), 0);
            const std::string kept = written.substr(0, cutTo);
            for (std::size_t count = 0; count < later; ++count) {
                file.Append(piece.data(), piece.size());
            }
            file.Close();
            const std::string content = test::ReadFile(path);
            EXPECT_EQ(content.substr(0, cutTo), kept);
            const std::string after = content.substr(cutTo);
            EXPECT_EQ(after.size() % piece.size(), 0u) << "whole appends after the new end";
            EXPECT_GE(after.size() + 4000, later * piece.size())
                << "at most the appends into the cut page's part lost";
            EXPECT_EQ(after.find_first_not_of(piece), std::string::npos);
        }
    }
}

// Under a file size limit the room ahead stays within it: appends fill the file up to the
// limit, the next one fails with EFBIG (no SIGXFSZ), and nothing is left after the content.
TEST(MappedAppendFile, RoomAheadStaysUnderTheFileSizeLimit) {
    test::TempDir dir;
    const std::string path = dir.File("log");
    const std::size_t limit = kStep + kStep / 2;
    const auto fill = [&] {
        rlimit size{};
        size.rlim_cur = size.rlim_max = limit;
        ::setrlimit(RLIMIT_FSIZE, &size);
        MappedAppendFile file;
        file.Open(path);
        const std::string piece(1024, 'x');
        std::size_t appended = 0;
        try {
            for (;;) {
                file.Append(piece.data(), piece.size());
                appended += piece.size();
            }
        } catch (const FileError& error) {
            file.Close();
            std::fprintf(stderr, "%zu %d", appended, error.code().value());
        }
        ::_exit(0);
    };
    const std::string said = std::to_string(limit) + " " + std::to_string(EFBIG);
    EXPECT_EXIT(fill(), testing::ExitedWithCode(0), said);
    EXPECT_EQ(test::ReadFile(path), std::string(limit, 'x'));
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
