#include "ui/usage.h"

#include <cstdio>
#include <string_view>

#include "res/version_info.h"

namespace vesk {
namespace {

constexpr std::string_view kUsageHead =
    R"(Usage: vesk                 open the dialog
       vesk ARGUMENT...     batch mode: run once with the fields the arguments set, then end
       vesk --help | --version

vesk removes duplicate lines from a list. Each argument is tested for these prefixes, in this
order, and each test looks at what the ones before it left:
  S:PATH    the source list           field default "banned.acl"  (empty: "banned.acl")
  D:PATH    the destination file      field default "tamen.acl"   (empty: "tamenka-vulotra.acl")
  I:TEXT    the ignore prefix         field default "#"           (empty: "#")
  F:PATH    the filter file           field default "vesk.ini"    (unreadable or empty: the
                                                                   standard filter file vesk.ini)
  RL        keep the latest line of a group of duplicates, in the first one's place
            (ReplaceLast); the default keeps the first (ReplaceFirst)
Any argument starts batch mode, also one that matches no prefix. Example:
  vesk S:banned.acl D:clean.acl F:rules.ini RL

Options, for a batch run. An argument that begins with "--" is an option, up to "--" alone,
which ends them; S:--x names the source "--x". A value goes as --name=VALUE or --name VALUE,
an optional one ([=FILE]) only as --name=FILE.
)";

constexpr std::string_view kUsageTail = R"(
The run log goes to logs/<MM-DD-YYYY HH-MM>.log below the current directory; logs/ must exist.
Without a display, batch mode runs headless; the dialog needs a display.
Exit status: 0 when the run (or the session) ended normally, 1 when a batch run failed,
2 when the program cannot start (a mistake in the options, the dialog without a display, or
its module missing).
)";

// "  -h, --help" or "      --stats[=FILE]", then the option's line from the given column.
std::string OptionLine(const CommandLineOption& option) {
    constexpr std::size_t kHelpColumn = 26;
    std::string line = option.shortName != '\0' ? std::string("  -") + option.shortName + ", "
                                                : std::string(6, ' ');
    line += "--" + std::string(option.name);
    const std::string value(option.valueName);
    if (option.value == OptionValue::Required) {
        line += "=" + value;
    } else if (option.value == OptionValue::Optional) {
        line += "[=" + value + "]";
    }
    line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
    return line + std::string(option.help) + "\n";
}

}  // namespace

std::string UsageText() {
    std::string text(kUsageHead);
    for (const CommandLineOption& option : CommandLineOptions()) {
        text += OptionLine(option);
    }
    return text + std::string(kUsageTail);
}

int AnswerCommandLine(const CommandLine& line) {
    switch (line.action) {
        case CommandLineAction::ShowHelp: {
            const std::string usage = UsageText();
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return 0;
        }
        case CommandLineAction::ShowVersion: {
            const VersionInfo& version = ProgramVersion();
            std::printf("vesk %.*s\n%.*s\n", static_cast<int>(version.productVersionText.size()),
                        version.productVersionText.data(),
                        static_cast<int>(version.comments.size()), version.comments.data());
            return 0;
        }
        case CommandLineAction::Fail:
            std::fprintf(stderr, "vesk: %s\n%.*s\n", line.error.c_str(),
                         static_cast<int>(kTryHelp.size()), kTryHelp.data());
            return 2;
        case CommandLineAction::Run:
            break;
    }
    return 0;
}

}  // namespace vesk
