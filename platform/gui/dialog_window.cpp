#include "platform/gui/dialog_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "platform/gui/window_impl.h"

namespace vesk::gui {
namespace {

QColor ToQColor(Colour colour) {
    return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

// The largest pixel size, up to that of the template's point size at 96 dots per inch, at
// which the font's average character is no wider than the fixed dialog base unit: the
// template's texts then fit their controls whatever font stands in for the template's.
QFont DialogFont(const DialogTemplate& dialogTemplate) {
    QFont font(QString::fromLatin1(dialogTemplate.fontName));
    int pixelSize = (dialogTemplate.fontPointSize * 96 + 36) / 72;
    for (; pixelSize > 6; --pixelSize) {
        font.setPixelSize(pixelSize);
        const int width = QFontMetrics(font).horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        if ((width / 26 + 1) / 2 <= kBaseUnitX) {
            break;
        }
    }
    font.setPixelSize(pixelSize);
    return font;
}

QRect PixelRect(int x, int y, int width, int height) {
    const Rect rect = DialogUnitsToPixels(x, y, width, height);
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

}  // namespace

DialogWindow::DialogWindow(Dialog& owner, const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), m_owner(owner), m_template(dialogTemplate) {
    Qt::WindowFlags flags = Qt::Window;
    if ((dialogTemplate.style & style::kPopup) != 0) {
        flags |= Qt::FramelessWindowHint;
    }
    if ((dialogTemplate.style & style::kSysMenu) != 0) {
        flags |= Qt::WindowSystemMenuHint;
    }
    setWindowFlags(flags);
    setGeometry(
        PixelRect(dialogTemplate.x, dialogTemplate.y, dialogTemplate.width, dialogTemplate.height));
}

void DialogWindow::AddControl(const ControlTemplate& entry, Window& control) {
    WindowImpl& impl = control.GetImpl();
    impl.id = entry.id;
    impl.kind = entry.kind == ControlKind::Edit     ? CtlColor::Edit
                : entry.kind == ControlKind::Button ? CtlColor::Button
                                                    : CtlColor::Static;
    m_controls.push_back({&entry, &control, nullptr});
}

QWidget* DialogWindow::MakeWidget(const ControlTemplate& entry) {
    switch (entry.kind) {
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setFrame((entry.style & style::kBorder) != 0);
            return edit;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(this);
            // A focused button takes Enter, as in any dialog; the default one takes it
            // everywhere else.
            button->setAutoDefault(true);
            button->setDefault((entry.style & style::kButtonDefPush) != 0);
            const int id = entry.id;
            connect(button, &QPushButton::clicked, this, [this, id] { m_owner.OnCommand(id); });
            return button;
        }
        case ControlKind::Static: {
            auto* label = new QLabel(this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            return label;
        }
    }
    return nullptr;
}

void DialogWindow::AskColours(QWidget& widget, Window& control, CtlColor kind) {
    ControlColourContext dc;
    const Brush* brush = m_owner.OnCtlColor(dc, control, kind);
    if (brush == nullptr) {
        return;
    }
    QPalette palette = widget.palette();
    const QColor text = ToQColor(dc.GetTextColor());
    const QColor background = ToQColor(brush->GetColour());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    switch (kind) {
        case CtlColor::Dialog:
            palette.setColor(QPalette::Window, background);
            break;
        case CtlColor::Edit:
            palette.setColor(QPalette::Base, background);
            break;
        case CtlColor::Button:
            palette.setColor(QPalette::Button, background);
            break;
        case CtlColor::Static:
            palette.setColor(QPalette::Window, ToQColor(dc.GetBkColor()));
            break;
    }
    // Unchanged colours leave the palette alone, so this causes no further paint.
    widget.setPalette(palette);
    if (kind == CtlColor::Static) {
        widget.setAutoFillBackground(dc.GetBkMode() == BkMode::Opaque);
    }
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        for (const BoundControl& bound : m_controls) {
            if (bound.widget == watched && bound.widget != nullptr) {
                AskColours(*bound.widget, *bound.control, bound.control->GetImpl().kind);
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DialogWindow::paintEvent(QPaintEvent*) {
    AskColours(*this, m_owner, CtlColor::Dialog);
    m_painting = true;
    m_owner.OnPaint();
    m_painting = false;
    // Posted after what OnPaint posted (RunAfterPaint), so that runs first.
    if (!m_controlsShown) {
        m_controlsShown = true;
        QMetaObject::invokeMethod(
            this, [this] { ShowControls(); }, Qt::QueuedConnection);
    }
}

void DialogWindow::MakeControls() {
    // The controls are made only now: a line edit lays out its text at once, which loads the
    // font database, and a batch run that ends before the controls show needs none of it.
    if ((m_template.style & style::kDialogSetFont) != 0) {
        setFont(DialogFont(m_template));
    }
    for (BoundControl& bound : m_controls) {
        const ControlTemplate& entry = *bound.entry;
        QWidget* widget = MakeWidget(entry);
        if (entry.kind != ControlKind::Static) {
            widget->setFocusPolicy((entry.style & style::kTabStop) != 0 ? Qt::StrongFocus
                                                                        : Qt::ClickFocus);
        }
        widget->setGeometry(PixelRect(entry.x, entry.y, entry.width, entry.height));
        widget->installEventFilter(this);
        BindWidget(bound.control->GetImpl(), widget);
        bound.widget = widget;
    }
    // The first control of the template is on top, as its z-order says.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        it->widget->raise();
    }
}

void DialogWindow::ShowControls() {
    // A dialog ended meanwhile (a batch run ends it right after the first paint) shows none;
    // shown again, it paints again first.
    if (!isVisible()) {
        m_controlsShown = false;
        return;
    }
    if (m_controls.empty() || m_controls.front().widget == nullptr) {
        MakeControls();
    }
    for (const BoundControl& bound : m_controls) {
        bound.widget->setVisible((bound.entry->style & style::kVisible) != 0);
    }
    if (!m_owner.m_initFocus) {
        return;
    }
    for (const BoundControl& bound : m_controls) {
        if (bound.widget->isVisible() && bound.widget->isEnabled() &&
            (bound.widget->focusPolicy() & Qt::TabFocus) != 0) {
            bound.widget->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The dialog's handler decides; its default ends the dialog as a cancel.
    event->ignore();
    m_owner.OnClose();
}

void DialogWindow::accept() {
    m_owner.OnCommand(IDOK);
}

void DialogWindow::reject() {
    m_owner.OnCommand(IDCANCEL);
}

void DialogWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    if (m_owner.OnNcHitTest(Point{global.x(), global.y()}) != HitTest::Caption) {
        QDialog::mousePressEvent(event);
        return;
    }
    // The window manager moves the window where it can; elsewhere we follow the mouse.
    if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
        m_dragOffset = global - frameGeometry().topLeft();
    }
    event->accept();
}

void DialogWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragOffset && (event->buttons() & Qt::LeftButton) != 0) {
        move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void DialogWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragOffset && event->button() == Qt::LeftButton) {
        m_dragOffset.reset();
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

}  // namespace vesk::gui
