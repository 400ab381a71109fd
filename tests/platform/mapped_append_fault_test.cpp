// Built with -Wl,--wrap for posix_fallocate, mmap, ftruncate, pread and flock: from a chosen call
// on, allocating ahead, mapping, cutting or reading a file fails with a chosen reason, as on file
// systems that cannot do it, or on a full disk; and a SIGINT can arrive before any of the calls.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/mapped_append_file.h"
#include "tests/support/file_lock.h"
#include "tests/support/temp_dir.h"

extern "C" int __real_posix_fallocate(int fd, off_t offset, off_t length);
extern "C" void* __real_mmap(void* address, size_t length, int protection, int flags, int fd,
                             off_t offset);
extern "C" int __real_ftruncate(int fd, off_t length);
extern "C" ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);
extern "C" int __real_flock(int fd, int operation);

namespace {

// A failing call: the calls before `from` (counted from 0) succeed, the later ones fail with
// `error`, all of them when `every` is set and only the call `from` otherwise.
struct Failure {
    int error = 0;  // 0: never fails
    int from = 0;
    bool every = true;
    int calls = 0;

    bool Strikes() {
        const int call = calls++;
        return error != 0 && (every ? call >= from : call == from);
    }
};

Failure g_allocation;
Failure g_mapping;
Failure g_truncation;
Failure g_reading;
Failure g_locking;

// The wrapped calls made so far, and the one before which SIGINT arrives (-1: none).
int g_calls = 0;
int g_interruptBefore = -1;

void Step() {
    if (g_calls++ == g_interruptBefore) {
        ::raise(SIGINT);
    }
}

}  // namespace

extern "C" int __wrap_posix_fallocate(int fd, off_t offset, off_t length) {
    Step();
    return g_allocation.Strikes() ? g_allocation.error : __real_posix_fallocate(fd, offset, length);
}

extern "C" void* __wrap_mmap(void* address, size_t length, int protection, int flags, int fd,
                             off_t offset) {
    Step();
    if (fd >= 0 && g_mapping.Strikes()) {
        errno = g_mapping.error;
        return MAP_FAILED;
    }
    return __real_mmap(address, length, protection, flags, fd, offset);
}

extern "C" int __wrap_ftruncate(int fd, off_t length) {
    Step();
    if (g_truncation.Strikes()) {
        errno = g_truncation.error;
        return -1;
    }
    return __real_ftruncate(fd, length);
}

extern "C" ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
    Step();
    if (g_reading.Strikes()) {
        errno = g_reading.error;
        return -1;
    }
    return __real_pread(fd, buffer, count, offset);
}

extern "C" int __wrap_flock(int fd, int operation) {
    Step();
    if (g_locking.Strikes()) {
        errno = g_locking.error;
        return -1;
    }
    return __real_flock(fd, operation);
}

namespace vesk {
namespace {

constexpr std::size_t kStep = MappedAppendFile::kGrowStep;

class MappedAppendFault : public testing::Test {
  protected:
    ~MappedAppendFault() override {
        g_allocation = {};
        g_mapping = {};
        g_truncation = {};
        g_reading = {};
        g_locking = {};
        g_interruptBefore = -1;
    }

    // Appends 3000 pieces of 1000 bytes: three growth steps.
    std::string AppendPieces(MappedAppendFile& file) {
        std::string appended;
        for (int index = 0; index < 3000; ++index) {
            const std::string piece(999, static_cast<char>('a' + index % 26));
            file.Append((piece + "\n").data(), 1000);
            appended += piece + "\n";
        }
        return appended;
    }

