/*
 * Exercises File against real pipes, temporary files, /proc and the standard streams. Opening
 * reports failure by its return value, while reading and writing throw a FileError that carries
 * the path and the error code. Several tests open the same File again after a failure or a Close,
 * so its state must be fit for reuse. The pipe tests use a second thread to write or to interrupt,
 * and depend on which ends of the pipe are open at each moment.
 */
#include "platform/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

// The writer sends ten pieces of 7 bytes, 70 in all, with pauses between them. A single system
// read would return what has arrived so far; Read must go on until it has 50 bytes or the pipe
// ends.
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
    // Opening through /dev/fd gives the File a descriptor of its own, so the test's read end can
    // be closed next. Closed any earlier, it would leave the pipe without a reader and the writer
    // would get SIGPIPE.
    ASSERT_TRUE(file.OpenForReading("/dev/fd/" + std::to_string(ends[0])));
    ::close(ends[0]);
    char buffer[64];
    EXPECT_EQ(file.Read(buffer, 50), 50u);
    // Six pieces fill bytes 0 to 41, so the seventh, all g, starts at 42 and byte 49 is the first
    // h.
    EXPECT_EQ(std::string(buffer, 50).substr(42), "gggggggh");
    EXPECT_EQ(file.Read(buffer, 50), 20u) << "the rest, once the writer has closed";
    EXPECT_EQ(file.Read(buffer, 50), 0u);
    writer.join();
}

// A pipe whose writer has given some bytes and then waits: the read that waits for the rest
// ends when another thread interrupts it, and so does every later one.
TEST(File, ReadInterruptEndsAWaitForAPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Fewer bytes than the read asks for, and the write end stays open, so without an interrupt
    // the read would wait forever.
    ASSERT_EQ(::write(ends[1], "abc", 3), 3);
    File file;
    ASSERT_TRUE(file.OpenForReading("/dev/fd/" + std::to_string(ends[0])));
    ::close(ends[0]);
    ReadInterrupt interrupt;
    file.SetReadInterrupt(&interrupt);
    std::thread stopper([&] {
        // The delay lets the first read take the three bytes and begin to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        interrupt.Interrupt();
    });
    char buffer[64];
    // The first pass is interrupted while it waits; the second starts with the interrupt already
    // given and must throw too.
    for (int read = 0; read < 2; ++read) {
        try {
            file.Read(buffer, sizeof buffer);
            ADD_FAILURE() << "read " << read << " did not throw";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), std::errc::operation_canceled);
            EXPECT_EQ(error.Path(), "/dev/fd/" + std::to_string(ends[0]));
        }
    }
    stopper.join();
    file.SetReadInterrupt(nullptr);
    // Only this byte is left to read, since the interrupted read had already taken "abc". Closing
    // the write end then lets the read return 1 instead of waiting for 64.
    ASSERT_EQ(::write(ends[1], "d", 1), 1);
    ::close(ends[1]);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 1u) << "without the interrupt, reads go on";
}

TEST(File, OpenForReadingFailsOnDirectoryAndMissingFile) {
    test::TempDir dir;
    File file;
    // The system lets a directory be opened for reading, so File has to refuse it by a check of
    // its own.
    EXPECT_FALSE(file.OpenForReading(dir.Path()));
    EXPECT_FALSE(file.OpenForReading(dir.File("missing")));
    EXPECT_FALSE(file.OpenForReading(""));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.OpenForReading(dir.Write("list", "x")));
}

TEST(File, FailedReadThrowsWithPathAndReason) {
    // Reading address 0 of the own memory is a genuine I/O error.
    File file;
    // The open succeeds here; the failure comes only with the read.
    ASSERT_TRUE(file.OpenForReading("/proc/self/mem"));
    char buffer[16];
    try {
        file.Read(buffer, sizeof buffer);
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), "/proc/self/mem");
        // Comparing with an error_code, not a std::errc, fixes the category as well as the number.
        EXPECT_EQ(error.code(), std::error_code(EIO, std::generic_category()));
        EXPECT_EQ(std::string(error.what()).rfind("/proc/self/mem: ", 0), 0u) << error.what();
    }
}

// More pieces than one system call takes, empty ones among them, one after another.
TEST(File, WriteGatherWritesEveryPieceInOrder) {
    test::TempDir dir;
    std::vector<std::string> texts;
    std::string expected;
    for (int piece = 0; piece < 3000; ++piece) {
        texts.push_back(piece % 7 == 0 ? std::string() : "line " + std::to_string(piece) + "\n");
        expected += texts.back();
    }
    // The views are made once the vector has stopped growing: short strings hold their bytes
    // inside themselves, and a reallocation would leave earlier views dangling.
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    File file;
    ASSERT_TRUE(file.OpenForAppending(dir.File("gathered")));
    file.WriteGather(pieces);
    // An empty list is allowed and adds nothing to the file.
    file.WriteGather({});
    file.Close();
    EXPECT_EQ(test::ReadFile(dir.File("gathered")), expected);
}

