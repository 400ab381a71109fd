#pragma once

#include <optional>
#include <string>

#include "engine/line_reader.h"
#include "engine/removal_list.h"
#include "engine/run_log.h"
#include "engine/run_observer.h"
#include "engine/run_settings.h"
#include "engine/run_tuning.h"
#include "platform/text.h"

namespace vesk {

/// The size of both line readers' buffers.
inline constexpr std::uint32_t kReaderBufferSize = 2048;

/// One deduplication run: reads the source line by line, copies lines that begin with the
/// ignore prefix, keeps the first of every group of duplicates (or, under ReplaceLast, the
/// latest in the first one's place), writes the kept lines under the two banner lines to the
/// destination and records every decision in `log`, which the caller keeps from run to run.
/// The settings are taken as they are: the caller puts the run-time defaults in place first.
/// The observer hears the readers' warnings, the run's progress, and, in interactive runs
/// only, the filter warning; at the end, what the run counted.
///
/// The settings' options: without banner lines the destination starts with the first kept
/// line, and the log numbers the lines as it would with them; without a log no file is
/// opened; a log path of its own is appended to in place of logs/; a dry run writes no
/// destination at all, and counts what it would have written. `tuning` says how the run spreads
/// over threads; hosts pass TuningForThisMachine().
///
/// Returning means the run reached its end. The destination is replaced whole when the run
/// succeeds and left as it was otherwise, so it may name the source or the filter file. One
/// that cannot be replaced (a device, a FIFO, "-" for standard output) is written in place once
/// the source has been read. A source that cannot be opened, another file error (FileError,
/// with the path and the reason) or exhausted memory (std::bad_alloc) ends the run where it
/// happens and leaves it here. Either way the run log is closed when the run ends.
void RunDedup(const RunSettings& settings, RunObserver& observer, CRunLog& log,
              const RunTuning& tuning);

/// What ended a run that failed, as a host tells it.
struct RunFailure {
    /// "<path>: <reason>" for a file error, "<source>: out of memory" for exhausted memory, the
    /// text of any other exception ("cannot start a thread: <reason>").
    std::string message;
    /// The exit status of a batch run that ended so.
    int status = 1;
    /// The reader of standard output went away: a batch run ends without a word, with the
    /// status of a program that SIGPIPE ended, as the tools of a pipeline do.
    bool quiet = false;
};

/// RunDedup, with the error that ended a run turned into what a host tells the user. Nothing
/// when the run reached its end.
std::optional<RunFailure> TryRunDedup(const RunSettings& settings, RunObserver& observer,
                                      CRunLog& log, const RunTuning& tuning);

/// How the run's readers split their files: exactly under --exact.
inline LineGrammar SourceGrammar(const RunSettings& settings) {
    return settings.exact ? LineGrammar::Exact : LineGrammar::Classic;
}

/// The run's filter step: opens the file that the filter field names, else the standard
/// filter file, reads its rules into `ruleList` and logs how that went; under --exact it reads
/// nothing and logs that instead. Without either file
/// the observer is shown the filter warning, unless it is a batch run. `filterReader` is left
/// open on the file it read.
void LoadRuleList(const RunSettings& settings, RunObserver& observer, CRunLog& log,
                  CLineReader& filterReader, TextArray& ruleList);

/// Reads the lists that --remove names into `removal`, in their order, each logged before its
/// lines are read. Throws FileError for a list that cannot be opened or read.
void ReadRemovalLists(const RunSettings& settings, RunObserver& observer, CRunLog& log,
                      RemovalList& removal);

}  // namespace vesk
