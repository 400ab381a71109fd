#include "ui/command_line.h"
#include "tests/support/named_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

using test::PrintTo;

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    std::string source = "banned.acl";
    std::string destination = "tamen.acl";
    std::string ignore = "#";
    std::string filter = "vesk.ini";
    DuplicatePolicy policy = DuplicatePolicy::ReplaceFirst;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, FillsSettingsFromTheFieldDefaults) {
    const CommandLineCase& c = GetParam();
    std::vector<const char*> argv{"vesk"};
    for (const std::string& argument : c.arguments) {
        argv.push_back(argument.c_str());
    }
    const RunSettings settings = ParseCommandLine(static_cast<int>(argv.size()), argv.data());

    EXPECT_EQ(settings.source, c.source);
    EXPECT_EQ(settings.destination, c.destination);
    EXPECT_EQ(settings.ignore, c.ignore);
    EXPECT_EQ(settings.filterFile, c.filter);
    EXPECT_EQ(settings.policy, c.policy);
    EXPECT_EQ(settings.batchMode, !c.arguments.empty());
}

constexpr DuplicatePolicy kLast = DuplicatePolicy::ReplaceLast;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::Values(
    CommandLineCase{"NoArgument", {}},
    CommandLineCase{"DroppedFileOnlyStartsBatchMode", {"dropped-file.acl"}},
    CommandLineCase{"EachPrefixSetsItsField", {"S:in.acl", "D:out.acl", "I:;", "F:rules.ini"}, "in.acl", "out.acl", ";", "rules.ini"},
    CommandLineCase{"SourceThenDestination", {"S:D:x"}, "D:x", "x"},
    CommandLineCase{"SourceOnDriveD", {"S:D:\\lists\\in.acl"}, "D:\\lists\\in.acl", "\\lists\\in.acl"},
    CommandLineCase{"DestinationDoesNotGoBackToSource", {"D:S:x"}, "banned.acl", "S:x"},
    CommandLineCase{"SourceThenIgnoreThenDestination", {"S:I:D:x"}, "I:D:x", "tamen.acl", "D:x"},
    CommandLineCase{"SourceThenFilterThenNotIgnore", {"S:F:I:x"}, "F:I:x", "tamen.acl", "#", "I:x"},
    CommandLineCase{"FilterThenPolicy", {"F:RL"}, "banned.acl", "tamen.acl", "#", "RL", kLast},
    CommandLineCase{"ReplaceLast", {"RL"}, "banned.acl", "tamen.acl", "#", "vesk.ini", kLast},
    CommandLineCase{"ReplaceLastWithTail", {"RLx"}, "banned.acl", "tamen.acl", "#", "vesk.ini", kLast},
    CommandLineCase{"PolicyStaysAfterLaterArguments", {"RL", "S:x"}, "x", "tamen.acl", "#", "vesk.ini", kLast},
    CommandLineCase{"LowerCasePolicyMatchesNothing", {"rl"}},
    CommandLineCase{"LowerCasePrefixMatchesNothing", {"s:x"}},
    CommandLineCase{"OneByteMatchesNothing", {"R"}},
    CommandLineCase{"EmptySource", {"S:"}, ""},
    CommandLineCase{"EmptyIgnore", {"I:"}, "banned.acl", "tamen.acl", ""},
    CommandLineCase{"EmptyFilter", {"F:"}, "banned.acl", "tamen.acl", "#", ""},
    CommandLineCase{"LaterArgumentWins", {"S:a", "S:b"}, "b"},
    CommandLineCase{"BlanksStay", {"S: x"}, " x"}),
    test::CaseName());
// clang-format on

}  // namespace
}  // namespace vesk
