// The window module's two exported functions: its version of the start, and the entry point.

#include <type_traits>

#include "platform/code_page.h"
#include "platform/gui/application.h"
#include "platform/gui/resources.h"
#include "res/resources.h"
#include "ui/app.h"
#include "ui/gui_entry.h"
#include "ui/gui_start.h"

namespace {

// The program's code page, which it took from the locale; an unknown value is single-byte.
vesk::CodePage CodePageOf(std::int32_t value) {
    return value >= 0 && value <= static_cast<std::int32_t>(vesk::CodePage::Uhc)
               ? static_cast<vesk::CodePage>(value)
               : vesk::CodePage::SingleByte;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint32_t VeskGuiVersion() noexcept {
    return vesk::kGuiStartVersion;
}

extern "C" __attribute__((visibility("default"))) int VeskGuiRun(
    const VeskGuiStart* start) noexcept {
    // The module's copy of the text layer is its own. Its interrupt cleanup, its own too,
    // takes the signals over only when a run here registers a cleanup: a batch run handed
    // back runs in the program, under the program's handlers.
    vesk::SetCodePage(CodePageOf(start->codePage));
    vesk::gui::SetResourceModule(vesk::ProgramResources());
    vesk::CMainApp app(vesk::ToRunSettings(start->settings));
    return vesk::gui::FrameworkMain(start->programPath);
}

// The functions have the types that the program looks them up with.
static_assert(std::is_same_v<decltype(&VeskGuiVersion), VeskGuiVersionFunction>);
static_assert(std::is_same_v<decltype(&VeskGuiRun), VeskGuiRunFunction>);
