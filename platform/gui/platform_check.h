#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::gui {

// Qt ends the process when the platform that it is told to use cannot start (a misspelt name,
// a compositor that is not running, an X display that cannot be reached). These checks tell,
// before Qt starts, whether a platform can, so that the program can go on without a window
// instead.

/// Why Qt's platform `platform` (a name, with arguments after ':' as in QT_QPA_PLATFORM:
/// "xcb", "wayland", "offscreen:size=800x600") cannot show windows here, in a few words;
/// nothing when it can, as far as can be told without starting it. offscreen and minimal can
/// always; any other name needs its plugin among Qt's platform plugins, and xcb and wayland
/// also their display.
std::optional<std::string> WhyPlatformCannotStart(std::string_view platform);

/// Why the X display that DISPLAY names cannot be reached: DISPLAY unset or malformed, or
/// nothing accepting connections at its socket ("/tmp/.X11-unix/X<n>", also in the abstract
/// namespace) or at port 6000 + n of its host.
std::optional<std::string> WhyX11DisplayIsOutOfReach();

/// Why no Wayland compositor can be reached: WAYLAND_SOCKET, when set, is taken as reachable;
/// otherwise the socket WAYLAND_DISPLAY (default "wayland-0"), below XDG_RUNTIME_DIR unless it
/// is an absolute path, accepts no connection.
std::optional<std::string> WhyWaylandCompositorIsOutOfReach();

}  // namespace vesk::gui
