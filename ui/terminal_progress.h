#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/run_observer.h"
#include "platform/file.h"

namespace vesk {

/// The progress line of a batch run on a terminal: once the run has lasted half a second, one
/// line on standard error with the lines read, the share of the source read (when its size is
/// known), the duplicates so far and the rate, redrawn at most ten times a second. At the end
/// the line is erased and one summary line follows. The caller decides whether the output is a
/// terminal; on anything else nothing of this is written.
class TerminalProgress {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// Writes to a copy of `fd`; `clock` is the steady clock by default.
    explicit TerminalProgress(int fd, Clock clock = {});

    /// Redraws the line when it is due. Cheap when it is not.
    void Update(const RunProgress& progress);

    /// Erases the line, so that other output can take its place; the next Update draws it again.
    void Erase();

    /// Erases the line and writes the summary of a run that reached its end; `outcome` says
    /// what it wrote: "out.acl written".
    void Finish(const RunProgress& progress, const std::string& outcome);

  private:
    void Write(const std::string& text);

    File m_output;  // a copy of the descriptor given
    Clock m_clock;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn;
    bool m_drawn = false;  // the line is on the screen
    bool m_everDrawn = false;
};

/// The progress line's text, without line break: "vesk: 1234567 lines read (45%), 2345
/// duplicates, 1.2 M lines/s".
std::string FormatProgress(const RunProgress& progress, double seconds);

/// The summary: lines read, kept, dropped as duplicates, removed (when any were), ignored,
/// what was written and the time.
std::string FormatSummary(const RunProgress& progress, const std::string& outcome, double seconds);

}  // namespace vesk
