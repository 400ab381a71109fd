#include "ui/app.h"

#include <cstdio>

#include "ui/main_dialog.h"
#include "ui/usage.h"

namespace vesk {

bool CMainApp::InitInstance() {
    gui::InitCommonControls();
    gui::WinApp::InitInstance();
    if (!gui::HasDisplay() && !m_startSettings.batchMode) {
        std::fputs(kNoDisplayMessage, stderr);
        SetExitCode(2);
        return false;
    }
    CMainDlg dlg(m_startSettings);
    dlg.DoModal();
    if (m_startSettings.batchMode && !dlg.BatchRunFinished()) {
        SetExitCode(1);
    }
    return false;
}

}  // namespace vesk
