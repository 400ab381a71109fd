/*
 * Feeds argument lists to ParseCommandLine and checks the settings, the unmatched arguments, the
 * action and the error text that come back. Parse() builds the argv, and three tables run through
 * it, each with its own parameterised test. The first covers the short prefixes and the policy,
 * the second the double-dash options on top of the batch defaults, the third the arguments that
 * end in help, version or failure. The cases share no state.
 */
#include "ui/command_line.h"
#include "tests/support/named_case.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk {
namespace {

using test::PrintTo;

// Puts a program name in front, as main would get it, so {"S:x"} gives a count of 2. The pointers
// in argv point into `arguments`, which outlives the call. No null pointer follows the last entry,
// unlike in main's argv, so the parser has to go by the count.
CommandLine Parse(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"vesk"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// One row of the prefix table. Rows are filled by position, so a row can stop at the last field it
// changes and the others keep the defaults below; reordering the members would change what the
// rows mean.
struct PrefixCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's name
    // These four texts stay wherever no prefix matches. A prefix with nothing behind it is a match
    // all the same: S: alone gives an empty source, not banned.acl.
    std::string source = "banned.acl";
    std::string destination = "tamen.acl";
    std::string ignore = "#";
    std::string filter = "vesk.ini";
    DuplicatePolicy policy = DuplicatePolicy::ReplaceFirst;
};

class Prefixes : public ::testing::TestWithParam<PrefixCase> {};

// The prefixes are tried on an argument in the order S:, D:, I:, F: and then the policy, and after
// a match the rest goes on to the later ones. So S:D:x sets the source to D:x and the destination
// to x, while D:S:x sets the destination to S:x and leaves the source alone. In S:I:D:x the D:
// comes too late: ignore becomes D:x and the destination keeps tamen.acl.
TEST_P(Prefixes, FillSettingsFromTheFieldDefaults) {
    const PrefixCase& c = GetParam();
    const CommandLine line = Parse(c.arguments);

    EXPECT_EQ(line.action, CommandLineAction::Run);
    const RunSettings& settings = line.settings;
    EXPECT_EQ(settings.source, c.source);
    EXPECT_EQ(settings.destination, c.destination);
    EXPECT_EQ(settings.ignore, c.ignore);
    EXPECT_EQ(settings.filterFile, c.filter);
    EXPECT_EQ(settings.policy, c.policy);
    // Having arguments is enough for batch mode, whether or not they match: rl changes no field
    // but still starts a batch run.
    EXPECT_EQ(settings.batchMode, !c.arguments.empty());
}

// For the rows in which RL is seen. Its first two bytes decide, so RLx counts as well, while rl
// does not.
constexpr DuplicatePolicy kLast = DuplicatePolicy::ReplaceLast;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Prefixes, ::testing::Values(
    PrefixCase{"NoArgument", {}},
    PrefixCase{"DroppedFileOnlyStartsBatchMode", {"dropped-file.acl"}},
    PrefixCase{"EachPrefixSetsItsField", {"S:in.acl", "D:out.acl", "I:;", "F:rules.ini"}, "in.acl", "out.acl", ";", "rules.ini"},
    PrefixCase{"SourceThenDestination", {"S:D:x"}, "D:x", "x"},
    PrefixCase{"SourceOnDriveD", {"S:D:\\lists\\in.acl"}, "D:\\lists\\in.acl", "\\lists\\in.acl"},
    PrefixCase{"DestinationDoesNotGoBackToSource", {"D:S:x"}, "banned.acl", "S:x"},
    PrefixCase{"SourceThenIgnoreThenDestination", {"S:I:D:x"}, "I:D:x", "tamen.acl", "D:x"},
    PrefixCase{"SourceThenFilterThenNotIgnore", {"S:F:I:x"}, "F:I:x", "tamen.acl", "#", "I:x"},
    PrefixCase{"FilterThenPolicy", {"F:RL"}, "banned.acl", "tamen.acl", "#", "RL", kLast},
    PrefixCase{"ReplaceLast", {"RL"}, "banned.acl", "tamen.acl", "#", "vesk.ini", kLast},
    PrefixCase{"ReplaceLastWithTail", {"RLx"}, "banned.acl", "tamen.acl", "#", "vesk.ini", kLast},
    PrefixCase{"PolicyStaysAfterLaterArguments", {"RL", "S:x"}, "x", "tamen.acl", "#", "vesk.ini", kLast},
    PrefixCase{"LowerCasePolicyMatchesNothing", {"rl"}},
    PrefixCase{"LowerCasePrefixMatchesNothing", {"s:x"}},
    PrefixCase{"OneByteMatchesNothing", {"R"}},
    PrefixCase{"EmptySource", {"S:"}, ""},
    PrefixCase{"EmptyIgnore", {"I:"}, "banned.acl", "tamen.acl", ""},
    PrefixCase{"EmptyFilter", {"F:"}, "banned.acl", "tamen.acl", "#", ""},
    PrefixCase{"LaterArgumentWins", {"S:a", "S:b"}, "b"},
    PrefixCase{"BlanksStay", {"S: x"}, " x"},
    PrefixCase{"PrefixBeforeDashesNamesAPath", {"S:--x", "D:-h"}, "--x", "-h"},
    PrefixCase{"DoubleDashEndsTheOptions", {"--", "S:a", "--", "D:--b"}, "a", "--b"},
    PrefixCase{"OptionsLeaveTheFields", {"--exact", "S:a", "--quiet", "RL"}, "a", "tamen.acl", "#", "vesk.ini", kLast}),
    test::CaseName());
