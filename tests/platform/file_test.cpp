#include "platform/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

TEST(File, ReadFillsTheRequestedCountFromAPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        for (int piece = 0; piece < 10; ++piece) {
            const std::string bytes(7, static_cast<char>('a' + piece));
            ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), 7);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(ends[1]);
    });
    File file;
    ASSERT_TRUE(file.OpenForReading("/dev/fd/" + std::to_string(ends[0])));
    ::close(ends[0]);
    char buffer[64];
    EXPECT_EQ(file.Read(buffer, 50), 50u);
    EXPECT_EQ(std::string(buffer, 50).substr(42), "gggggggh");
    EXPECT_EQ(file.Read(buffer, 50), 20u) << "the rest, once the writer has closed";
    EXPECT_EQ(file.Read(buffer, 50), 0u);
    writer.join();
}

TEST(File, OpenForReadingFailsOnDirectoryAndMissingFile) {
    test::TempDir dir;
    File file;
    EXPECT_FALSE(file.OpenForReading(dir.Path()));
    EXPECT_FALSE(file.OpenForReading(dir.File("missing")));
    EXPECT_FALSE(file.OpenForReading(""));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.OpenForReading(dir.Write("list", "x")));
}

TEST(File, FailedReadThrowsWithPathAndReason) {
    // Reading address 0 of the own memory is a genuine I/O error.
    File file;
    ASSERT_TRUE(file.OpenForReading("/proc/self/mem"));
    char buffer[16];
    try {
        file.Read(buffer, sizeof buffer);
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), "/proc/self/mem");
        EXPECT_EQ(error.code(), std::error_code(EIO, std::generic_category()));
        EXPECT_EQ(std::string(error.what()).rfind("/proc/self/mem: ", 0), 0u) << error.what();
    }
}

TEST(File, OpenForAppendingKeepsContentAndWritesAtTheEnd) {
    test::TempDir dir;
    const std::string path = dir.Write("log", "old\n");
    File file;
    ASSERT_TRUE(file.OpenForAppending(path));
    File other;  // another writer of the same file, as a second run in the same minute is
    ASSERT_TRUE(other.OpenForAppending(path));
    file.Write("new\n", 4);
    other.Write("other\n", 6);
    file.Write("last\n", 5);
    file.Close();
    other.Close();
    EXPECT_EQ(test::ReadFile(path), "old\nnew\nother\nlast\n");
    ASSERT_TRUE(file.OpenForAppending(dir.File("created")));
    file.Write("x", 1);
    file.Close();
    EXPECT_EQ(test::ReadFile(dir.File("created")), "x");
}

TEST(File, WriteAfterFailedOpenThrowsTheOpensReason) {
    test::TempDir dir;
    const std::string path = dir.File("missing/log");
    File file;
    ASSERT_FALSE(file.OpenForAppending(path));
    try {
        file.Write("x", 1);
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), path);
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

}  // namespace
}  // namespace vesk
