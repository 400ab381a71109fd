// The window module's entry point, the only symbol that the module exports.

#include <type_traits>

#include "platform/code_page.h"
#include "platform/gui/application.h"
#include "platform/gui/resources.h"
#include "res/resources.h"
#include "ui/app.h"
#include "ui/gui_entry.h"

extern "C" __attribute__((visibility("default"))) int VeskGuiMain(
    const vesk::RunSettings* settings, const char* programPath) noexcept {
    // The module has its own copy of the text layer, whose code page is set here too.
    vesk::SetCodePageFromLocale();
    vesk::gui::SetResourceModule(vesk::ProgramResources());
    vesk::CMainApp app(*settings);
    return vesk::gui::FrameworkMain(programPath);
}

// The entry point has the type that the program looks it up with.
static_assert(std::is_same_v<decltype(&VeskGuiMain), vesk::GuiEntry>);
