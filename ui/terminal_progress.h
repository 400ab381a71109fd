#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/run_observer.h"
#include "platform/digit_grouping.h"
#include "platform/file.h"

namespace vesk {

/// How the progress line is written: its room on the terminal and the locale's digit groups.
struct ProgressStyle {
    unsigned columns = 80;  // the terminal's width; the line takes one column less
    DigitGrouping grouping;
};

/// The progress line of a batch run on a terminal: once the run has lasted half a second, one
/// line on standard error with the lines read, the share of the source read and an estimate of
/// the time left (when its size is known), the duplicates so far, the rate and the time taken,
/// redrawn at most ten times a second, and at once after the terminal changed its size. It
/// fits the terminal's width, so it never wraps, and it is erased before any other message,
/// the one of an interruption included. At the end one summary line takes its place. The
/// caller decides whether the output is a terminal; on anything else nothing of this is
/// written.
class TerminalProgress {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Columns = std::function<std::optional<unsigned>()>;

    /// Writes to a copy of `fd`; `clock` is the steady clock by default, `columns` gives the
    /// terminal's width (by default that of `fd`, asked again after each SIGWINCH).
    explicit TerminalProgress(int fd, Clock clock = {}, Columns columns = {},
                              DigitGrouping grouping = DigitGroupingFromEnvironment());
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    /// Redraws the line when it is due. Cheap when it is not.
    void Update(const RunProgress& progress);

    /// Erases the line, so that other output can take its place; the next Update draws it again.
    void Erase();

    /// Erases the line and writes the summary of a run that reached its end; `outcome` says
    /// what it wrote: "out.acl written".
    void Finish(const RunProgress& progress, const std::string& outcome);

  private:
    void Write(const std::string& text);
    void MeasureColumns();

    File m_output;  // a copy of the descriptor given
    Clock m_clock;
    Columns m_columns;
    ProgressStyle m_style;
    std::chrono::steady_clock::time_point m_start;
    unsigned m_pass = 1;
    std::chrono::steady_clock::time_point m_passStart;  // when the pass shown began
    std::chrono::steady_clock::time_point m_lastDrawn;
    bool m_drawn = false;  // the line is on the screen
    bool m_everDrawn = false;
};

/// The progress line's text, without line break, in at most `style.columns - 1` columns:
/// "vesk: 1,234,567 lines read (45%), 2,345 duplicates, 1.2 M lines/s, 0:12 elapsed, about
/// 0:15 left". Where the room is short, the rate goes first, then the duplicates, the time
/// taken and the time left; the lines read are cut to the room as the last resort. A run in
/// partitions names its pass first ("vesk: pass 2 of 3, 1,234 lines read (45%), ..."), and
/// its rate and time left are those of the pass, which has lasted `passSeconds`.
std::string FormatProgress(const RunProgress& progress, double seconds,
                           const ProgressStyle& style = {},
                           std::optional<double> passSeconds = std::nullopt);

/// The summary: lines read, kept, dropped as duplicates, removed (when any were), ignored,
/// what was written, in how many passes when the run took more than one, and the time.
std::string FormatSummary(const RunProgress& progress, const std::string& outcome, double seconds,
                          const DigitGrouping& grouping = {});

}  // namespace vesk
