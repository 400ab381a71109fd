#pragma once

#include "engine/run_settings.h"

namespace vesk {

/// Loads the window module and runs the dialog in it with `settings`; returns its exit status
/// (see GuiEntry). The module is looked for beside the program (the build tree), then in
/// lib/vesk/ beside the program's bin/ directory (an installed program), both by absolute path
/// from the program's own path, never from the current directory or the library path. When it
/// cannot be loaded, says so in one line on standard error, naming the module and the reason,
/// and returns 2.
int RunWithWindow(const RunSettings& settings, const char* programPath);

}  // namespace vesk
