#pragma once

#include <cstdint>
#include <span>

#include "platform/gui/geometry.h"

namespace vesk::gui {

/// Window and control styles of a dialog template, with the window system's bit values.
namespace style {
inline constexpr std::uint32_t kPopup = 0x80000000;
inline constexpr std::uint32_t kChild = 0x40000000;
inline constexpr std::uint32_t kVisible = 0x10000000;
inline constexpr std::uint32_t kBorder = 0x00800000;
inline constexpr std::uint32_t kSysMenu = 0x00080000;
inline constexpr std::uint32_t kGroup = 0x00020000;
inline constexpr std::uint32_t kTabStop = 0x00010000;
inline constexpr std::uint32_t kDialogSetFont = 0x00000040;
inline constexpr std::uint32_t kDialogFixedSys = 0x00000008;
inline constexpr std::uint32_t kEditAutoHScroll = 0x00000080;
inline constexpr std::uint32_t kButtonPush = 0x00000000;
inline constexpr std::uint32_t kButtonDefPush = 0x00000001;
inline constexpr std::uint32_t kStaticLeft = 0x00000000;
inline constexpr std::uint32_t kExAppWindow = 0x00040000;
}  // namespace style

/// The standard command ids of a dialog's buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

/// The id of controls that nobody addresses (labels).
inline constexpr int kStaticId = -1;

enum class ControlKind { Edit, Button, Static };

/// One control of a dialog template. Position and size are in dialog units.
struct ControlTemplate {
    ControlKind kind;
    int id;
    const char* text;
    int x;
    int y;
    int width;
    int height;
    std::uint32_t style;
};

/// A dialog template: the dialog's own place, size and styles, its font, and its controls in
/// template order, which is also their tab order and their z-order (first on top).
struct DialogTemplate {
    int id;
    int x;
    int y;
    int width;
    int height;
    std::uint32_t style;
    std::uint32_t exStyle;
    const char* caption;
    const char* fontName;
    int fontPointSize;
    std::span<const ControlTemplate> controls;
};

/// Dialog base units of the dialog font, "MS Shell Dlg" 8 point at 96 dots per inch. They are
/// fixed, so that the controls sit where the dialog's picture expects them whatever font
/// stands in for that one.
inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

/// Dialog units to pixels; each of x, y, width and height is converted on its own and
/// truncated.
constexpr Rect DialogUnitsToPixels(int x, int y, int width, int height) {
    const int left = x * kBaseUnitX / 4;
    const int top = y * kBaseUnitY / 8;
    return Rect{left, top, left + width * kBaseUnitX / 4, top + height * kBaseUnitY / 8};
}

}  // namespace vesk::gui
