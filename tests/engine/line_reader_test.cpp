/*
 * Reads small lists through CLineReader and compares the lines, their numbers and the overflow
 * warnings with expected values written out by hand or built beside the input. Table cases pass
 * from ReadAll, which writes the content to a temporary file, to ReadPath, which opens it and
 * drains it with ReadToEnd while a WarningRecorder collects warnings. The later tests drive a
 * reader directly to check the warning handler, reopening, failed opens and pieces taken from a
 * FIFO. Those with a FIFO need a second thread, since opening one end blocks until the other end
 * is opened.
 */
#include "engine/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/named_case.h"
#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

using test::PrintTo;

using namespace std::string_literals;

using Lines = std::vector<std::pair<std::string, std::uint64_t>>;

// Lines and warnings are kept apart, so a case can tell a wrongly cut line from a missing or extra
// warning.
struct ReadResult {
    Lines lines;
    std::vector<std::string> warnings;
};

// Collects the overflow warnings of `reader`.
class WarningRecorder {
  public:
    // The handler holds `this`, so the recorder must stay where it was built and be alive during
    // each read that may overflow. Callers declare it after the reader and finish reading before
    // either goes out of scope.
    explicit WarningRecorder(CLineReader& reader) {
        reader.SetWarningHandler([this](const std::string& title, const std::string& text) {
            titles.push_back(title);
            texts.push_back(text);
        });
    }

    std::vector<std::string> titles;
    std::vector<std::string> texts;
};

// Numbers start at 1, so the 0 that ReadLine returns at the end also stops the loop. A blank line
// never shows up as an entry, only as a gap in the numbers.
Lines ReadToEnd(CLineReader& reader) {
    Lines lines;
    std::string line;
    while (const std::uint64_t number = reader.ReadLine(line)) {
        lines.emplace_back(line, number);
    }
    // The last line's text must not linger in the caller's string once the end is reported.
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(reader.ReadLine(line), 0u) << "stays at the end";
    EXPECT_EQ(reader.ReadLine(line), 0u) << "stays at the end";
    return lines;
}

ReadResult ReadPath(const std::string& path) {
    // With a capacity of 2048 the longest line delivered whole has 2047 bytes; the tables below
    // rely on this size.
    CLineReader reader(2048);
    WarningRecorder warnings(reader);
    EXPECT_TRUE(reader.Open(path));
    ReadResult result;
    result.lines = ReadToEnd(reader);
    result.warnings = warnings.texts;
    return result;
}

// The directory must outlive the read: ReadPath has finished and closed its reader before `dir` is
// destroyed.
ReadResult ReadAll(const std::string& content) {
    test::TempDir dir;
    return ReadPath(dir.Write("list.txt", content));
}

// `line` is the number of the piece that was cut off, not of the source line: a line of 5000 bytes
// at the top of a file warns for 1 and then for 2.
std::string Overflow(int line) {
    return "m_pBuffer overflow in line " + std::to_string(line) + " (line length over 2048 chars)";
}

struct ReaderCase {
    const char* name;
    std::string content;
    Lines expected;
    // Empty by default, so each case that names no warnings also asserts that none came.
    std::vector<std::string> warnings = {};
};

