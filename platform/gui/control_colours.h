#pragma once

#include "platform/gui/geometry.h"

namespace vesk::gui {

/// The kind of control that asks for its colours.
enum class CtlColor { Dialog, Edit, Static, Button };

/// Whether text is drawn over the background (Transparent) or on a box of the background
/// colour (Opaque).
enum class BkMode { Transparent, Opaque };

/// What a control-colour request may set before the control paints: the text colour, the
/// background mode and the background colour. Starts with the system's colours.
class ControlColourContext {
  public:
    Colour SetTextColor(Colour colour) { return Swap(m_textColour, colour); }
    BkMode SetBkMode(BkMode mode) {
        const BkMode previous = m_bkMode;
        m_bkMode = mode;
        return previous;
    }
    Colour SetBkColor(Colour colour) { return Swap(m_bkColour, colour); }

    Colour GetTextColor() const noexcept { return m_textColour; }
    BkMode GetBkMode() const noexcept { return m_bkMode; }
    Colour GetBkColor() const noexcept { return m_bkColour; }

  private:
    static Colour Swap(Colour& slot, Colour colour) {
        const Colour previous = slot;
        slot = colour;
        return previous;
    }

    Colour m_textColour = Rgb(0, 0, 0);
    BkMode m_bkMode = BkMode::Opaque;
    Colour m_bkColour = Rgb(255, 255, 255);
};

}  // namespace vesk::gui
