#pragma once

#include <optional>
#include <string>

#include "engine/run_observer.h"
#include "engine/run_settings.h"
#include "ui/command_line.h"
#include "ui/terminal_progress.h"

namespace vesk {

/// A batch run's observer where there is no window: warnings go to standard error at once,
/// since nobody could dismiss them. With a progress line (standard error is a terminal and
/// no --quiet) it also shows the run's progress there, and a summary at the end; elsewhere
/// (cron, scripts) a run that succeeds stays silent.
class ConsoleObserver : public RunObserver {
  public:
    explicit ConsoleObserver(bool showProgress);

    void ShowFilterWarning(const std::string& caption, const std::string& text) override;
    void ShowOverflowWarning(const std::string& title, const std::string& text) override;
    void ShowNotice(const std::string& text) override;
    void OnStandardFilterInstead(const std::string& path, int error) override;
    void OnSpoolingSource(const std::string& source, const std::string& directory) override;
    void OnProgress(const RunProgress& progress) override;
    void OnFinished(const RunProgress& counts) override;

    /// Takes the progress line away: the run reached its end (`outcome` then says what it
    /// wrote, for the summary), or it failed (no outcome), so that the error's line stands
    /// alone.
    void Finish(const std::optional<std::string>& outcome);

    /// What the run counted, once it reached its end.
    const RunProgress& Counts() const noexcept { return m_latest; }

  private:
    // Writes one line of its own on standard error, the progress line erased first.
    void Say(const std::string& line);

    std::optional<TerminalProgress> m_progress;
    RunProgress m_latest;
};

/// Runs the batch of `line` (the command line's) without a window: the arguments that matched
/// nothing are named on standard error first, empty fields take their run-time defaults, and
/// an error that ends the run goes to standard error as "vesk: <path>: <reason>". After a run
/// that reached its end, the statistics go where --stats asked. Returns the exit status: 0
/// when the run reached its end, 1 when it (or writing its statistics) failed, 141 without a
/// word when the reader of standard output went away.
int RunBatchInConsole(const CommandLine& line);

}  // namespace vesk
