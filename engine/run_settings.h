#pragma once

#include <string>

namespace vesk {

/// What a duplicate does: under ReplaceFirst the line that came first stays; under
/// ReplaceLast the later line takes the kept line's place.
enum class DuplicatePolicy { ReplaceFirst, ReplaceLast };

/// The settings of a run. The defaults are what the dialog's fields show at start.
struct RunSettings {
    std::string source = "banned.acl";
    std::string destination = "tamen.acl";
    std::string ignore = "#";
    /// The filter file's field; empty, or naming no readable file, means the standard filter
    /// file.
    std::string filterFile = "vesk.ini";
    DuplicatePolicy policy = DuplicatePolicy::ReplaceFirst;
    /// The program was started with arguments: the run goes unattended, and nobody is asked
    /// about a missing filter file.
    bool batchMode = false;
};

/// `settings` with the run-time default in place of an empty source ("banned.acl"),
/// destination ("tamenka-vulotra.acl") and ignore prefix ("#"). Empty means no character at
/// all: blanks are kept as they are. The filter field stays as it is.
RunSettings WithRunTimeDefaults(RunSettings settings);

}  // namespace vesk
