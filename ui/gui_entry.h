#pragma once

// What the program and its window module agree on. Both are built from the same tree, so the
// settings pass as they are.

#include "engine/run_settings.h"

namespace vesk {

/// The exit status with which the window module hands a batch run back because no display
/// could be reached after all: the caller runs it without a window.
inline constexpr int kNoDisplayForBatchRun = 75;

/// The file name of the window module, and the name of its entry point.
inline constexpr const char* kGuiModuleName = "libvesk-gui.so";
inline constexpr const char* kGuiEntryName = "VeskGuiMain";

/// The entry point: shows the dialog, started with `settings` (the command line's), and gives
/// the exit status once it has closed: 0, 1 for a failed batch run, 2 for an interactive start
/// without a reachable display, or kNoDisplayForBatchRun. `programPath` is argv[0]. Nothing is
/// thrown across it: the module and the program each have a C++ runtime of their own.
using GuiEntry = int (*)(const RunSettings* settings, const char* programPath) noexcept;

}  // namespace vesk
