#pragma once

namespace vesk {

/// The displays that the environment names, for a program that may open a window.
struct DisplayChoice {
    bool wayland = false;         // WAYLAND_DISPLAY is set
    bool x11 = false;             // DISPLAY is set
    bool platformChosen = false;  // the user chose Qt's platform (QT_QPA_PLATFORM)

    /// True when a window may be shown; whether the display can be reached shows only once
    /// the window system starts.
    bool Any() const noexcept { return wayland || x11 || platformChosen; }
};

/// What the environment names now; a variable set to the empty text counts as unset.
DisplayChoice DisplayFromEnvironment();

}  // namespace vesk
