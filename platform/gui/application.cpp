#include "platform/gui/application.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display.h"

namespace vesk::gui {
namespace {

WinApp* g_app = nullptr;
bool g_headless = false;
QtMessageHandler g_previousHandler = nullptr;

// Qt's notes while it picks a platform (a display it cannot reach, an unset runtime
// directory) are not the user's business: the program tells of a missing display itself.
void DropQtNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        if (g_previousHandler != nullptr) {
            g_previousHandler(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
    }
}

// The platforms to try, best first; offscreen last, so that Qt never gives up. Empty when the
// user chose a platform.
std::string PlatformsToTry() {
    const DisplayChoice display = DisplayFromEnvironment();
    if (display.platformChosen) {
        return {};
    }
    std::string platforms;
    if (display.wayland) {
        platforms += "wayland;";
    }
    if (display.x11) {
        platforms += "xcb;";
    }
    return platforms + "offscreen";
}

}  // namespace

WinApp::WinApp() {
    g_app = this;
}

WinApp::~WinApp() {
    if (g_app == this) {
        g_app = nullptr;
    }
}

bool WinApp::InitInstance() {
    return false;
}

WinApp* GetApp() {
    return g_app;
}

bool HasDisplay() {
    return !g_headless;
}

int FrameworkMain(const char* programPath) {
    WinApp* app = GetApp();
    if (app == nullptr) {
        return EXIT_FAILURE;
    }
    // Qt sees the program's name only: the arguments are the program's, and Qt would take
    // some of them (-platform, -style, ...) for its own.
    std::string programName = programPath != nullptr ? programPath : "vesk";
    std::string platformOption = "-platform";
    std::string platforms = PlatformsToTry();
    std::vector<char*> qtArguments{programName.data()};
    if (!platforms.empty()) {
        qtArguments.push_back(platformOption.data());
        qtArguments.push_back(platforms.data());
    }
    qtArguments.push_back(nullptr);
    int qtArgumentCount = static_cast<int>(qtArguments.size()) - 1;

    g_previousHandler = qInstallMessageHandler(DropQtNotes);
    QApplication application(qtArgumentCount, qtArguments.data());
    g_headless = !platforms.empty() && QGuiApplication::platformName() == "offscreen";
    // Without a display, Qt's notes about windows that nobody sees (that the offscreen
    // platform cannot shape them, say) stay dropped too.
    if (!g_headless) {
        qInstallMessageHandler(g_previousHandler);
    }

    if (app->InitInstance()) {
        QApplication::exec();
    }
    return app->GetExitCode();
}

void InitCommonControls() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"),
                               {QStringLiteral("Tahoma"), QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans")});
}

}  // namespace vesk::gui
