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

    /// Binds `control` to its template entry. Its widget is made when the controls first
    /// show; until then `control` keeps its text itself.
    void AddControl(const ControlTemplate& entry, Window& control);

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
        const ControlTemplate* entry;
        Window* control;
        QWidget* widget;
    };

    QWidget* MakeWidget(const ControlTemplate& entry);
    void MakeControls();
    void AskColours(QWidget& widget, Window& control, CtlColor kind);
    void ShowControls();

    Dialog& m_owner;
    const DialogTemplate& m_template;
    std::vector<BoundControl> m_controls;
    bool m_painting = false;
    bool m_controlsShown = false;
    std::optional<QPoint> m_dragOffset;  // set while the window is dragged by hand
};

}  // namespace vesk::gui
