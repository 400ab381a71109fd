#pragma once

#include "engine/run_settings.h"

namespace vesk {

/// The exit status with which the window layer hands a batch run back because no display
/// could be reached after all: the caller runs it without a window.
inline constexpr int kNoDisplayForBatchRun = 75;

}  // namespace vesk
