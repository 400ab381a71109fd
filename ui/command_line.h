#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_settings.h"

namespace vesk {

/// What a start of the program asks for.
enum class CommandLineAction { Run, ShowHelp, ShowVersion, Fail };

/// How an option takes its value. An optional value is given only as "--name=value", so that
/// the argument after such an option stays an argument of its own.
enum class OptionValue { None, Required, Optional };

/// One option of the command line: "--name", its value and its line in --help. Adding an
/// option is adding one of these to the table.
struct CommandLineOption {
    std::string_view name;  // without the leading "--"
    char shortName;         // '\0' for none: "-h" is "--help"
    OptionValue value;
    std::string_view valueName;  // what --help calls the value: "FILE"
    std::string_view help;       // its line in --help
    CommandLineAction action;    // Run, or what the option asks for instead
    /// Sets the option in `settings` from its value (nothing when it takes none or none was
    /// given). Returns what is wrong with the value, as "invalid path ''", or nothing.
    std::optional<std::string> (*apply)(RunSettings& settings,
                                        std::optional<std::string_view> value);
};

/// Every option, in the order --help lists them.
std::span<const CommandLineOption> CommandLineOptions();

/// The command line, read.
struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    RunSettings settings;
    /// For Fail: what is wrong, without the program's name: "unknown option '--x'".
    std::string error;
    /// The arguments that are no option and match no prefix, in their order.
    std::vector<std::string> unmatched;
};

/// Reads the program's arguments (`argv[0]` is the program); looks at nothing else.
///
/// An argument that begins with "--" is an option: "--name=value", or "--name value" for one
/// whose value is required; "-h" is "--help", "-V" is "--version". "--" alone ends the options.
/// Every other argument is tested for "S:", "D:", "I:", "F:" and "RL" in this order, each test
/// looking at what the ones before it left, starting from the dialog's field defaults: a prefix
/// sets the field to the rest of the argument (which may be empty), "RL" chooses ReplaceLast.
/// Any argument at all makes it a batch run. A later option or field replaces an earlier one;
/// "--remove" adds a list.
///
/// The arguments are taken in order up to the first that decides the action: "--help" and
/// "--version" ask for the usage or the version, an unknown option, a missing value or one
/// that does not parse make it Fail.
CommandLine ParseCommandLine(int argc, const char* const* argv);

/// The second line of every complaint about the command line.
inline constexpr std::string_view kTryHelp = "Try 'vesk --help' for more information.";

}  // namespace vesk
