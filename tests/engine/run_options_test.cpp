// The command line's options against awk, which compares lines as they are: each case runs
// the engine and an awk program over the same files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/banner.h"
#include "engine/run.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/named_case.h"

namespace vesk {
namespace {

using namespace std::string_literals;
using test::Log;
using test::PrintTo;
using test::RunTest;
using test::Texts;

// What awk prints for `program` over the removal lists, then "list.acl".
std::string Awk(const std::string& program, std::size_t removeLists) {
    std::string command = "LC_ALL=C awk '" + program + "'";
    for (std::size_t list = 0; list < removeLists; ++list) {
        command += " remove" + std::to_string(list) + ".lst";
    }
    command += " list.acl";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, count);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

// Awk's key for a line under --exact, and without it as the line reader and trimming make it.
constexpr const char* kExactKey = "k = $0";
constexpr const char* kClassicKey = "k = $0; sub(/^ +/, \"\", k); sub(/ +$/, \"\", k)";
// Lines of the removal lists are remembered; a source line is dropped when its key is among
// them (removed) or was seen before (a duplicate).
std::string KeptProgram(const std::string& key) {
    return "{ " + key + " } FILENAME != \"list.acl\" { rm[k]; next } !(k in rm) && !seen[k]++";
}
std::string DroppedProgram(const std::string& key) {
    return "{ " + key + " } FILENAME != \"list.acl\" { rm[k]; next } (k in rm) || seen[k]++";
}

struct OptionsCase {
    const char* name;
    std::string source;
    Texts removeLists;
    bool exact;
    bool ignoreCase;
};

class RunOptionsAgainstAwk : public RunTest, public testing::WithParamInterface<OptionsCase> {};

TEST_P(RunOptionsAgainstAwk, KeepsAndDropsTheLinesAwkDoes) {
    const OptionsCase& c = GetParam();
    m_dir.Write("list.acl", c.source);
    for (std::size_t list = 0; list < c.removeLists.size(); ++list) {
        m_dir.Write("remove" + std::to_string(list) + ".lst", c.removeLists[list]);
        m_host.settings.removeLists.push_back("remove" + std::to_string(list) + ".lst");
    }
    m_host.settings.exact = c.exact;
    m_host.settings.ignoreCase = c.ignoreCase;
    m_host.settings.duplicatesPath = "dropped.lst";
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", "#");

    std::string key = c.exact ? kExactKey : kClassicKey;
    std::string prefix = c.exact ? "" : "BEGIN { RS = \"[\\r\\n]+\" } ";
    if (c.ignoreCase) {
        key += "; k = tolower(k)";
    }
    const std::string banners = std::string(kBannerLine1) + "\n" + kBannerLine2 + "\n";
    EXPECT_EQ(test::ReadFile("out.acl"),
              banners + Awk(prefix + KeptProgram(key), c.removeLists.size()));
    EXPECT_EQ(test::ReadFile("dropped.lst"),
              Awk(prefix + DroppedProgram(key), c.removeLists.size()));
    EXPECT_EQ(m_host.observer.overflowWarnings, Texts{});
}

const std::string kLong(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Options, RunOptionsAgainstAwk,
    testing::Values(
        OptionsCase{"Exact", "b\na\nb\n a\na \na\n", {}, true, false},
        OptionsCase{"ExactWithoutFinalLineFeed", "a\nb\na\nc", {}, true, false},
        OptionsCase{"ExactEmptyLinesAreLines", "\n\na\n\nb\n", {}, true, false},
        OptionsCase{"ExactCrAndNulAreContent", "a\r\na\na\r\n\0a\n\0a\na\0\n"s, {}, true, false},
        OptionsCase{
            "ExactLongLinesWhole", kLong + "\n" + kLong + "y\n" + kLong + "\n", {}, true, false},
        // The reader takes the file in blocks of 256 KiB.
        OptionsCase{"ExactLineAcrossReadBlocks",
                    std::string(300'000, 'x') + "\nq\n" + std::string(300'000, 'x') + "\nq",
                    {},
                    true,
                    false},
        OptionsCase{"ExactNoIgnorePrefix", "#a\n#a\n#b\n", {}, true, false},
        OptionsCase{"ExactIgnoreCase", "Abc\nabc\nABC\r\nabc\r\nx\n", {}, true, true},
        OptionsCase{"ExactRemove", "a\nb\nc\nb\nd\n", {"b\nd\n"}, true, false},
        OptionsCase{"ExactRemoveTwoLists", "a\nb\nc\nb\nd\r\n", {"b\n", "d\r\nq\n"}, true, false},
        OptionsCase{"ExactRemoveIgnoreCase", "A\nb\nC\nB\n", {"a\nc"}, true, true},
        OptionsCase{"ExactRemoveEmptyLine", "a\n\nb\n\n", {"\n"}, true, false},
        OptionsCase{"IgnoreCase", "Abc\nabc \r\n  ABC\nx\n", {}, false, true},
        OptionsCase{"Remove", "a\nb\r\n c\nb \n", {" c \r\nq\n"}, false, false},
        OptionsCase{"RemoveIgnoreCase", "a\nB\nb\nC\n", {"c\n", "b"}, false, true}),
    test::CaseName());

// The removal list's entries, and under --exact the filter entry's replacement: no filter file
// is read although the standard one is there.
TEST_F(RunTest, ExactRunLogsItsRemovedLinesAndReadsNoFilterFile) {
    m_dir.Write("vesk.ini", ";\nb==a\n");
    m_dir.Write("list.acl", "a\nb\nc;1\nc;2\n");
    m_dir.Write("old.lst", "c;1\n");
    m_host.settings.exact = true;
    m_host.settings.removeLists = {"old.lst"};
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", "#");

    EXPECT_EQ(test::ReadFile("out.acl"), test::Destination({"a", "b", "c;2"}));
    EXPECT_EQ(test::ReadFile(test::kRunLogPath),
              Log({test::Settings("list.acl", "out.acl", ""), "Option ReplaceFirst : ENABLED",
                   "Exact lines: no filter file read.", "Reading remove list (old.lst).",
                   "Starting parsing proccess...", "Removed line 4 : c;1",
                   "Finish parsing proccess: OK"}));
    EXPECT_EQ(m_host.observer.progress.back().removed, 1u);
}

TEST_F(RunTest, ExactRunAppliesAnIgnorePrefixOnlyWhenGiven) {
    m_dir.Write("list.acl", "#a\n#a\n");
    m_host.settings.exact = true;
    m_host.settings.ignoreGiven = true;
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", "#");
    EXPECT_EQ(test::ReadFile("out.acl"), test::Destination({"#a", "#a"}));
}

// Under ReplaceLast the line that goes is the one replaced; the file has them in the source's
// order, not in the order in which later lines replaced them.
TEST_F(RunTest, DuplicatesFileTakesTheReplacedLinesInSourceOrderUnderReplaceLast) {
    m_dir.Write("list.acl", "a1\nb1\nb2\na2\na3\n");
    m_dir.Write("rules.ini", ";\n1==\n2==\n3==\n");
    m_host.settings.filterFile = "rules.ini";
    m_host.settings.policy = DuplicatePolicy::ReplaceLast;
    m_host.settings.duplicatesPath = "dropped.lst";
    m_host.settings.batchMode = true;
    m_host.Run("list.acl", "out.acl", "#");
    EXPECT_EQ(test::ReadFile("out.acl"), test::Destination({"a3", "b2"}));
    EXPECT_EQ(test::ReadFile("dropped.lst"), "a1\nb1\na2\n");
}

TEST_F(RunTest, MissingRemovalListFailsTheRunAndLeavesTheDestination) {
    m_dir.Write("list.acl", "a\n");
    m_dir.Write("out.acl", "old\n");
    m_host.settings.removeLists = {"missing.lst"};
    m_host.settings.duplicatesPath = "dropped.lst";
    m_host.settings.batchMode = true;
    try {
        m_host.Run("list.acl", "out.acl", "#");
        ADD_FAILURE() << "the run went on without its removal list";
    } catch (const FileError& error) {
        EXPECT_EQ(error.Path(), "missing.lst");
    }
    EXPECT_EQ(test::ReadFile("out.acl"), "old\n");
    EXPECT_FALSE(std::filesystem::exists("dropped.lst"));
}

}  // namespace
}  // namespace vesk
