#pragma once

#include <utility>

#include "engine/run_settings.h"
#include "platform/gui/application.h"

namespace vesk {

/// The application: runs the main dialog, the program's only window, once.
class CMainApp : public gui::WinApp {
  public:
    explicit CMainApp(RunSettings startSettings) : m_startSettings(std::move(startSettings)) {}

    /// Runs the main dialog modally and returns false, which ends the program. Sets the exit
    /// status: 1 when a batch run did not reach its last step; without a reachable display,
    /// 2 for an interactive start, which cannot work, and kNoDisplayForBatchRun for a batch
    /// start, which the caller then runs without a window.
    bool InitInstance() override;

  private:
    RunSettings m_startSettings;
};

}  // namespace vesk
