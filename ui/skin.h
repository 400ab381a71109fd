#pragma once

#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/geometry.h"

namespace vesk {

/// The key colour of the skin: pixels of exactly this colour lie outside the window.
inline constexpr gui::Colour kSkinKeyColour = gui::Rgb(102, 51, 51);

/// The row runs of `bitmap`: for each row from top to bottom, each stretch of pixels that do
/// not have `key`, from left to right, as a one-pixel-high rectangle.
std::vector<gui::Rect> FindRowRuns(const gui::Bitmap& bitmap, gui::Colour key);

}  // namespace vesk
