#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The defaults of a run's texts, each written here alone: the settings, the dialog, --help and
// the manual page take them from here.

/// The source: what the field shows at start, and what a run takes for an empty one.
inline constexpr std::string_view kDefaultSource = "banned.acl";
/// The destination that the field shows at start.
inline constexpr std::string_view kDefaultDestination = "tamen.acl";
/// The destination that a run takes for an empty field; not the one the field shows.
inline constexpr std::string_view kEmptyDestination = "tamenka-vulotra.acl";
/// The ignore prefix: what the field shows at start, and what a run takes for an empty one.
inline constexpr std::string_view kDefaultIgnore = "#";
/// The standard filter file, looked for in the current directory; the filter field shows it
/// at start.
inline constexpr std::string_view kStandardFilterFile = "vesk.ini";

/// What a duplicate does: under ReplaceFirst the line that came first stays; under
/// ReplaceLast the later line takes the kept line's place.
enum class DuplicatePolicy { ReplaceFirst, ReplaceLast };

/// How --memory gave the run's memory cap: not at all, in bytes, or in percent of the
/// machine's physical memory.
enum class MemoryUnit { None, Bytes, Percent };

/// The settings of a run. The defaults are what the dialog's fields show at start, and no
/// option given: a run with these defaults is the program's plain run.
struct RunSettings {
    std::string source{kDefaultSource};
    std::string destination{kDefaultDestination};
    std::string ignore{kDefaultIgnore};
    /// The filter file's field; empty, or naming no readable file, means the standard filter
    /// file.
    std::string filterFile{kStandardFilterFile};
    DuplicatePolicy policy = DuplicatePolicy::ReplaceFirst;
    /// The program was started with arguments: the run goes unattended, and nobody is asked
    /// about a missing filter file.
    bool batchMode = false;

    // The command line's options; the dialog sets none of them.

    /// "I:" was given; under --exact the ignore prefix applies only then.
    bool ignoreGiven = false;
    /// --exact: lines are the bytes up to LF, compared and written as they are, with no filter
    /// file.
    bool exact = false;
    /// --ignore-case: lines that differ only in letter case are duplicates.
    bool ignoreCase = false;
    /// --remove=FILE, in the order given: the lines of these lists are dropped from the source.
    std::vector<std::string> removeLists;
    /// --duplicates=FILE: every dropped line goes there; empty for none, "-" standard output.
    std::string duplicatesPath;
    /// --stats[=FILE]: the run's counts as JSON once it has ended, into statsPath: empty for
    /// standard error, "-" for standard output.
    bool stats = false;
    std::string statsPath;
    /// --no-banner: the destination starts with the first kept line.
    bool noBanner = false;
    /// --no-log: no run log is opened.
    bool noLog = false;
    /// --log=PATH: the run log's file in place of the time-stamped one under logs/.
    std::string logPath;
    /// --quiet: no progress line and no summary on a terminal.
    bool quiet = false;
    /// --dry-run: the destination is not touched; only the statistics and the log are written.
    bool dryRun = false;
    /// --memory=SIZE: the most memory the run may take, in `memoryUnit`.
    std::uint64_t memory = 0;
    MemoryUnit memoryUnit = MemoryUnit::None;
    /// --temp-dir=DIR: where the run's temporary files go; empty for $TMPDIR, else /tmp.
    std::string tempDir;

    bool operator==(const RunSettings&) const = default;
};

/// `settings` with the run-time default in place of an empty source (kDefaultSource),
/// destination (kEmptyDestination) and ignore prefix (kDefaultIgnore). Empty means no
/// character at all: blanks are kept as they are. The filter field stays as it is.
RunSettings WithRunTimeDefaults(RunSettings settings);

/// The ignore prefix that the run applies: none under --exact unless "I:" was given.
std::optional<std::string> IgnorePrefix(const RunSettings& settings);

}  // namespace vesk