class ReadLineTable : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReadLineTable, DeliversLinesAndNumbers) {
    const ReaderCase& c = GetParam();
    const ReadResult result = ReadAll(c.content);
    EXPECT_EQ(result.lines, c.expected);
    EXPECT_EQ(result.warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, ReadLineTable,
    testing::Values(ReaderCase{"Empty", "", {}}, ReaderCase{"CrLfOnly", "\r\n", {}},
                    ReaderCase{"LfLfOnly", "\n\n", {}},
                    ReaderCase{"CrLfBlankLine", "a\r\n\r\nb", {{"a", 1}, {"b", 3}}},
                    ReaderCase{"CrLfBlankLineEnded", "a\r\n\r\nb\r\n", {{"a", 1}, {"b", 3}}},
                    ReaderCase{"CrLfTwoBlankLines", "a\r\n\r\n\r\nb\r\n", {{"a", 1}, {"b", 4}}},
                    ReaderCase{"LeadingBlankLines", "\r\n\r\nabc\r\n", {{"abc", 3}}},
                    ReaderCase{"LfLf", "a\n\nb", {{"a", 1}, {"b", 2}}},
                    ReaderCase{"Lf", "a\nb", {{"a", 1}, {"b", 2}}},
                    ReaderCase{"Cr", "a\rb\r", {{"a", 1}, {"b", 2}}},
                    ReaderCase{"LfCr", "a\n\rb", {{"a", 1}, {"b", 2}}},
                    ReaderCase{"NoBreak", "abc", {{"abc", 1}}}),
    test::CaseName());

const std::string k2047(2047, 'x');

INSTANTIATE_TEST_SUITE_P(
    LongLines, ReadLineTable,
    testing::Values(ReaderCase{"Exactly2047", k2047 + "\r\nnext\r\n", {{k2047, 1}, {"next", 2}}},
                    ReaderCase{"Exactly2047NoBreak", k2047, {{k2047, 1}}},
                    ReaderCase{"Over2047ByOne",
                               std::string(2048, 'x') + "\r\n",
                               {{k2047, 1}, {"x", 2}},
                               {Overflow(1)}},
                    ReaderCase{"Over2047",
                               std::string(3000, 'x') + "\r\nnext\r\n",
                               {{k2047, 1}, {std::string(953, 'x'), 2}, {"next", 3}},
                               {Overflow(1)}},
                    ReaderCase{"OverTwice",
                               std::string(5000, 'x') + "\r\n",
                               {{k2047, 1}, {k2047, 2}, {std::string(906, 'x'), 3}},
                               {Overflow(1), Overflow(2)}}),
    test::CaseName());

// The pair rule looks only inside one 2048-byte chunk.
INSTANTIATE_TEST_SUITE_P(
    ChunkBoundary, ReadLineTable,
    testing::Values(
        // CR is the chunk's last byte, LF the next chunk's first (also in "Exactly2047").
        ReaderCase{"CrLfSplitBeforeBlankLine", k2047 + "\r\n\r\nnext", {{k2047, 1}, {"next", 3}}},
        ReaderCase{"BlankLineCrLfSplit",
                   std::string(2045, 'a') + "\r\n\r\nb\r\n",
                   {{std::string(2045, 'a'), 1}, {"b", 3}}},
        ReaderCase{"LineSpansChunks",
                   std::string(1000, 'a') + "\r\n" + std::string(2000, 'b') + "\r\nc",
                   {{std::string(1000, 'a'), 1}, {std::string(2000, 'b'), 2}, {"c", 3}}},
        ReaderCase{"LineFillsChunkExactly",
                   "a\n" + std::string(2046, 'b') + "\nc",
                   {{"a", 1}, {std::string(2046, 'b'), 2}, {"c", 3}}}),
    test::CaseName());

// A NUL byte is content like any other, also as a line's first byte.
INSTANTIATE_TEST_SUITE_P(
    NulBytes, ReadLineTable,
    testing::Values(ReaderCase{"LeadingNul", "\0a\nb\n"s, {{"\0a"s, 1}, {"b", 2}}},
                    ReaderCase{"NulAlone", "a\n\0\nb"s, {{"a", 1}, {"\0"s, 2}, {"b", 3}}},
                    ReaderCase{"NulInside", "a\0b\r\n\0\0\r\n"s, {{"a\0b"s, 1}, {"\0\0"s, 2}}},
                    ReaderCase{"NulAtEnd", "a\0"s, {{"a\0"s, 1}}}),
    test::CaseName());

TEST(LineReader, OverflowWarningGoesToTheHandlerTitledWarning) {
    test::TempDir dir;
    const std::string path = dir.Write("long.txt", std::string(3000, 'x'));
    CLineReader reader(2048);
    WarningRecorder warnings(reader);
    ASSERT_TRUE(reader.Open(path));
    // Opening alone warns of nothing; the overflow is noticed by the ReadLine call that cuts the
    // line.
    EXPECT_TRUE(reader.LastWarning().empty());
    std::string line;
    EXPECT_EQ(reader.ReadLine(line), 1u);
    EXPECT_EQ(warnings.titles, std::vector<std::string>{"Warning !"});
    EXPECT_EQ(reader.LastWarning(), Overflow(1));
}

// Lines of every length up to the capacity, across the boundaries of the blocks that the reader
// takes from the system, keep their order and their numbers.
TEST(LineReader, LinesAcrossReadBlocksKeepOrderAndNumbers) {
    std::mt19937 random(7);
    std::string content;
    Lines expected;
    while (content.size() < 700'000) {
        // Lengths run from 1 to 2047, so no line is blank and none overflows: line n of the
        // content must get number n.
        std::string line(random() % 2047 + 1, static_cast<char>('a' + random() % 26));
        // The first byte follows the line's index, so neighbours differ even when length and fill
        // letter agree, and a swapped or repeated line shows. Being a letter, it also keeps the
        // break before it from pairing with anything further on.
        line.front() = static_cast<char>('A' + expected.size() % 26);
        content += line;
        content += random() % 2 ? "\r\n" : "\n";
        expected.emplace_back(std::move(line), expected.size() + 1);
    }
    EXPECT_EQ(ReadAll(content).lines, expected);
}

TEST(LineReader, ReopenAfterCloseStartsAtTheBeginningWithFreshNumbers) {
    test::TempDir dir;
    const std::string first = dir.Write("first.txt", "a\r\n\r\nb\r\n");
    const std::string second = dir.Write("second.txt", "\r\n\r\nabc\r\n");
    CLineReader reader(2048);
    std::string line;

    ASSERT_TRUE(reader.Open(first));
    EXPECT_EQ(reader.ReadLine(line), 1u);
    EXPECT_EQ(line, "a");
    // "b" is still unread here; neither it nor the count reached so far may carry over into the
    // next file.
    reader.Close();  // in the middle of the file

    ASSERT_TRUE(reader.Open(second));
    EXPECT_EQ(ReadToEnd(reader), (Lines{{"abc", 3}}));
    reader.Close();  // at the end of the file

    // The end reached in the second file must not stick to the reader, or this read would give no
    // lines.
    ASSERT_TRUE(reader.Open(first));
    EXPECT_EQ(ReadToEnd(reader), (Lines{{"a", 1}, {"b", 3}}));
}

TEST(LineReader, FailedOpenLeavesReaderReadyForAnotherFile) {
    test::TempDir dir;
    const std::string list = dir.Write("list.txt", "a\nb\n");
    CLineReader reader(2048);
    EXPECT_FALSE(reader.Open(dir.File("missing.txt")));
    EXPECT_EQ(reader.OpenError(), ENOENT);
    // On Linux a directory can be opened for reading without an error, so a successful open call
    // alone does not prove that there is a list to read.
    EXPECT_FALSE(reader.Open(dir.Path()));
    EXPECT_EQ(reader.OpenError(), EISDIR);
    EXPECT_FALSE(reader.Open(""));
    EXPECT_EQ(reader.OpenError(), ENOENT);
    ASSERT_TRUE(reader.Open(list));
    // Success clears the error left by the failed attempts.
    EXPECT_EQ(reader.OpenError(), 0);
    EXPECT_EQ(ReadToEnd(reader), (Lines{{"a", 1}, {"b", 2}}));
}

// A FIFO delivers its bytes in whatever pieces the writer makes; the lines must be those of the
// same bytes in a regular file.
TEST(LineReader, FifoSourceGivesTheLinesOfARegularFile) {
    // Gives seven lines: "first", the 2047 x's, the y's as 2047 + 953, the line with the NUL, and
    // the z's as 2047 + 453. The blank line only uses up a number.
    const std::string content = "first\r\n\r\n" + k2047 + "\r\n" + std::string(3000, 'y') +
                                "\nlast line\0with NUL\r\n"s + std::string(2500, 'z');
    test::TempDir dir;
    const std::string fifo = dir.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::size_t piece = 1;
        for (std::size_t done = 0; done < content.size(); done += piece) {
            // `done % 7 + 1` makes the sizes run 1, 2, 4 and over again, as `done` goes 0, 1, 3,
            // 7; breaks and long lines are thus split between writes. The min shortens the last
            // piece to what is left.
            piece = std::min<std::size_t>(done % 7 + 1, content.size() - done);
            ASSERT_EQ(::write(fd, content.data() + done, piece), static_cast<ssize_t>(piece));
            if (done % 64 == 0) {
                std::this_thread::yield();
            }
        }
        ::close(fd);
    });
    // Returns only after the writer has closed its end, since a FIFO reports its end once no
    // writer holds it open.
    const ReadResult fromFifo = ReadPath(fifo);
    writer.join();
    const ReadResult fromFile = ReadAll(content);
    EXPECT_EQ(fromFifo.lines, fromFile.lines);
    EXPECT_EQ(fromFifo.warnings, fromFile.warnings);
    EXPECT_EQ(fromFile.lines.size(), 7u);
}

