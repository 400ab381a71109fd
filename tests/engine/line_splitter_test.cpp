#include "engine/line_splitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/engine/linear_walk.h"
#include "tests/support/visible_bytes.h"

namespace vesk {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Each line with its number; an overflow piece is marked.
using Lines = std::vector<std::pair<std::uint64_t, std::string>>;

struct Split {
    Lines lines;
    std::uint64_t counted = 0;  // the splitter's last number, blank lines after the last included
};

// The lines of `text` from one splitter given it in parts of `partChunks` chunks in turn, each
// part a copy of its own.
Split SplitInParts(std::uint32_t chunkSize, std::string_view text,
                   const std::vector<std::size_t>& partChunks) {
    LineSplitter splitter(chunkSize);
    Lines lines;
    std::string line;
    std::vector<std::string> copies;
    std::size_t at = 0;
    for (std::size_t next = 0;;) {
        std::string_view bytes;
        const LineSplitter::Stop stop = splitter.Next(bytes);
        line.append(bytes);
        if (stop == LineSplitter::Stop::NeedText) {
            if (at == text.size() && next > 0) {
                break;
            }
            const std::size_t size =
                std::min(text.size() - at, partChunks[next++ % partChunks.size()] * chunkSize);
            copies.emplace_back(text.substr(at, size));
            splitter.Feed(copies.back());
            at += size;
            continue;
        }
        if (stop == LineSplitter::Stop::Overflow) {
            line += " (overflow)";
        }
        lines.emplace_back(splitter.Line(), std::exchange(line, {}));
    }
    const std::uint64_t counted = splitter.Line();
    if (splitter.Finish()) {
        lines.emplace_back(splitter.Line(), std::exchange(line, {}));
    }
    EXPECT_EQ(line, "");
    return {lines, counted};
}

// What the plain reference reader makes of `text`, in the same form.
Lines ReferenceLines(std::uint32_t chunkSize, const std::string& text) {
    test::ReferenceReader reader(text, chunkSize);
    Lines lines;
    std::vector<std::string> warnings;
    std::string line;
    for (std::size_t warned = 0;; warned = warnings.size()) {
        const std::uint32_t number = reader.ReadLine(line, warnings);
        if (number == 0) {
            break;
        }
        lines.emplace_back(number, line + (warnings.size() > warned ? " (overflow)" : ""));
    }
    return lines;
}

// The texts where the grammar has its corners: pairs that a chunk's end splits, blank lines,
// overflows that end on a chunk's end or a break, NUL as content.
TEST(LineSplitter, AnyCutIntoWholeChunksGivesTheReferenceLines) {
    constexpr std::uint32_t kChunk = 8;
    const std::string texts[] = {
        "",
        "\r\n\r\n",
        "abcdef\r\nxy\r\n\r\n",            // a pair that ends a chunk, a blank line
        "abcdefg\r\n",                     // the pair split by the chunk's end: two breaks
        "abcdef\n\r\nx",                   // no blank line across the chunk's end
        "abcdefghijklmnopq\nr",            // overflows, one ending on a chunk's end
        "abcdefg\nabcdefgh\n\n\r\rx\0y"s,  // a line of 7, one of 8, NUL inside
        "\n\r\n\r\r\n\n\n\rabc\r\n\n\r",
    };
    const std::vector<std::vector<std::size_t>> cuts = {{1000}, {1}, {2}, {1, 0, 3}, {0, 2, 1}};
    for (const std::string& text : texts) {
        const Lines expected = ReferenceLines(kChunk, text);
        for (const auto& cut : cuts) {
            SCOPED_TRACE(test::Visible(text) + " in parts of " + std::to_string(cut[0]) + "...");
            EXPECT_EQ(SplitInParts(kChunk, text, cut).lines, expected);
        }
    }
}

// A large text cut at chunk boundaries that follow a break byte splits on separate splitters
// to the whole text's lines, once each piece's numbers are offset by the lines before it.
TEST(LineSplitter, PiecesCutAfterABreakSplitApartToTheWholesLines) {
    constexpr std::uint32_t kChunk = 16;
    std::mt19937 random(5);
    std::string text;
    while (text.size() < 20'000) {
        const char* pieces[] = {"\r\n", "\n", "\r", "\n\n", "\r\n\r\n", "x", "yy", "zzz", "\0"};
        text += pieces[random() % 9];
        if (random() % 50 == 0) {
            text += std::string(random() % 40, 'w');
        }
    }
    const Lines whole = SplitInParts(kChunk, text, {1u << 20}).lines;
    Lines joined;
    std::uint64_t before = 0;
    for (std::size_t start = 0, cut = kChunk; start < text.size(); cut += kChunk) {
        const bool afterBreak =
            cut < text.size() && (text[cut - 1] == '\r' || text[cut - 1] == '\n');
        if (cut < text.size() && !(afterBreak && random() % 4 == 0)) {
            continue;
        }
        cut = std::min(cut, text.size());
        Split piece =
            SplitInParts(kChunk, std::string_view(text).substr(start, cut - start), {1u << 20});
        for (auto& [number, line] : piece.lines) {
            joined.emplace_back(number + before, std::move(line));
        }
        before += piece.counted;
        start = cut;
    }
    ASSERT_GT(whole.size(), 1000u);
    EXPECT_EQ(joined, whole);
}

// Under the exact grammar a line ends at each LF and nowhere else, however the text is cut into
// parts: CR and NUL are content, blank lines are lines, bytes after the last LF are a line.
TEST(LineSplitterExact, SplitsAtEachLineFeedWhereverThePartsEnd) {
    const std::string text = "a\r\n\n\0b\r\rc\n"s + std::string(5000, 'x') + "\n\nlast";
    const Lines expected = {{1, "a\r"}, {2, ""},    {3, "\0b\r\rc"s}, {4, std::string(5000, 'x')},
                            {5, ""},    {6, "last"}};
    for (std::size_t cut = 0; cut <= text.size(); cut += cut < 20 ? 1 : 997) {
        LineSplitter splitter(2048, LineGrammar::Exact);
        Lines lines;
        std::string line;
        const std::string_view parts[] = {std::string_view(text).substr(0, cut),
                                          std::string_view(text).substr(cut)};
        for (const std::string_view part : parts) {
            splitter.Feed(part);
            std::string_view bytes;
            while (splitter.Next(bytes) == LineSplitter::Stop::Line) {
                lines.emplace_back(splitter.Line(), line.append(bytes));
                line.clear();
            }
            line.append(bytes);
        }
        if (splitter.Finish()) {
            lines.emplace_back(splitter.Line(), line);
        }
        EXPECT_EQ(lines, expected) << "cut at " << cut;
    }
}

TEST(LineSplitterExact, EndsWithoutALineAfterAFinalLineFeed) {
    const std::pair<std::string_view, std::uint64_t> cases[] = {{"", 0}, {"\n", 1}, {"a\n", 1}};
    for (const auto& [text, lines] : cases) {
        LineSplitter splitter(2048, LineGrammar::Exact);
        splitter.Feed(text);
        std::string_view bytes;
        while (splitter.Next(bytes) == LineSplitter::Stop::Line) {
        }
        EXPECT_FALSE(splitter.Finish()) << test::Visible(text);
        EXPECT_EQ(splitter.Line(), lines) << test::Visible(text);
    }
}

}  // namespace
}  // namespace vesk
