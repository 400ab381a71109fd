#pragma once

#include "engine/run_settings.h"

namespace vesk {

/// The run's settings from the program's arguments (`argv[0]` is the program). Starting from
/// the dialog's field defaults, each argument is tested for "S:", "D:", "I:", "F:" and "RL" in
/// this order, each test looking at what the ones before it left: a prefix sets the field to
/// the rest of the argument (which may be empty), "RL" chooses ReplaceLast. Any argument at
/// all, also one that matches no prefix, makes it a batch run. Nothing is rejected.
RunSettings ParseCommandLine(int argc, const char* const* argv);

}  // namespace vesk
