#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/read_in_pieces.h"
#include "tests/support/temp_dir.h"
#include "tests/support/visible_bytes.h"

namespace vesk {
namespace {

using namespace std::string_literals;

// Pairs of breaks that a piece's end would split, blank lines, long lines cut across pieces, a
// last line without its break, in chunks of kChunk bytes.
constexpr std::uint32_t kChunk = 8;

std::vector<std::string> TextsToSplit() {
    std::string mixed;
    std::mt19937 random(17);
    while (mixed.size() < 6000) {
        const char* bytes[] = {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n", "\n\n", "x", "yz", "\0"};
        mixed += bytes[random() % 9];
        if (random() % 40 == 0) {
            mixed += std::string(random() % 30, 'w');
        }
    }
    return {
        "abcdefg\r\nxy\r\n",  // the pair split by the chunk's end
        "abcdef\r\n\r\nxyz",  // a pair that ends a chunk, a blank line after it
        "ab\n\rcd\n\r\n\rx",  // LF CR pairs
        "\r\n\r\n\r\nabc\n\n\nd\n\n",
        "abcdefghijklmnopqrstuvwxyz\r\nabcdefghijklmn",  // overflows, one where a chunk ends
        std::string(40, 'a') + "\n" + std::string(16, 'b') + "\r",
        "a\0b\r\n\0\r"s,
        mixed,
    };
}

// A file read in pieces, each split on its own, gives the lines and overflow warnings of the
// file read line by line, in pieces of one chunk or a few, under both grammars.
TEST(LineBatchPieces, SplitApartTheyGiveTheLinesReadLineByLine) {
    test::TempDir dir;
    for (const std::string& text : TextsToSplit()) {
        const std::string path = dir.Write("list", text);
        for (const LineGrammar grammar : {LineGrammar::Classic, LineGrammar::Exact}) {
            const test::ReadLines byLines = test::ReadByLines(kChunk, grammar, path);
            for (const std::size_t chunks : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
                SCOPED_TRACE(test::Visible(text.substr(0, 60)) + " in pieces of " +
                             std::to_string(chunks) + " chunks" +
                             (grammar == LineGrammar::Exact ? ", exact" : ""));
                const test::ReadLines inPieces = test::ReadInPieces(kChunk, chunks, grammar, path);
                EXPECT_EQ(inPieces, byLines) << test::Describe(inPieces) << "\nby lines:\n"
                                             << test::Describe(byLines);
            }
        }
    }
}

// From a pipe whose writer pauses between parts of a few bytes, each read takes what has come,
// so that pieces end anywhere, between the two breaks of a pair too; they must still give the
// lines of the file read line by line.
TEST(LineBatchPieces, FromAPipeReadAsItComesTheyGiveTheLinesReadLineByLine) {
    const std::vector<std::vector<std::size_t>> partCycles = {{1}, {3, 1, 9, 2}, {7, 16, 5}};
    test::TempDir dir;
    for (const std::string& text : TextsToSplit()) {
        const std::string path = dir.Write("list", text);
        for (const LineGrammar grammar : {LineGrammar::Classic, LineGrammar::Exact}) {
            const test::ReadLines byLines = test::ReadByLines(kChunk, grammar, path);
            for (const std::vector<std::size_t>& parts : partCycles) {
                for (const std::size_t chunks : {std::size_t{1}, std::size_t{5}}) {
                    SCOPED_TRACE(test::Visible(text.substr(0, 60)) + " in writes of " +
                                 std::to_string(parts.front()) + " bytes and on, blocks of " +
                                 std::to_string(chunks) + " chunks" +
                                 (grammar == LineGrammar::Exact ? ", exact" : ""));
                    const test::ReadLines inPieces = test::ReadPipeInPieces(
                        kChunk, chunks, grammar, dir.File("list.fifo"), text, parts);
                    EXPECT_EQ(inPieces, byLines) << test::Describe(inPieces) << "\nby lines:\n"
                                                 << test::Describe(byLines);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vesk
