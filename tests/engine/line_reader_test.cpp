#include "engine/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/message_box.h"
#include "tests/support/temp_dir.h"

namespace vesk {
namespace {

using Lines = std::vector<std::pair<std::string, std::uint64_t>>;

struct ReadResult {
    Lines lines;
    std::vector<std::string> warnings;
};

ReadResult ReadAll(const std::string& content) {
    test::TempDir dir;
    const std::string path = dir.Write("list.txt", content);
    ReadResult result;
    SetOwnerlessWarningHandler([&](const std::string&, const std::string& text) {
        result.warnings.push_back(text);
    });
    CLineReader reader(2048);
    EXPECT_TRUE(reader.Open(path));
    std::string line;
    while (const std::uint64_t number = reader.ReadLine(line)) {
        result.lines.emplace_back(line, number);
    }
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(reader.ReadLine(line), 0u) << "stays at the end";
    SetOwnerlessWarningHandler({});
    return result;
}

struct ReaderCase {
    const char* name;
    std::string content;
    Lines expected;
};

class ReadLineTable : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReadLineTable, DeliversLinesAndNumbers) {
    const ReaderCase& c = GetParam();
    EXPECT_EQ(ReadAll(c.content).lines, c.expected);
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
    [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vesk
