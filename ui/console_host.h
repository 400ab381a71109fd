#pragma once

#include <optional>
#include <string>

#include "engine/run_observer.h"
#include "engine/run_settings.h"
#include "ui/terminal_progress.h"

namespace vesk {

/// A batch run's observer where there is no window: warnings go to standard error at once,
/// since nobody could dismiss them. When standard error is a terminal it also shows the run's
/// progress there, and a summary at the end; elsewhere (cron, scripts) a run that succeeds
/// stays silent.
class ConsoleObserver : public RunObserver {
  public:
    explicit ConsoleObserver(bool onTerminal);

    void ShowFilterWarning(const std::string& caption, const std::string& text) override;
    void ShowOverflowWarning(const std::string& title, const std::string& text) override;
    void ShowNotice(const std::string& text) override;
    void OnProgress(const RunProgress& progress) override;

    /// Takes the progress line away: the run reached its end and wrote `destination`, or it
    /// failed (`destination` empty), so that the error's line stands alone.
    void Finish(const std::string& destination);

  private:
    std::optional<TerminalProgress> m_progress;
    RunProgress m_latest;
};

/// Runs the batch of `settings` (the command line's) without a window: empty fields take their
/// run-time defaults, and an error that ends the run goes to standard error as
/// "vesk: <path>: <reason>". Returns the exit status: 0 when the run reached its end, 1 when
/// it failed.
int RunBatchInConsole(const RunSettings& settings);

}  // namespace vesk
