/*
 * Runs dialogs built from resource templates on top of a Qt window. DoModal and Create both build
 * the window and its controls, call OnInitDialog and then show it; DoModal also waits for the
 * result and tears the window down, while Create leaves that to DestroyWindow or the destructor.
 * The window exists only between those points, so most methods test m_window and do nothing, or
 * give an empty value, without it. PaintContext draws on that same window, but only while it is
 * painting.
 */
#include "platform/gui/dialog.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>

#include <utility>

#include "platform/gui/dialog_window.h"
#include "platform/gui/image_impl.h"
#include "platform/gui/message_box.h"
#include "platform/gui/resources.h"
#include "platform/gui/system_metrics.h"
#include "platform/gui/window_impl.h"

namespace vesk::gui {
namespace {

// A control of a dialog: a window that the dialog makes from its template.
class Control : public Window {};

}  // namespace

Dialog::Dialog(int templateId, Window* parent) : m_templateId(templateId), m_parent(parent) {}

// Override cursors form a stack shared by the whole application, so those this dialog still has on
// it are taken off here, or they would outlast it.
Dialog::~Dialog() {
    DestroyWindow();
    while (m_waitCursors > 0) {
        EndWaitCursor();
    }
}

bool Dialog::BuildWindow() {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(m_templateId);
    if (dialogTemplate == nullptr) {
        return false;
    }
    QWidget* parentWidget = m_parent != nullptr ? m_parent->GetImpl().widget.data() : nullptr;
    m_window = new DialogWindow(*this, *dialogTemplate, parentWidget);
    GetImpl().widget = m_window;
    SetWindowText(dialogTemplate->caption);
    for (const ControlTemplate& entry : dialogTemplate->controls) {
        // Each control is held by pointer, so the reference given to AddControl and the pointers
        // from GetDlgItem stay good while the vector grows.
        auto control = std::make_unique<Control>();
        m_window->AddControl(entry, *control);
        control->SetWindowText(entry.text);
        m_controls.push_back(std::move(control));
    }
    return true;
}

void Dialog::ForgetWindow() {
    // The window goes first, while the controls that it was given by reference still exist.
    delete m_window;
    m_window = nullptr;
    m_controls.clear();
}

// Gives -1 when the template is not found, else the result passed to EndDialog. OnInitDialog runs
// once the controls exist and before the window shows, so it can fill them unseen.
int Dialog::DoModal() {
    if (!BuildWindow()) {
        return -1;
    }
    m_initFocus = OnInitDialog();
    const int result = m_window->exec();
    ForgetWindow();
    return result;
}

bool Dialog::Create() {
    if (!BuildWindow()) {
        return false;
    }
    m_initFocus = OnInitDialog();
    m_window->show();
    return true;
}

void Dialog::DestroyWindow() {
    if (m_window != nullptr) {
        ForgetWindow();
    }
}

void Dialog::EndDialog(int result) {
    if (m_window != nullptr) {
        m_window->done(result);
    }
}

// The dialog keeps ownership: the pointer is good only until the window is destroyed. Should two
// controls share an id, the first in template order is found.
Window* Dialog::GetDlgItem(int id) const {
    for (const auto& control : m_controls) {
        if (control->GetDlgCtrlID() == id) {
            return control.get();
        }
    }
    return nullptr;
}

void Dialog::SetIcon(const Icon& icon, IconSize) {
    // The window system takes one icon of several sizes for both places.
    if (m_window != nullptr && icon.IsLoaded()) {
        m_window->setWindowIcon(icon.GetImpl()->icon);
    }
}

void Dialog::SetWindowRgn(Region region, bool redraw) {
    // Stored before the window is checked, so the region is kept even when there is nothing to
    // mask.
    m_region = std::move(region);
    if (m_window == nullptr) {
        return;
    }
    QRegion mask;
    for (const Rect& rect : m_region.Rects()) {
        // The rectangles are united into one mask; what lies outside all of them is neither shown
        // nor clickable.
        mask += QRect(rect.left, rect.top, rect.Width(), rect.Height());
    }
    m_window->setMask(mask);
    if (redraw) {
        m_window->update();
    }
}

void Dialog::SetWindowPos(int x, int y, int width, int height) {
    if (m_window != nullptr) {
        m_window->setGeometry(x, y, width, height);
        m_window->raise();
    }
}

Rect Dialog::GetWindowRect() const {
    if (m_window == nullptr) {
        return {};
    }
    const QRect frame = m_window->frameGeometry();
    // Right and bottom lie one past the last pixel, unlike QRect::right(), which is one less: a
    // frame at left 10 and 100 wide gives right 110, not 109. GetClientRect counts the same way.
    return Rect{frame.left(), frame.top(), frame.left() + frame.width(),
                frame.top() + frame.height()};
}

Rect Dialog::GetClientRect() const {
    return m_window != nullptr ? Rect{0, 0, m_window->width(), m_window->height()} : Rect{};
}

void Dialog::ShowWindow(ShowCommand command) {
    if (m_window == nullptr) {
        return;
    }
    if (command == ShowCommand::Hide) {
        m_window->hide();
    } else {
        // Any command but Hide lands here, and a minimised or maximised window returns to its
        // normal size.
        m_window->showNormal();
    }
}

bool Dialog::IsIconic() const {
    return m_window != nullptr && m_window->isMinimized();
}

void Dialog::BeginWaitCursor() {
    // Qt stacks these, so nested calls each need their own EndWaitCursor; the count remembers how
    // many are this dialog's.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++m_waitCursors;
}

void Dialog::EndWaitCursor() {
    // Without this check, one call too many would take off a cursor that other code had set.
    if (m_waitCursors > 0) {
        --m_waitCursors;
        QGuiApplication::restoreOverrideCursor();
    }
}

int Dialog::MessageBox(std::string_view text, std::string_view caption, unsigned type) {
    return gui::MessageBox(this, text, caption, type);
}

void Dialog::RunAfterPaint(std::function<void()> action) {
    // Posted during the paint, it runs once the paint has been flushed to the screen, and
    // before the controls, whose first showing the paint posts after it.
    if (m_window != nullptr) {
        // The window is the receiver of the queued call, so if it is deleted first, Qt drops the
        // action instead of running it against a dialog without a window.
        QMetaObject::invokeMethod(m_window, std::move(action), Qt::QueuedConnection);
    }
}

bool Dialog::OnInitDialog() {
    return true;
}

void Dialog::OnOK() {
    EndDialog(IDOK);
}

void Dialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// True tells the caller that the id was handled here; other ids are left to it.
bool Dialog::OnCommand(int id) {
    switch (id) {
        case IDOK:
            OnOK();
            return true;
        case IDCANCEL:
            OnCancel();
            return true;
        default:
            return false;
    }
}

void Dialog::OnPaint() {}

// Closing the window takes the path of Cancel, so a dialog ended this way gives IDCANCEL by
// default.
void Dialog::OnClose() {
    OnCancel();
}

HitTest Dialog::OnNcHitTest(Point) {
    return HitTest::Client;
}

const Brush* Dialog::OnCtlColor(ControlColourContext&, Window&, CtlColor) {
    return nullptr;
}

struct PaintContext::Impl {
    QPainter painter;
};

PaintContext::PaintContext(Dialog& dialog) : m_impl(std::make_unique<Impl>()) {
    DialogWindow* window = dialog.GetDialogWindow();
    // Qt lets a widget be painted only during its paint event. At other times the painter stays
    // inactive, and the drawing methods below check for that and do nothing.
    if (window != nullptr && window->IsPainting()) {
        m_impl->painter.begin(window);
    }
}

// Defined here, where Impl is complete, as unique_ptr needs; destroying the painter also ends the
// painting.
PaintContext::~PaintContext() = default;

void PaintContext::BitBlt(int x, int y, int width, int height, const Bitmap& source, int sourceX,
                          int sourceY) {
    if (m_impl->painter.isActive() && source.IsLoaded()) {
        m_impl->painter.drawImage(QPoint(x, y), source.GetImpl()->image,
                                  QRect(sourceX, sourceY, width, height));
    }
}

void PaintContext::DrawIcon(int x, int y, const Icon& icon) {
    if (!m_impl->painter.isActive() || !icon.IsLoaded()) {
        return;
    }
    // The icon may have no image for the system's icon size, and then nothing is drawn.
    if (const QImage* image = icon.GetImpl()->ImageOfSize(GetSystemMetrics(SM_CXICON))) {
        m_impl->painter.drawImage(QPoint(x, y), *image);
    }
}

void PaintContext::EraseIconBackground() {
    if (m_impl->painter.isActive()) {
        QPaintDevice* device = m_impl->painter.device();
        m_impl->painter.fillRect(QRect(0, 0, device->width(), device->height()),
                                 QGuiApplication::palette().window());
    }
}

}  // namespace vesk::gui
