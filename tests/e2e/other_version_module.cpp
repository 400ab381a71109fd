// A window module of another version than the program's: the program must refuse it before it
// calls its entry point, which would read the start as a struct that it is not.

#include "ui/gui_entry.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t VeskGuiVersion() noexcept {
    return vesk::kGuiStartVersion + 1;
}

extern "C" __attribute__((visibility("default"))) int VeskGuiRun(const VeskGuiStart*) noexcept {
    return 99;
}
