/*
 * Builds the texts that answer a command line without starting a run, and the message for a
 * missing display. UsageText joins fixed blocks with rows generated from the default constants and
 * from the option table, so those rows follow the values they describe. AnswerCommandLine picks
 * the answer by the parsed action, writes it to standard output or standard error and returns the
 * exit status. NoDisplayMessage only returns its text; writing it is left to the caller.
 */
#include "ui/usage.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/run_settings.h"
#include "res/version_info.h"

namespace vesk {
namespace {

constexpr std::string_view kUsageHead =
    R"(Usage: vesk                 open the dialog
       vesk ARGUMENT...     batch mode: run once with the fields the arguments set, then end
       vesk --help | --version

vesk removes duplicate lines from a list. Each argument is tested for these prefixes, in this
order, and each test looks at what the ones before it left:
)";

// After the rows of the prefixes that set a field.
constexpr std::string_view kUsagePolicyAndOptions =
    R"(  RL        keep the latest line of a group of duplicates, in the first one's place
            (ReplaceLast); the default keeps the first (ReplaceFirst)
Any argument starts batch mode, also one that matches no prefix. Example:
  vesk S:banned.acl D:clean.acl F:rules.ini RL

Options, for a batch run. An argument that begins with "--" is an option, up to "--" alone,
which ends them; S:--x names the source "--x". A value goes as --name=VALUE or --name VALUE,
an optional one ([=FILE]) only as --name=FILE.
)";

// Begins with a line break: the row before it has ended its own line, so this one leaves a blank
// line between them.
constexpr std::string_view kUsageTail = R"(
The run log goes to logs/<MM-DD-YYYY HH-MM>.log below the current directory; logs/ must exist.
Without a display, batch mode runs headless; the dialog needs a display.
Exit status: 0 when the run (or the session) ended normally, 1 when a batch run failed,
2 when the program cannot start (a mistake in the options, the dialog without a display, or
its module missing), 141 when the reader of standard output went away.
)";

std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

// A row of the prefixes' table: the field's default in a column of its own, then in brackets
// what a run takes when the field is empty, which may go on in a second line under the first.
std::string PrefixRow(std::string_view prefixAndMeaning, std::string_view fieldDefault,
                      std::string_view whenEmpty, std::string_view whenEmptyGoesOn = {}) {
    constexpr std::size_t kDefaultColumnWidth = 14;
    std::string row = "  ";
    row.append(prefixAndMeaning).append("field default ");
    // Counted from the row's current length, so the columns of different rows line up only if
    // their `prefixAndMeaning` texts are equally long. A default of five characters takes eight
    // with its quotes and the space, and six spaces fill the column.
    const std::size_t whenEmptyColumn = row.size() + kDefaultColumnWidth;
    row.append(Quoted(fieldDefault)).push_back(' ');
    // A default too long for the column pushes the bracket to the right; without this test, resize
    // would cut the row short.
    if (row.size() < whenEmptyColumn) {
        row.resize(whenEmptyColumn, ' ');
    }
    row.append("(").append(whenEmpty);
    if (!whenEmptyGoesOn.empty()) {
        // The extra space steps over the opening bracket, so the second line starts under the
        // first letter of the text above it.
        row.append("\n").append(whenEmptyColumn + 1, ' ').append(whenEmptyGoesOn);
    }
    return row.append(")\n");
}

// The fields' rows, with the defaults of a run's texts.
std::string FieldRows() {
    // The meanings are padded with spaces to one common width, which PrefixRow relies on; a
    // changed text needs its padding adjusted. The destination's row names a different constant
    // for the empty field than for the field default.
    return PrefixRow("S:PATH    the source list           ", kDefaultSource,
                     "empty: " + Quoted(kDefaultSource)) +
           PrefixRow("D:PATH    the destination file      ", kDefaultDestination,
                     "empty: " + Quoted(kEmptyDestination)) +
           PrefixRow("I:TEXT    the ignore prefix         ", kDefaultIgnore,
                     "empty: " + Quoted(kDefaultIgnore)) +
           PrefixRow("F:PATH    the filter file           ", kStandardFilterFile,
                     "unreadable or empty: the",
                     "standard filter file " + std::string(kStandardFilterFile));
}

// "  -h, --help" or "      --stats[=FILE]", then the option's line from the given column.
std::string OptionLine(const CommandLineOption& option) {
    constexpr std::size_t kHelpColumn = 26;
    // Six spaces are the width of "  -h, ", so long names line up whether or not there is a short
    // one.
    std::string line = option.shortName != '\0' ? std::string("  -") + option.shortName + ", "
                                                : std::string(6, ' ');
    line += "--" + std::string(option.name);
    const std::string value(option.valueName);
    if (option.value == OptionValue::Required) {
        line += "=" + value;
    } else if (option.value == OptionValue::Optional) {
        line += "[=" + value + "]";
    }
    // At least two spaces part the option from its help. "  -h, --help" has 12 characters and is
    // filled up to 26; one of 30 grows to 32 and its help starts further right, so nothing is cut.
    line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
    return line + std::string(option.help) + "\n";
}

}  // namespace

std::string NoDisplayMessage(std::string_view why) {
    std::string message = "vesk: no display to show the dialog on";
    // The reason goes in brackets before the semicolon; without one, the sentence closes up and no
    // empty brackets appear.
    if (!why.empty()) {
        message.append(" (").append(why).append(")");
    }
    return message.append("; give arguments to run in batch mode (vesk --help)\n");
}

std::string UsageText() {
    std::string text(kUsageHead);
    text += FieldRows();
    text += kUsagePolicyAndOptions;
    // One row for each entry of the option table, in its order, so a new entry shows up here
    // without a change to this function.
    for (const CommandLineOption& option : CommandLineOptions()) {
        text += OptionLine(option);
    }
    return text + std::string(kUsageTail);
}

// A Run writes nothing and returns 0, the same status as help and version, so the caller has to
// look at `line.action` to tell them apart.
int AnswerCommandLine(const CommandLine& line) {
    switch (line.action) {
        case CommandLineAction::ShowHelp: {
            const std::string usage = UsageText();
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return 0;
        }
        case CommandLineAction::ShowVersion: {
            const VersionInfo& version = ProgramVersion();
            // A string_view need not end in a null character, so each text goes with its length;
            // the precision of "%.*s" must be an int, hence the casts.
            std::printf("vesk %.*s\n%.*s\n", static_cast<int>(version.productVersionText.size()),
                        version.productVersionText.data(),
                        static_cast<int>(version.comments.size()), version.comments.data());
            return 0;
        }
        case CommandLineAction::Fail:
            std::fprintf(stderr, "vesk: %s\n%.*s\n", line.error.c_str(),
                         static_cast<int>(kTryHelp.size()), kTryHelp.data());
            // The status that the usage text gives for a mistake in the options, distinct from the
            // 1 of a failed batch run.
            return 2;
        case CommandLineAction::Run:
            break;
    }
    return 0;
}

}  // namespace vesk
