#pragma once

// Qt side of a window, for the window layer's own use.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

#include "platform/gui/control_colours.h"
#include "platform/gui/window.h"

namespace vesk::gui {

struct WindowImpl {
    QPointer<QWidget> widget;
    int id = 0;
    CtlColor kind = CtlColor::Dialog;
    // The bytes last set and the text they were shown as: the widget holds Unicode, and bytes
    // that are no text of the code page would not survive the round trip.
    std::string bytes;
    QString shownAs;
};

/// Makes `widget` the window of `impl`, showing the text that `impl` holds.
void BindWidget(WindowImpl& impl, QWidget* widget);

/// The program's bytes as the widget's text, and back.
QString TextFromBytes(std::string_view bytes);
std::string BytesFromText(const QString& text);

}  // namespace vesk::gui