// Writes go to the system a megabyte at most at a time: pieces that straddle those steps, and
// one write of several steps, keep every byte in order.
TEST(File, LargeWritesKeepEveryByteInOrder) {
    test::TempDir dir;
    // Puts a varying capital letter at every 4093rd byte: A at 0, W at 4093, V at 8186. Because
    // 4093 is odd, the marks fall at different offsets in each megabyte, so a step that is lost,
    // repeated or swapped shows.
    const auto pattern = [](std::size_t size, char first) {
        std::string text(size, first);
        for (std::size_t at = 0; at < size; at += 4093) {
            text[at] = static_cast<char>('A' + static_cast<int>(at % 23));
        }
        return text;
    };
    // The first megabyte ends 348,576 bytes into the b text; the c text runs from 1,400,000 to
    // 3,900,000 and crosses two more such boundaries.
    const std::vector<std::string> texts{pattern(700'000, 'a'), "", pattern(700'000, 'b'),
                                         pattern(2'500'000, 'c'), "end\n"};
    // One byte more than three full steps, which leaves a last step of a single byte.
    const std::string single = pattern((std::size_t{3} << 20) + 1, 'd');
    std::string expected;
    for (const std::string& text : texts) {
        expected += text;
    }
    expected += single;
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    File file;
    ASSERT_TRUE(file.OpenForAppending(dir.File("large")));
    file.WriteGather(pieces);
    file.Write(single.data(), single.size());
    file.Close();
    // Unlike EXPECT_EQ, this does not print megabytes of text on failure.
    EXPECT_TRUE(test::ReadFile(dir.File("large")) == expected);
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
    // After "new" and "other" the file ends at byte 14, and this write must land there. A position
    // remembered from the File's own last write would be 8 and would overwrite "other".
    file.Write("last\n", 5);
    file.Close();
    other.Close();
    EXPECT_EQ(test::ReadFile(path), "old\nnew\nother\nlast\n");
    ASSERT_TRUE(file.OpenForAppending(dir.File("created")));
    file.Write("x", 1);
    file.Close();
    EXPECT_EQ(test::ReadFile(dir.File("created")), "x");
}

// The failed open's reason is kept and thrown by the first write, so a caller may leave the open's
// result unchecked and still learn the cause.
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

// Reads a standard stream replaced by a pipe for the duration of the test.
class ScopedStandardStream {
  public:
    // Keeps a duplicate of the real stream, then puts the pipe's read end in place of standard
    // input, or its write end in place of standard output. The test works at the other end.
    explicit ScopedStandardStream(int standardFd) : m_standardFd(standardFd) {
        m_saved = ::dup(standardFd);
        EXPECT_EQ(::pipe(m_ends), 0);
        ::dup2(m_ends[standardFd == STDIN_FILENO ? 0 : 1], standardFd);
    }
    // The real stream goes back first, which also closes the pipe's copy on that number; then the
    // three descriptors still held are closed.
    ~ScopedStandardStream() {
        ::dup2(m_saved, m_standardFd);
        for (const int fd : {m_saved, m_ends[0], m_ends[1]}) {
            ::close(fd);
        }
    }
    int ReadEnd() const { return m_ends[0]; }
    int WriteEnd() const { return m_ends[1]; }

  private:
    int m_standardFd;
    int m_saved = -1;
    int m_ends[2] = {-1, -1};
};

// "-" is standard input to read and standard output to write; closing the file leaves the
// process's stream open for whoever uses it next.
TEST(File, DashOpensCopiesOfTheStandardStreams) {
    {
        const ScopedStandardStream input(STDIN_FILENO);
        ASSERT_EQ(::write(input.WriteEnd(), "in", 2), 2);
        File file;
        ASSERT_TRUE(file.OpenForReading("-"));
        char buffer[2];
        EXPECT_EQ(file.Read(buffer, 2), 2u);
        EXPECT_EQ(std::string(buffer, 2), "in");
        file.Close();
        // Gives the next read a byte to return; with an empty pipe it would block.
        EXPECT_EQ(::write(input.WriteEnd(), "x", 1), 1);
        EXPECT_EQ(::read(STDIN_FILENO, buffer, 1), 1) << "standard input is still open";
    }
    const ScopedStandardStream output(STDOUT_FILENO);
    File file;
    ASSERT_TRUE(file.OpenForWriting("-"));
    EXPECT_EQ(file.Path(), "-");
    file.Write("out", 3);
    file.Close();
    EXPECT_EQ(::write(STDOUT_FILENO, "!", 1), 1) << "standard output is still open";
    char buffer[4];
    EXPECT_EQ(::read(output.ReadEnd(), buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "out!");
}

TEST(File, OpenForWritingNeitherCreatesNorEmpties) {
    test::TempDir dir;
    const std::string path = dir.Write("node", "abcdef");
    File file;
    ASSERT_TRUE(file.OpenForWriting(path));
    file.Write("XY", 2);
    file.Close();
    // Only the first two bytes change; an open that emptied the file would leave just "XY".
    EXPECT_EQ(test::ReadFile(path), "XYcdef");
    EXPECT_FALSE(file.OpenForWriting(dir.File("missing")));
    EXPECT_EQ(file.OpenError(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

}  // namespace
}  // namespace vesk
