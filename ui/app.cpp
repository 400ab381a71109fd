/*
 * Without a reachable display it only sets an exit code; otherwise it runs the main dialog to its
 * end.
 */
#include "ui/app.h"

#include <cstdio>

#include "ui/gui_entry.h"
#include "ui/main_dialog.h"
#include "ui/usage.h"

namespace vesk {

bool CMainApp::InitInstance() {
    if (!gui::HasDisplay()) {
        if (m_startSettings.batchMode) {
            SetExitCode(kNoDisplayForBatchRun);
        } else {
            std::fputs(NoDisplayMessage(gui::WhyNoDisplay()).c_str(), stderr);
            SetExitCode(2);
        }
        return false;
    }
    gui::InitCommonControls();
    gui::WinApp::InitInstance();
    CMainDlg dlg(m_startSettings);
    dlg.DoModal();
    // Asked only after DoModal has returned; a finished batch run keeps the exit code it already
    // has.
    if (m_startSettings.batchMode && !dlg.BatchRunFinished()) {
        SetExitCode(dlg.BatchFailureStatus());
    }
    return false;
}

}  // namespace vesk
