#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vesk::gui {

struct WindowImpl;

/// A window of the program: a dialog or one of its controls. Its text is a byte string in the
/// program's code page.
class Window {
  public:
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// The window text: a control's text, or a dialog's title. Bytes set by SetWindowText come
    /// back unchanged while the user has not edited them.
    std::string GetWindowText() const;
    void SetWindowText(std::string_view text);

    /// The control id from the template; 0 for a dialog.
    int GetDlgCtrlID() const;

    WindowImpl& GetImpl() const noexcept { return *m_impl; }

  protected:
    Window();

  private:
    std::unique_ptr<WindowImpl> m_impl;
};

}  // namespace vesk::gui
