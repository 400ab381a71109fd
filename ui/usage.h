#pragma once

#include <optional>

namespace vesk {

/// Handles "--help" and "--version" given as the only argument: prints the usage or the
/// version to standard output and gives the exit status. Nothing for any other command line,
/// which keeps its batch-mode meaning.
std::optional<int> HandleInfoArgument(int argc, const char* const* argv);

}  // namespace vesk
