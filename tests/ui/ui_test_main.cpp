// The front end's tests run on Qt's offscreen platform, on an 800 x 600 screen unless the
// environment chooses another platform or screen.

#include <QApplication>

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/resources.h"
#include "res/resources.h"

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform's notes on what it cannot show (a window's shape, say): the tests
// read such things back from the widgets.
void DropPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        (message.startsWith(QStringLiteral("This plugin does not support")) ||
         message.startsWith(QStringLiteral("QStandardPaths:")))) {
        return;
    }
    g_defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" VESK_TEST_SCREEN_CONFIG);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();  // listing needs no window system
    }
    // Before the application: Qt speaks while it starts.
    g_defaultHandler = qInstallMessageHandler(DropPlatformNotes);
    QApplication application(argc, argv);
    vesk::gui::InitCommonControls();
    vesk::gui::SetResourceModule(vesk::ProgramResources());
    return RUN_ALL_TESTS();
}