// A pipe's piece holds what its writer has written so far but for the line under way, whose CR
// may pair with an LF to come: the reader waits neither for a whole block nor for the writer to
// close the pipe, and the end gives what was held back.
TEST(LineReader, PipePieceHoldsWhatHasComeWithoutWaitingForMore) {
    test::TempDir dir;
    const std::string fifo = dir.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::promise<void> pieceTaken;
    std::atomic<bool> gaveUpWaiting{false};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string before = "a\r\nbb\r\ncc\r";
        const std::string after = "\nd";
        EXPECT_EQ(::write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
        // The time limit turns a reader that waits for more into a failed check rather than a
        // hang: the writer gives up, sends the rest and closes.
        if (pieceTaken.get_future().wait_for(std::chrono::seconds(10)) !=
            std::future_status::ready) {
            // Set before the second write, so a ReadPiece that returned only thanks to those bytes
            // finds the flag already true.
            gaveUpWaiting = true;
        }
        EXPECT_EQ(::write(fd, after.data(), after.size()), static_cast<ssize_t>(after.size()));
        ::close(fd);
    });
    CLineReader reader(2048);
    ASSERT_TRUE(reader.Open(fifo));
    SourcePiece piece;
    reader.ReadPiece(piece);
    EXPECT_FALSE(gaveUpWaiting) << "the piece waited for the writer";
    // "cc\r" is held back: its line is under way, and whether the CR stands alone depends on the
    // next byte.
    EXPECT_EQ(piece.Text(), "a\r\nbb\r\n");
    EXPECT_EQ(piece.end, SourcePiece::End::AtLineStart);
    // Only now may the writer go on; earlier, "\nd" could have arrived in time to change the first
    // piece.
    pieceTaken.set_value();
    std::string rest;
    // The number of pieces left depends on how the reads fall, so only their joined text is
    // checked. Each call replaces the piece's text, and FileEnd may come with text that still has
    // to be added.
    do {
        reader.ReadPiece(piece);
        rest += piece.Text();
    } while (piece.end == SourcePiece::End::AtLineStart);
    writer.join();
    EXPECT_EQ(piece.end, SourcePiece::End::FileEnd);
    EXPECT_EQ(rest, "cc\r\nd");
    // 10 bytes from the first write and 2 from the second; the three held back are counted once.
    EXPECT_EQ(reader.BytesRead(), 12u);
}

}  // namespace
}  // namespace vesk
