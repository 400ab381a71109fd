// The command line: each argument may fill fields and choose the duplicate policy.

#include <string>

#include "platform/gui/application.h"
#include "res/resource.h"
#include "ui/main_dialog.h"

namespace vesk {
namespace {

// Removes `prefix` from the start of `text` when it is there.
bool TakePrefix(std::string& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.erase(0, prefix.size());
    return true;
}

}  // namespace

void CMainDlg::ApplyCommandLine() {
    const int count = gui::ArgumentCount();
    if (count <= 1) {
        return;
    }
    // The tests are no alternatives: each looks at what the ones before it left.
    for (int i = 1; i < count; ++i) {
        std::string text(gui::Argument(i));
        if (TakePrefix(text, "S:")) {
            SetField(kSourceField, text);
        }
        if (TakePrefix(text, "D:")) {
            SetField(kDestinationField, text);
        }
        if (TakePrefix(text, "I:")) {
            SetField(kIgnoreField, text);
        }
        if (TakePrefix(text, "F:")) {
            SetField(kFilterField, text);
        }
        if (text.starts_with("RL")) {
            m_bReplaceFirst = false;
        }
    }
}

}  // namespace vesk
