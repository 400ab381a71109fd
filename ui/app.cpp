#include "ui/app.h"

#include <cstdio>

#include "platform/gui/message_box.h"
#include "platform/message_box.h"
#include "ui/main_dialog.h"

namespace vesk {

bool CMainApp::InitInstance() {
    gui::InitCommonControls();
    gui::WinApp::InitInstance();
    const bool batchMode = gui::ArgumentCount() > 1;
    if (!gui::HasDisplay()) {
        if (!batchMode) {
            std::fputs(
                "vesk: no display to show the dialog on; give arguments to run in batch "
                "mode (vesk --help)\n",
                stderr);
            SetExitCode(2);
            return false;
        }
        // Nobody could dismiss a box: the line reader's warnings go to standard error.
    } else {
        SetOwnerlessWarningHandler(gui::ShowOwnerlessWarningBox);
    }
    CMainDlg dlg;
    dlg.DoModal();
    if (batchMode && !dlg.BatchRunFinished()) {
        SetExitCode(1);
    }
    return false;
}

}  // namespace vesk
