#include "platform/gui/message_box.h"

#include <QEventLoop>
#include <QMessageBox>

#include "platform/gui/dialog_template.h"
#include "platform/gui/window_impl.h"

namespace vesk::gui {
namespace {

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

int MessageBox(Window* owner, std::string_view text, std::string_view caption, unsigned type) {
    QWidget* parent = owner != nullptr ? owner->GetImpl().widget.data() : nullptr;
    QMessageBox box(IconOf(type), TextFromBytes(caption), TextFromBytes(text), QMessageBox::Ok,
                    parent);
    if (parent != nullptr) {
        box.setWindowModality(Qt::WindowModal);
        box.exec();
    } else {
        // exec() would make the box modal for the whole program; an ownerless box disables
        // nothing, so it waits in an event loop of its own.
        QEventLoop loop;
        QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
        box.show();
        loop.exec();
    }
    return IDOK;
}

void ShowOwnerlessWarningBox(const std::string& title, const std::string& text) {
    MessageBox(nullptr, text, title, MB_OK | MB_ICONWARNING);
}

}  // namespace vesk::gui
