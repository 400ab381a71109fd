#pragma once

#include <string>

#include "engine/run_observer.h"
#include "engine/run_settings.h"

namespace vesk {

/// A batch run's observer where there is no window: warnings go to standard error at once,
/// since nobody could dismiss them.
class ConsoleObserver : public RunObserver {
  public:
    void ShowFilterWarning(const std::string& caption, const std::string& text) override;
    void ShowOverflowWarning(const std::string& title, const std::string& text) override;
};

/// Runs the batch of `settings` (the command line's) without a window: empty fields take their
/// run-time defaults, and an error that ends the run goes to standard error as
/// "vesk: <path>: <reason>". Returns the exit status: 0 when the run reached its end, 1 when
/// it failed.
int RunBatchInConsole(const RunSettings& settings);

}  // namespace vesk
