#pragma once

#include "platform/gui/geometry.h"

namespace vesk::gui {

/// A solid brush: what a control paints its background with. A plain value; it holds no
/// window-system object, so it is released with its owner.
class Brush {
  public:
    Brush() = default;
    explicit Brush(Colour colour) : m_colour(colour) {}

    Colour GetColour() const noexcept { return m_colour; }

  private:
    Colour m_colour = 0;
};

inline Brush CreateSolidBrush(Colour colour) {
    return Brush(colour);
}

}  // namespace vesk::gui
