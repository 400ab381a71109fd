/*
 * Turns the program's arguments into run settings and an action for the caller. ParseCommandLine
 * goes through them once, left to right, and hands each either to the prefix tests or to a row of
 * the option table, whose function checks and stores the value. Those functions return a problem
 * text or nothing, and the first problem ends parsing with the action Fail. Because settings are
 * stored in order, a later --temp-dir replaces an earlier one, while --remove adds up.
 */
#include "ui/command_line.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace vesk {
namespace {

using Value = std::optional<std::string_view>;
using Problem = std::optional<std::string>;

// Removes `prefix` from the start of `text` when it is there.
bool TakePrefix(std::string& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.erase(0, prefix.size());
    return true;
}

// Tests one argument for the prefixes. The tests are no alternatives: each looks at what the
// ones before it left. Returns whether any matched.
bool ApplyPrefixes(std::string text, RunSettings& settings) {
    // The order of the tests counts: S:D:/a sets the source to D:/a and then the destination to
    // /a, but D:S:/a sets only the destination, to S:/a, because the S: test is already past.
    bool matched = false;
    if (TakePrefix(text, "S:")) {
        settings.source = text;
        matched = true;
    }
    if (TakePrefix(text, "D:")) {
        settings.destination = text;
        matched = true;
    }
    if (TakePrefix(text, "I:")) {
        settings.ignore = text;
        // Tells an I: with nothing behind it from no I: at all, as the stored text is empty in the
        // first case too.
        settings.ignoreGiven = true;
        matched = true;
    }
    if (TakePrefix(text, "F:")) {
        settings.filterFile = text;
        matched = true;
    }
    if (text.starts_with("RL")) {
        settings.policy = DuplicatePolicy::ReplaceLast;
        matched = true;
    }
    return matched;
}

Problem InvalidPath(std::string_view path) {
    return "invalid path '" + std::string(path) + "'";
}

// A file to be named: anything but the empty path.
Problem TakePath(Value value, std::string& path) {
    // The value must be present: ParseCommandLine sees to that for options that require one, and
    // SetStats tests it first. On an empty path the setting keeps its old content.
    if (value->empty()) {
        return InvalidPath(*value);
    }
    path = std::string(*value);
    return std::nullopt;
}

// The options that only switch something on.
template <bool RunSettings::*flag>
Problem SetFlag(RunSettings& settings, Value) {
    // The member is a template argument, so each flag gets a function of its own with the
    // signature the table needs.
    settings.*flag = true;
    return std::nullopt;
}

// For --help and --version, which work through their action alone; ParseCommandLine calls the
// function of every option it accepts, so they need one too.
Problem NoSetting(RunSettings&, Value) {
    return std::nullopt;
}

Problem SetRemove(RunSettings& settings, Value value) {
    std::string path;
    if (Problem problem = TakePath(value, path)) {
        return problem;
    }
    settings.removeLists.push_back(std::move(path));
    return std::nullopt;
}

Problem SetDuplicates(RunSettings& settings, Value value) {
    return TakePath(value, settings.duplicatesPath);
}

Problem SetStats(RunSettings& settings, Value value) {
    settings.stats = true;
    // A plain --stats after --stats=FILE drops the file again.
    settings.statsPath.clear();
    return value ? TakePath(value, settings.statsPath) : std::nullopt;
}

// The later of --log and --no-log wins.
Problem SetNoLog(RunSettings& settings, Value) {
    settings.noLog = true;
    settings.logPath.clear();
    return std::nullopt;
}

Problem SetLog(RunSettings& settings, Value value) {
    // The run log is appended to under a lock, which standard output cannot take.
    if (*value == "-") {
        return InvalidPath(*value);
    }
    settings.noLog = false;
    return TakePath(value, settings.logPath);
}

// A size as sort -S takes it: a whole number, in KiB unless a suffix says b (bytes), K, M, G
// or T (powers of 1024) or % (of the physical memory).
Problem SetMemory(RunSettings& settings, Value value) {
    const std::string_view text = *value;
    std::uint64_t number = 0;
    // Reads digits only, with no sign or leading space accepted, and stops at the first other
    // character, so the suffix is whatever remains.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    const std::string_view suffix = text.substr(static_cast<std::size_t>(end - text.data()));
    constexpr std::string_view kUnits = "bkmgt";
    // The position in kUnits is the power of 1024: b is 0, k is 1, t is 4. No suffix counts as k,
    // so 512 gives 524288 bytes and 2M gives 2 << 20, or 2097152.
    const std::size_t unit =
        suffix.size() == 1
            ? kUnits.find(static_cast<char>(std::tolower(static_cast<unsigned char>(suffix[0]))))
        : suffix.empty() ? 1
                         : std::string_view::npos;
    // With % or an unknown suffix, unit is npos and this is no usable shift; the conditions below
    // keep it from being applied.
    const int shift = 10 * static_cast<int>(unit);
    const bool percent = suffix == "%";
    // Comparing before shifting makes sure no high bits get lost: with T the largest number
    // accepted is 16777215.
    const bool fits =
        percent ? number <= 100 : unit != std::string_view::npos && number <= (UINT64_MAX >> shift);
    // A number too large for 64 bits leaves number at 0, which would pass as fitting; only the
    // error code reveals it.
    if (error != std::errc() || text.empty() || !fits) {
        return "invalid size '" + std::string(text) + "'";
    }
    settings.memoryUnit = percent ? MemoryUnit::Percent : MemoryUnit::Bytes;
    settings.memory = percent ? number : number << shift;
    return std::nullopt;
}

Problem SetTempDir(RunSettings& settings, Value value) {
    return TakePath(value, settings.tempDir);
}

// Parsing goes on after an option with this action and stops after one with another.
constexpr CommandLineAction kRun = CommandLineAction::Run;

// clang-format off
constexpr std::array kOptions{
    CommandLineOption{"exact", '\0', OptionValue::None, "",
        "compare and write lines as they are, with no filter",
        kRun, SetFlag<&RunSettings::exact>},
    CommandLineOption{"ignore-case", '\0', OptionValue::None, "",
        "lines that differ only in letter case are duplicates",
        kRun, SetFlag<&RunSettings::ignoreCase>},
    CommandLineOption{"remove", '\0', OptionValue::Required, "FILE",
        "drop the lines that FILE holds too (repeatable)",
        kRun, SetRemove},
    CommandLineOption{"duplicates", '\0', OptionValue::Required, "FILE",
        "write every dropped line to FILE (-: standard output)",
        kRun, SetDuplicates},
    CommandLineOption{"stats", '\0', OptionValue::Optional, "FILE",
        "the run's counts as JSON to stderr, or FILE (-: stdout)",
        kRun, SetStats},
    CommandLineOption{"no-banner", '\0', OptionValue::None, "",
        "write no banner lines at the top of the destination",
        kRun, SetFlag<&RunSettings::noBanner>},
    CommandLineOption{"no-log", '\0', OptionValue::None, "",
        "open no run log (logs/ is not needed)",
        kRun, SetNoLog},
    CommandLineOption{"log", '\0', OptionValue::Required, "PATH",
        "append the run log to PATH, not to a new file in logs/",
        kRun, SetLog},
    CommandLineOption{"quiet", '\0', OptionValue::None, "",
        "no progress line and no summary, even on a terminal",
        kRun, SetFlag<&RunSettings::quiet>},
    CommandLineOption{"dry-run", '\0', OptionValue::None, "",
        "touch no destination: write only the statistics and log",
        kRun, SetFlag<&RunSettings::dryRun>},
    CommandLineOption{"memory", '\0', OptionValue::Required, "SIZE",
        "take at most SIZE of memory (K, M, G; % of the RAM)",
        kRun, SetMemory},
    CommandLineOption{"temp-dir", '\0', OptionValue::Required, "DIR",
        "put temporary files in DIR, not in $TMPDIR or /tmp",
        kRun, SetTempDir},
    CommandLineOption{"help", 'h', OptionValue::None, "",
        "show this help and exit",
        CommandLineAction::ShowHelp, NoSetting},
    CommandLineOption{"version", 'V', OptionValue::None, "",
        "show the version and exit",
        CommandLineAction::ShowVersion, NoSetting},
};
// clang-format on

const CommandLineOption* FindOption(std::string_view name) {
    for (const CommandLineOption& option : kOptions) {
        // Names must match in full and in case; an abbreviation such as --mem is unknown.
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

const CommandLineOption* FindShortOption(std::string_view argument) {
    for (const CommandLineOption& option : kOptions) {
        // Exactly a dash and one letter, so joined letters such as -hV are no option and go to the
        // prefix tests.
        if (option.shortName != '\0' && argument.size() == 2 && argument[0] == '-' &&
            argument[1] == option.shortName) {
            return &option;
        }
    }
    return nullptr;
}

CommandLine Failed(CommandLine line, std::string error) {
    // The settings gathered before the error stay in the result.
    line.action = CommandLineAction::Fail;
    line.error = std::move(error);
    return line;
}

}  // namespace

std::span<const CommandLineOption> CommandLineOptions() {
    return kOptions;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    // Any argument at all makes this a batch run, even one that matches nothing.
    line.settings.batchMode = argc > 1;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || !(argument.starts_with("--") || FindShortOption(argument))) {
            if (!ApplyPrefixes(std::string(argument), line.settings)) {
                // Not an error here: the argument is kept for the caller and parsing continues.
                line.unmatched.emplace_back(argument);
            }
            continue;
        }
        if (argument == "--") {
            // Only the first -- is swallowed; a second one goes to the prefix tests and ends up
            // among the unmatched.
            optionsEnded = true;
            continue;
        }
        const CommandLineOption* option = FindShortOption(argument);
        // In range for both forms: a short option has exactly two characters and yields an empty
        // name, replaced further down.
        std::string_view name = argument.substr(2);
        Value value;
        if (option == nullptr) {
            // Splits at the first equals sign, so --log=a=b has the value a=b. With --log= the
            // value is present but empty, which differs from a missing one.
            if (const auto equals = name.find('='); equals != std::string_view::npos) {
                value = name.substr(equals + 1);
                name = name.substr(0, equals);
            }
            option = FindOption(name);
        } else {
            name = option->name;
        }
        const std::string shown = "--" + std::string(name);
        if (option == nullptr) {
            return Failed(std::move(line), "unknown option '" + shown + "'");
        }
        if (option->value == OptionValue::None && value) {
            return Failed(std::move(line), shown + ": takes no value");
        }
        // The next argument is taken whatever it looks like, so --log --quiet logs to a file named
        // --quiet. An optional value is never fetched this way: it must be joined with an equals
        // sign.
        if (option->value == OptionValue::Required && !value) {
            if (i + 1 == argc) {
                return Failed(std::move(line), shown + ": missing value");
            }
            value = argv[++i];
        }
        if (Problem problem = option->apply(line.settings, value)) {
            return Failed(std::move(line), shown + ": " + *problem);
        }
        // Arguments behind --help or --version are not looked at, so mistakes there go unreported,
        // while one before them has already failed.
        if (option->action != CommandLineAction::Run) {
            line.action = option->action;
            return line;
        }
    }
    // Standard output takes one file only; the prefixes may come after the option.
    if (line.settings.duplicatesPath == "-" && line.settings.destination == "-") {
        return Failed(std::move(line), "--duplicates: standard output is the destination already");
    }
    return line;
}

}  // namespace vesk
