#pragma once

// The Qt window behind a Dialog: builds the controls of the template and turns Qt's events
// into the dialog's handlers.

#include <QDialog>
#include <QPoint>

#include <optional>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/dialog_template.h"

namespace vesk::gui {

class DialogWindow : public QDialog {
  public:
    DialogWindow(Dialog& owner, const DialogTemplate& dialogTemplate, QWidget* parent);

    /// Makes the widget of `control` from its template entry and binds it to `control`.
    void AddControl(const ControlTemplate& entry, Window& control);

    /// Puts the first control of the template on top, as the template's z-order says.
    void StackControls();

    bool IsPainting() const noexcept { return m_painting; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void accept() override;
    void reject() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct BoundControl {
        QWidget* widget;
        Window* control;
        bool visible;
    };

    void AskColours(QWidget& widget, Window& control, CtlColor kind);
    void ShowControls();

    Dialog& m_owner;
    std::vector<BoundControl> m_controls;
    bool m_painting = false;
    bool m_controlsShown = false;
    std::optional<QPoint> m_dragOffset;  // set while the window is dragged by hand
};

}  // namespace vesk::gui
