#pragma once

#include <string>

#include "engine/line_reader.h"
#include "engine/run_log.h"
#include "engine/run_observer.h"
#include "platform/text.h"

namespace vesk {

/// What a run needs of the window that hosts it.
class RunHost : public RunObserver {
  public:
    virtual ~RunHost() = default;

    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    /// The text that the filter-file field holds now.
    virtual std::string FilterFileField() = 0;

    /// Ends the host's dialog as its exit button does.
    virtual void OnOK() = 0;

    /// The duplicate policy: true keeps the first line of a group of duplicates
    /// (ReplaceFirst), false lets the latest take its place (ReplaceLast).
    virtual bool ReplaceFirst() const = 0;

    /// True when the program was started with arguments.
    virtual bool IsBatchMode() const = 0;

    /// The run log that the host keeps from run to run.
    virtual CRunLog& RunLog() = 0;
};

/// The size of both line readers' buffers.
inline constexpr std::uint32_t kReaderBufferSize = 2048;

/// One deduplication run: reads `source` line by line, copies lines that begin with `ignore`,
/// keeps the first of every group of duplicates (or, under ReplaceLast, the latest in the
/// first one's place), writes the kept lines under the two banner lines to `destination` and
/// records every decision in the host's run log.
///
/// The destination is replaced whole when the run succeeds and left as it was otherwise, so it
/// may name the source or the filter file. One that cannot be replaced (a device, a FIFO, "-"
/// for standard output) is written in place once the source has been read. A file error
/// (FileError, with the path and the reason) or exhausted memory (std::bad_alloc) ends the run
/// where it happens and leaves it here; the later steps, the wait cursor's end and the batch
/// close included, do not happen.
void RunDedup(RunHost& host, std::string source, std::string destination, std::string ignore);

/// The run's filter step: opens the file that the filter-file field names, else the standard
/// filter file, reads its rules into `ruleList` and logs how that went. Without either file an
/// interactive run shows the filter warning. `filterReader` is left open on the file it read.
void LoadRuleList(RunHost& host, CLineReader& filterReader, TextArray& ruleList);

}  // namespace vesk
