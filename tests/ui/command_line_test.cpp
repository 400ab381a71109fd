#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/ui/dialog_driver.h"

namespace vesk::test {
namespace {

struct CommandLineCase {
    std::vector<std::string> arguments;  // after the program's name
    std::string source = "banned.acl";
    std::string destination = "tamen.acl";
    std::string ignore = "#";
    std::string filter = "vesk.ini";
    bool replaceFirst = true;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, FillsFieldsAndPolicy) {
    const CommandLineCase& c = GetParam();
    WorkDir work;
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    std::vector<std::string> arguments{"vesk"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ScopedArguments scoped(arguments);
    dialog.ApplyCommandLine();

    EXPECT_EQ(dialog.GetDlgItem(kSourceField)->GetWindowText(), c.source);
    EXPECT_EQ(dialog.GetDlgItem(kDestinationField)->GetWindowText(), c.destination);
    EXPECT_EQ(dialog.GetDlgItem(kIgnoreField)->GetWindowText(), c.ignore);
    EXPECT_EQ(dialog.GetDlgItem(kFilterField)->GetWindowText(), c.filter);
    EXPECT_EQ(dialog.ReplaceFirst(), c.replaceFirst);
    EXPECT_EQ(dialog.IsBatchMode(), !c.arguments.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::Values(
    CommandLineCase{{}},
    CommandLineCase{{"dropped-file.acl"}},
    CommandLineCase{{"S:in.acl", "D:out.acl", "I:;", "F:rules.ini"}, "in.acl", "out.acl", ";", "rules.ini"},
    CommandLineCase{{"S:D:x"}, "D:x", "x"},
    CommandLineCase{{"S:D:\\lists\\in.acl"}, "D:\\lists\\in.acl", "\\lists\\in.acl"},
    CommandLineCase{{"D:S:x"}, "banned.acl", "S:x"},
    CommandLineCase{{"S:I:D:x"}, "I:D:x", "tamen.acl", "D:x"},
    CommandLineCase{{"S:F:I:x"}, "F:I:x", "tamen.acl", "#", "I:x"},
    CommandLineCase{{"F:RL"}, "banned.acl", "tamen.acl", "#", "RL", false},
    CommandLineCase{{"RL"}, "banned.acl", "tamen.acl", "#", "vesk.ini", false},
    CommandLineCase{{"RLx"}, "banned.acl", "tamen.acl", "#", "vesk.ini", false},
    CommandLineCase{{"RL", "S:x"}, "x", "tamen.acl", "#", "vesk.ini", false},
    CommandLineCase{{"rl"}},
    CommandLineCase{{"s:x"}},
    CommandLineCase{{"R"}},
    CommandLineCase{{"S:"}, ""},
    CommandLineCase{{"I:"}, "banned.acl", "tamen.acl", ""},
    CommandLineCase{{"F:"}, "banned.acl", "tamen.acl", "#", ""},
    CommandLineCase{{"S:a", "S:b"}, "b"},
    CommandLineCase{{"S: x"}, " x"}));
// clang-format on

}  // namespace
}  // namespace vesk::test