    test::TempDir m_dir;
};

// Where the file cannot be allocated ahead or mapped, from the start or from a later step on,
// each append is a write: the file holds what was appended and nothing after it, at once.
TEST_F(MappedAppendFault, WithoutAllocationOrMappingEachAppendIsAWriteUnderTheLock) {
    const struct {
        const char* what;
        Failure allocation;
        Failure mapping;
    } cases[] = {
        {"no allocation ahead", {EOPNOTSUPP}, {}},
        {"the C library's emulation refuses a file opened for appending", {EBADF}, {}},
        {"no shared mapping", {}, {ENODEV}},
        {"mapping refused", {}, {EINVAL}},
        {"no allocation from the second step on", {EOPNOTSUPP, 1}, {}},
        {"no mapping from the second step on", {}, {ENOMEM, 1}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const std::string path = m_dir.Write("log", "earlier\n");
        g_allocation = testCase.allocation;
        g_mapping = testCase.mapping;
        MappedAppendFile file;
        ASSERT_TRUE(file.Open(path));
        const std::string appended = AppendPieces(file);
        EXPECT_EQ(test::ReadFile(path), "earlier\n" + appended) << "no room ahead while open";
        EXPECT_FALSE(test::LockIsFree(path));
        file.Close();
        EXPECT_EQ(test::ReadFile(path), "earlier\n" + appended);
    }
}

TEST_F(MappedAppendFault, NearlyFullDiskTakesWhatFitsAndFullDiskThrows) {
    const std::string path = m_dir.Write("log", "earlier\n");
    MappedAppendFile file;
    ASSERT_TRUE(file.Open(path));
    g_allocation = {ENOSPC, 0, false};  // one step is refused, room for the piece alone is not
    file.Append("first\n", 6);
    EXPECT_EQ(test::ReadFile(path), "earlier\nfirst\n") << "room for the piece alone";

    g_allocation = {ENOSPC};
    const std::string big(kStep, 'x');
    try {
        file.Append(big.data(), big.size());
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), path);
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
    file.Close();
    EXPECT_EQ(test::ReadFile(path), "earlier\nfirst\n") << "nothing of the failed append";
}

// Where the file system has no flock (ENOLCK), each append is a write at the file's end, and
// the writer is told so.
TEST_F(MappedAppendFault, WithoutLocksEachAppendIsAWriteAndTheWriterIsTold) {
    g_locking = {ENOLCK};
    const std::string path = m_dir.Write("log", "earlier\n");
    int told = 0;
    MappedAppendFile file;
    ASSERT_TRUE(file.Open(path, {}, [&] { ++told; }));
    file.Append("new\n", 4);
    EXPECT_EQ(test::ReadFile(path), "earlier\nnew\n") << "no room ahead";
    file.Close();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(test::ReadFile(path), "earlier\nnew\n");
}

// Room reserved before the disk fills takes the appends it was reserved for; without it, the
// same append fails.
TEST_F(MappedAppendFault, ReservedRoomTakesItsAppendsOnAFullDisk) {
    for (const bool reserved : {true, false}) {
        SCOPED_TRACE(reserved ? "reserved" : "not reserved");
        const std::string path = m_dir.Write("log", "");
        MappedAppendFile file;
        ASSERT_TRUE(file.Open(path));
        const std::string filler(kStep - 50, 'f');
        file.Append(filler.data(), filler.size());
        const std::string last(99, 'l');
        if (reserved) {
            file.Reserve(last.size() + 1);
        }
        g_allocation = {ENOSPC};
        try {
            file.Append((last + "\n").data(), last.size() + 1);
            EXPECT_TRUE(reserved);
        } catch (const FileError& error) {
            EXPECT_FALSE(reserved) << error.what();
            EXPECT_EQ(error.code(), std::errc::no_space_on_device);
        }
        file.Close();
        g_allocation = {};
        EXPECT_EQ(test::ReadFile(path), reserved ? filler + last + "\n" : filler);
    }
}

// A failing cut or read while opening a log with a killed writer's NUL bytes, and a failing cut
// at closing: the error names the file, and no NUL byte is taken for content.
TEST_F(MappedAppendFault, FailingCutOrReadNamesTheFile) {
    const std::string nuls(100, '\0');
    const struct {
        const char* what;
        Failure* failure;
        int error;
        bool atOpen;
    } cases[] = {
        {"cutting the NUL bytes at opening", &g_truncation, EPERM, true},
        {"reading the end at opening", &g_reading, EIO, true},
        {"cutting the room ahead at closing", &g_truncation, EPERM, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const std::string path = m_dir.Write("log", "earlier\n" + nuls);
        MappedAppendFile file;
        if (testCase.atOpen) {
            *testCase.failure = {testCase.error};
            EXPECT_FALSE(file.Open(path));
        } else {
            ASSERT_TRUE(file.Open(path));
            file.Append("new\n", 4);
            *testCase.failure = {testCase.error};
        }
        try {
            testCase.atOpen ? file.Append("new\n", 4) : file.Close();
            FAIL() << "no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.Path(), path);
            EXPECT_EQ(error.code().value(), testCase.error);
            EXPECT_EQ(std::string(error.what()).rfind(path + ": ", 0), 0u) << error.what();
        }
        *testCase.failure = {};
        ASSERT_TRUE(file.Open(path)) << "the next opening cuts what is left";
        file.Close();
        EXPECT_EQ(test::ReadFile(path), testCase.atOpen ? "earlier\n" : "earlier\nnew\n");
    }
}

// A SIGINT before each system call of opening a log that holds earlier entries (after a shorter
// one), appending to it and closing it: the earlier entries stay whole, the new one is all there or
// not at all, and no NUL byte is left.
TEST_F(MappedAppendFault, InterruptionAtEachStepKeepsTheEarlierEntries) {
    const std::string earlier = std::string(9999, 'e') + "\n";
    const std::string previous = m_dir.File("previous");
    const auto write = [&](const std::string& path) {
        // The file was used for a shorter log before, whose length must not be taken for this
        // one's.
        MappedAppendFile file;
        file.Open(previous);
        file.Append("short\n", 6);
        file.Close();
        file.Open(path);
        file.Append("new\n", 4);
        file.Close();
    };
    g_calls = 0;
    write(m_dir.Write("counted", earlier));
    const int steps = g_calls;
    ASSERT_GT(steps, 3);
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("SIGINT before call " + std::to_string(step));
        const std::string path = m_dir.Write("log", earlier + std::string(100, '\0'));
        EXPECT_EXIT(
            {
                InterruptCleanup::InstallHandlers();
                g_calls = 0;
                g_interruptBefore = step;
                write(path);
                ::_exit(0);
            },
            testing::ExitedWithCode(128 + SIGINT), "^vesk: interrupted\n$");
        const std::string now = test::ReadFile(path);
        EXPECT_TRUE(now == earlier + std::string(100, '\0') || now == earlier ||
                    now == earlier + "new\n")
            << now.size() << " bytes";
    }
}

}  // namespace
}  // namespace vesk
