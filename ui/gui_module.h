#pragma once

#include <optional>

#include "engine/run_settings.h"

namespace vesk {

/// Loads the window module and runs the dialog in it with `settings`; returns its exit status,
/// or nothing when a batch run is to go on without a window: the module is not installed, or
/// it found no display that it can reach.
///
/// The module is looked for beside the program (the build tree), then in lib/vesk/ beside the
/// program's bin/ directory (an installed program), both by absolute path from the program's
/// own path, never from the current directory or the library path. An interactive start
/// without the module says that the dialog needs it. A module that is there but cannot be
/// loaded (cut short, of another version, refused by the loader) is an error for every start.
/// Either says so in one line on standard error, naming the module and the reason, and gives 2.
std::optional<int> RunWithWindow(const RunSettings& settings, const char* programPath);

}  // namespace vesk
