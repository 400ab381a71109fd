#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/brush.h"
#include "platform/gui/control_colours.h"
#include "platform/gui/geometry.h"
#include "platform/gui/icon.h"
#include "platform/gui/region.h"
#include "platform/gui/window.h"

namespace vesk::gui {

class DialogWindow;

enum class IconSize { Small, Big };
enum class ShowCommand { Hide, ShowNormal };

/// Where a point of a window lies, as its hit test tells the window system: Caption makes a
/// press there drag the window.
enum class HitTest { Client, Caption };

/// A dialog built from a dialog template of the program's resources. Its controls are
/// addressed by id. The On... operations are its message handlers; a subclass overrides the
/// ones it handles and calls the base for the default handling.
class Dialog : public Window {
  public:
    explicit Dialog(int templateId, Window* parent = nullptr);
    ~Dialog() override;

    /// Builds the window from the template, initialises it (OnInitDialog), shows it and handles
    /// its messages until EndDialog; then destroys the window and returns EndDialog's result,
    /// or -1 when the template does not exist.
    int DoModal();

    /// Builds, initialises and shows the window without a message loop of its own; false when
    /// the template does not exist. The window lives until DestroyWindow or destruction.
    bool Create();
    void DestroyWindow();

    /// Ends a modal dialog with `result`, or hides a modeless one.
    void EndDialog(int result);

    /// The control with `id`, or null.
    Window* GetDlgItem(int id) const;

    void SetIcon(const Icon& icon, IconSize size);

    /// Shapes the window to `region` in window coordinates; the window keeps it. An empty
    /// region leaves the window whole.
    void SetWindowRgn(Region region, bool redraw);
    const Region& GetWindowRgn() const noexcept { return m_region; }

    /// Moves and sizes the window and puts it at the top of the z-order.
    void SetWindowPos(int x, int y, int width, int height);
    Rect GetWindowRect() const;
    Rect GetClientRect() const;
    void ShowWindow(ShowCommand command);
    bool IsIconic() const;

    /// The wait cursor over the whole program, from Begin to End.
    void BeginWaitCursor();
    void EndWaitCursor();

    /// A message box owned by the dialog, which it disables until it is dismissed; `type` is
    /// a set of the MB_ values of message_box.h. Returns the id of the button pressed.
    int MessageBox(std::string_view text, std::string_view caption, unsigned type);

    /// Runs `action` right after the paint under way has reached the screen, before the
    /// dialog's controls are drawn for the first time. Only inside OnPaint.
    void RunAfterPaint(std::function<void()> action);

    /// The handlers.
    virtual bool OnInitDialog();
    virtual void OnOK();      // ends the dialog with IDOK
    virtual void OnCancel();  // ends the dialog with IDCANCEL
    /// A button click or a dialog command (IDOK, IDCANCEL); true when handled.
    virtual bool OnCommand(int id);
    virtual void OnPaint();
    virtual void OnClose();  // cancels the dialog
    virtual HitTest OnNcHitTest(Point screenPoint);
    /// Asked before every paint of the dialog and of each control; the brush returned paints
    /// the background, and null leaves the system's colours.
    virtual const Brush* OnCtlColor(ControlColourContext& dc, Window& control, CtlColor kind);

    DialogWindow* GetDialogWindow() const noexcept { return m_window; }

  private:
    friend class DialogWindow;
    friend class PaintContext;

    bool BuildWindow();
    void ForgetWindow();

    int m_templateId;
    Window* m_parent;
    DialogWindow* m_window = nullptr;
    std::vector<std::unique_ptr<Window>> m_controls;
    Region m_region;
    int m_waitCursors = 0;
    bool m_initFocus = false;
};

/// Painting of a dialog, valid inside its OnPaint only.
class PaintContext {
  public:
    explicit PaintContext(Dialog& dialog);
    ~PaintContext();
    PaintContext(const PaintContext&) = delete;
    PaintContext& operator=(const PaintContext&) = delete;

    /// Copies `width` x `height` pixels of `source` from (sourceX, sourceY) to (x, y).
    void BitBlt(int x, int y, int width, int height, const Bitmap& source, int sourceX,
                int sourceY);
    /// Draws the icon's image of the large icon size with its top left corner at (x, y).
    void DrawIcon(int x, int y, const Icon& icon);
    /// Paints the background of the minimised window behind its icon.
    void EraseIconBackground();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vesk::gui
