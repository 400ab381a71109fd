// Built with -Wl,--wrap=posix_fallocate,--wrap=mmap: from a chosen call on, allocating ahead or
// mapping a file fails with a chosen reason, as on file systems that cannot do it, or on a
// full disk.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/mapped_append_file.h"
#include "tests/support/temp_dir.h"

extern "C" int __real_posix_fallocate(int fd, off_t offset, off_t length);
extern "C" void* __real_mmap(void* address, size_t length, int protection, int flags, int fd,
                             off_t offset);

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

}  // namespace

extern "C" int __wrap_posix_fallocate(int fd, off_t offset, off_t length) {
    return g_allocation.Strikes() ? g_allocation.error : __real_posix_fallocate(fd, offset, length);
}

extern "C" void* __wrap_mmap(void* address, size_t length, int protection, int flags, int fd,
                             off_t offset) {
    if (fd >= 0 && g_mapping.Strikes()) {
        errno = g_mapping.error;
        return MAP_FAILED;
    }
    return __real_mmap(address, length, protection, flags, fd, offset);
}

namespace vesk {
namespace {

constexpr std::size_t kStep = MappedAppendFile::kGrowStep;

bool LockIsFree(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class MappedAppendFault : public testing::Test {
  protected:
    ~MappedAppendFault() override {
        g_allocation = {};
        g_mapping = {};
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
        EXPECT_FALSE(LockIsFree(path));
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

}  // namespace
}  // namespace vesk