// clang-format on

struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(RunSettings&)> expect;  // turns the defaults of a batch run into them
    // Arguments that neither an option nor a prefix took, in the order given. Even --exact lands
    // here when it comes after a bare double dash.
    std::vector<std::string> unmatched = {};
};

class Options : public ::testing::TestWithParam<OptionCase> {};

// The expected settings start from the defaults, so what a later option takes back is checked too:
// --log=a.log and then --no-log must leave no log path behind, and --stats=a.json and then --stats
// must clear the file again.
TEST_P(Options, SetTheirSettings) {
    const OptionCase& c = GetParam();
    const CommandLine line = Parse(c.arguments);

    // Stops on a failed parse and shows the parser's message, since comparing settings would then
    // tell nothing about the options.
    ASSERT_EQ(line.action, CommandLineAction::Run) << line.error;
    RunSettings expected;
    // Every row passes at least one argument, which alone makes it a batch run, so the rows need
    // not say it.
    expected.batchMode = true;
    // Sizes are expected in bytes with the suffix applied: 256M is 256 << 20, or 268435456, and a
    // bare 100 counts in kibibytes, which gives 102400. A percentage keeps its number, and the
    // unit tells the two apart.
    c.expect(expected);
    EXPECT_TRUE(line.settings == expected);
    // In the row with five arguments RLx is not expected here, because the policy takes it, tail
    // and all.
    EXPECT_EQ(line.unmatched, c.unmatched);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Options, ::testing::Values(
    OptionCase{"FlagsSetTheirFields", {"--exact", "--ignore-case", "--no-banner", "--quiet", "--dry-run", "--no-log"},
        [](RunSettings& s) { s.exact = s.ignoreCase = s.noBanner = s.quiet = s.dryRun = s.noLog = true; }},
    OptionCase{"IgnorePrefixGivenIsNoted", {"--exact", "I:"},
        [](RunSettings& s) { s.exact = s.ignoreGiven = true; s.ignore = ""; }},
    OptionCase{"DuplicatesToStandardOutputBesideADestination", {"--duplicates=-", "D:-x"},
        [](RunSettings& s) { s.duplicatesPath = "-"; s.destination = "-x"; }},
    OptionCase{"AnOptionAloneIsABatchRun", {"--quiet"}, [](RunSettings& s) { s.quiet = true; }},
    OptionCase{"GivenTwiceIsGivenOnce", {"--exact", "--exact"}, [](RunSettings& s) { s.exact = true; }},
    OptionCase{"RemoveListsAddUpInOrder", {"--remove=b.txt", "--remove", "a.txt", "--remove=b.txt"},
        [](RunSettings& s) { s.removeLists = {"b.txt", "a.txt", "b.txt"}; }},
    OptionCase{"ValueAfterEqualsKeepsItsEquals", {"--duplicates=a=b"}, [](RunSettings& s) { s.duplicatesPath = "a=b"; }},
    OptionCase{"NextArgumentIsTheValueWhateverItIs", {"--duplicates", "--exact", "--log", "S:x"},
        [](RunSettings& s) { s.duplicatesPath = "--exact"; s.logPath = "S:x"; }},
    OptionCase{"StatsToStandardError", {"--stats"}, [](RunSettings& s) { s.stats = true; }},
    OptionCase{"StatsTakeNoNextArgument", {"--stats", "S:x"}, [](RunSettings& s) { s.stats = true; s.source = "x"; }},
    OptionCase{"StatsIntoFileOrStandardOutput", {"--stats=a.json", "--stats=-"},
        [](RunSettings& s) { s.stats = true; s.statsPath = "-"; }},
    OptionCase{"LaterStatsWithoutFileGoesBackToStandardError", {"--stats=a.json", "--stats"},
        [](RunSettings& s) { s.stats = true; }},
    OptionCase{"NoLogAfterLogWins", {"--log=a.log", "--no-log"}, [](RunSettings& s) { s.noLog = true; }},
    OptionCase{"LogAfterNoLogWins", {"--no-log", "--log", "a.log"}, [](RunSettings& s) { s.logPath = "a.log"; }},
    OptionCase{"MemoryInPowersOf1024", {"--memory=256M"},
        [](RunSettings& s) { s.memory = 256 << 20; s.memoryUnit = MemoryUnit::Bytes; }},
    OptionCase{"MemoryWithoutSuffixInKibibytesAsSortTakesIt", {"--memory", "100"},
        [](RunSettings& s) { s.memory = 100 << 10; s.memoryUnit = MemoryUnit::Bytes; }},
    OptionCase{"MemorySuffixesOfEitherCase", {"--memory=3g", "--memory=2T", "--memory=7b", "--memory=5k"},
        [](RunSettings& s) { s.memory = 5 << 10; s.memoryUnit = MemoryUnit::Bytes; }},
    OptionCase{"MemoryInPercent", {"--memory=2G", "--memory=50%"},
        [](RunSettings& s) { s.memory = 50; s.memoryUnit = MemoryUnit::Percent; }},
    OptionCase{"TempDir", {"--temp-dir", "/var/tmp/x y"}, [](RunSettings& s) { s.tempDir = "/var/tmp/x y"; }},
    OptionCase{"AfterDoubleDashNothingIsAnOption", {"--", "--exact", "-h", "-V", "--bogus"},
        [](RunSettings&) {}, {"--exact", "-h", "-V", "--bogus"}},
    OptionCase{"SingleDashesAreArguments", {"-", "-x", "-hV", "-reverse"},
        [](RunSettings&) {}, {"-", "-x", "-hV", "-reverse"}},
    OptionCase{"UnmatchedArgumentsInTheirOrder", {"banned.acl", "S:in.acl", "out.acl", "s:x", "RLx"},
        [](RunSettings& s) { s.source = "in.acl"; s.policy = DuplicatePolicy::ReplaceLast; },
        {"banned.acl", "out.acl", "s:x"}}),
    test::CaseName());
