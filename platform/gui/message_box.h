#pragma once

#include <string>
#include <string_view>

namespace vesk::gui {

class Window;

/// Message box types: one button set and one icon, or-ed together.
inline constexpr unsigned MB_OK = 0x00000000;
inline constexpr unsigned MB_ICONERROR = 0x00000010;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;

/// Shows a message box and waits until it is dismissed; returns the id of the button pressed.
/// With an owner the box disables the owner meanwhile; without one it disables nothing, so
/// the program's windows keep taking input while it waits.
int MessageBox(Window* owner, std::string_view text, std::string_view caption, unsigned type);

/// A warning that belongs to no window, as a message box: `title`, `text`, the warning icon and
/// one OK button. Returns once it is dismissed.
void ShowOwnerlessWarningBox(const std::string& title, const std::string& text);

}  // namespace vesk::gui
