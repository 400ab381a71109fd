/*
 * Gives dialogs and controls one text interface over their different Qt widgets. WindowImpl keeps
 * the bytes last set together with the Unicode text they became, so that reading can tell an
 * edited text from an untouched one. Text may be set before a widget exists; BindWidget then shows
 * it.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "platform/gui/window_impl.h"

namespace vesk::gui {
namespace {

QString WidgetText(const QWidget& widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
        return edit->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return label->text();
    }
    // Any other widget, such as a dialog, has its title as its text.
    return widget.windowTitle();
}

void SetWidgetText(QWidget& widget, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        edit->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(&widget)) {
        label->setText(text);
    } else {
        widget.setWindowTitle(text);
    }
}

}  // namespace

QString TextFromBytes(std::string_view bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string BytesFromText(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void BindWidget(WindowImpl& impl, QWidget* widget) {
    impl.widget = widget;
    SetWidgetText(*widget, impl.shownAs);
}

Window::Window() : m_impl(std::make_unique<WindowImpl>()) {}

Window::~Window() = default;

std::string Window::GetWindowText() const {
    // The QPointer is null before binding and again once Qt has destroyed the widget; the bytes
    // last set are then the answer.
    if (!m_impl->widget) {
        return m_impl->bytes;
    }
    const QString text = WidgetText(*m_impl->widget);
    // Only a text that differs from what was shown is converted back to bytes.
    return text == m_impl->shownAs ? m_impl->bytes : BytesFromText(text);
}

void Window::SetWindowText(std::string_view text) {
    m_impl->bytes.assign(text);
    // Stored before the widget changes, so that a handler run by the change already compares
    // against the new text.
    m_impl->shownAs = TextFromBytes(text);
    if (m_impl->widget) {
        SetWidgetText(*m_impl->widget, m_impl->shownAs);
    }
}

int Window::GetDlgCtrlID() const {
    return m_impl->id;
}

}  // namespace vesk::gui