// clang-format on

struct OutcomeCase {
    const char* name;
    std::vector<std::string> arguments;
    CommandLineAction action;
    // The exact message, empty for help and version. An unknown option is named without its value:
    // --bogus=1 is reported as '--bogus'.
    std::string error = "";
};

class Outcomes : public ::testing::TestWithParam<OutcomeCase> {};

// Arguments are judged from left to right, and the first that settles the outcome ends it: --help
// before --bogus shows the help, --bogus before --help fails.
TEST_P(Outcomes, FirstDecidingArgumentWins) {
    const OutcomeCase& c = GetParam();
    const CommandLine line = Parse(c.arguments);

    // Two arguments that pass one by one can fail together: --duplicates=- with D:- would put both
    // on standard output, whereas D:-x names a file and passes in the options table.
    EXPECT_EQ(line.action, c.action);
    // The overflow row is chosen to the byte: 17179869184G is 2^34 * 2^30 = 2^64, one more than a
    // 64-bit number can hold, so it must be refused and not wrap to 0.
    EXPECT_EQ(line.error, c.error);
}

constexpr CommandLineAction kFail = CommandLineAction::Fail;
constexpr CommandLineAction kHelp = CommandLineAction::ShowHelp;
constexpr CommandLineAction kVersion = CommandLineAction::ShowVersion;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Outcomes, ::testing::Values(
    OutcomeCase{"Help", {"--help"}, kHelp},
    OutcomeCase{"ShortHelp", {"-h"}, kHelp},
    OutcomeCase{"Version", {"--version"}, kVersion},
    OutcomeCase{"ShortVersion", {"-V"}, kVersion},
    OutcomeCase{"HelpAmongArguments", {"S:x", "--exact", "-h", "D:y"}, kHelp},
    OutcomeCase{"HelpBeforeAMistake", {"--help", "--bogus"}, kHelp},
    OutcomeCase{"MistakeBeforeHelp", {"--bogus", "--help"}, kFail, "unknown option '--bogus'"},
    OutcomeCase{"UnknownOption", {"S:x", "--bogus"}, kFail, "unknown option '--bogus'"},
    OutcomeCase{"UnknownOptionWithValue", {"--bogus=1"}, kFail, "unknown option '--bogus'"},
    OutcomeCase{"NamesAreCaseSensitive", {"--Exact"}, kFail, "unknown option '--Exact'"},
    OutcomeCase{"NoAbbreviations", {"--ex"}, kFail, "unknown option '--ex'"},
    OutcomeCase{"EmptyName", {"--=x"}, kFail, "unknown option '--'"},
    OutcomeCase{"MissingValue", {"--remove=a", "--remove"}, kFail, "--remove: missing value"},
    OutcomeCase{"FlagWithValue", {"--quiet=yes"}, kFail, "--quiet: takes no value"},
    OutcomeCase{"EmptyFlagValue", {"--no-log="}, kFail, "--no-log: takes no value"},
    OutcomeCase{"HelpWithValue", {"--help=x"}, kFail, "--help: takes no value"},
    OutcomeCase{"EmptyPath", {"--duplicates="}, kFail, "--duplicates: invalid path ''"},
    OutcomeCase{"EmptyNextPath", {"--remove", ""}, kFail, "--remove: invalid path ''"},
    OutcomeCase{"EmptyStatsFile", {"--stats="}, kFail, "--stats: invalid path ''"},
    OutcomeCase{"LogToStandardOutput", {"--log=-"}, kFail, "--log: invalid path '-'"},
    OutcomeCase{"LogToStandardOutputAsNextArgument", {"--log", "-"}, kFail, "--log: invalid path '-'"},
    OutcomeCase{"MemoryEmpty", {"--memory="}, kFail, "--memory: invalid size ''"},
    OutcomeCase{"MemoryNoNumber", {"--memory=x"}, kFail, "--memory: invalid size 'x'"},
    OutcomeCase{"MemoryUnitAlone", {"--memory", "M"}, kFail, "--memory: invalid size 'M'"},
    OutcomeCase{"MemoryNegative", {"--memory=-1G"}, kFail, "--memory: invalid size '-1G'"},
    OutcomeCase{"MemoryFraction", {"--memory=1.5G"}, kFail, "--memory: invalid size '1.5G'"},
    OutcomeCase{"MemoryUnknownSuffix", {"--memory=2Q"}, kFail, "--memory: invalid size '2Q'"},
    OutcomeCase{"MemoryTwoSuffixes", {"--memory=2MB"}, kFail, "--memory: invalid size '2MB'"},
    OutcomeCase{"MemoryBlank", {"--memory= 2M"}, kFail, "--memory: invalid size ' 2M'"},
    OutcomeCase{"MemoryOverflows", {"--memory=17179869184G"}, kFail,
        "--memory: invalid size '17179869184G'"},
    OutcomeCase{"MemoryAboveAllOfIt", {"--memory=101%"}, kFail, "--memory: invalid size '101%'"},
    OutcomeCase{"MemoryMissing", {"--memory"}, kFail, "--memory: missing value"},
    OutcomeCase{"TempDirEmpty", {"--temp-dir="}, kFail, "--temp-dir: invalid path ''"},
    OutcomeCase{"DuplicatesAndDestinationOnStandardOutput", {"--duplicates=-", "D:-"}, kFail,
        "--duplicates: standard output is the destination already"}),
    test::CaseName());
// clang-format on

}  // namespace
}  // namespace vesk
