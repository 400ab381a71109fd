#pragma once

#include <optional>

namespace vesk {

/// What an interactive start without a display says before it exits with status 2.
inline constexpr const char* kNoDisplayMessage =
    "vesk: no display to show the dialog on; give arguments to run in batch mode "
    "(vesk --help)\n";

/// Handles "--help" and "--version" given as the only argument: prints the usage or the
/// version to standard output and gives the exit status. Nothing for any other command line,
/// which keeps its batch-mode meaning.
std::optional<int> HandleInfoArgument(int argc, const char* const* argv);

}  // namespace vesk
