#include "platform/gui/application.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/gui/platform_check.h"

namespace vesk::gui {
namespace {

WinApp* g_app = nullptr;
bool g_headless = false;
std::string g_whyNoDisplay;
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

// The platforms that Qt is to try, best first: the user's choice (QT_QPA_PLATFORM, a list that
// Qt splits at ';'), else those of the displays that the environment names.
std::vector<std::string> CandidatePlatforms() {
    const DisplayChoice display = DisplayFromEnvironment();
    std::vector<std::string> candidates;
    if (display.platformChosen) {
        const std::string chosen = std::getenv("QT_QPA_PLATFORM");
        std::size_t start = 0;
        while (start <= chosen.size()) {
            const std::size_t end = std::min(chosen.find(';', start), chosen.size());
            if (end > start) {
                candidates.push_back(chosen.substr(start, end - start));
            }
            start = end + 1;
        }
        return candidates;
    }
    if (display.wayland) {
        candidates.emplace_back("wayland");
    }
    if (display.x11) {
        candidates.emplace_back("xcb");
    }
    return candidates;
}

bool ShowsNoWindow(const std::string& platform) {
    const std::string name = platform.substr(0, platform.find(':'));
    return name == "offscreen" || name == "minimal";
}

// What Qt is told to use: the candidates that can start, then the offscreen platform, so that
// Qt never gives up; a user who chose a platform without windows needs none after it.
struct PlatformPlan {
    std::string platforms;
    bool offscreenAdded = false;
    std::string whyNotOthers;  // why the candidates left out cannot start
};

PlatformPlan PlanPlatforms() {
    PlatformPlan plan;
    bool windowlessChosen = false;
    for (const std::string& candidate : CandidatePlatforms()) {
        if (const std::optional<std::string> why = WhyPlatformCannotStart(candidate)) {
            plan.whyNotOthers += (plan.whyNotOthers.empty() ? "" : "; ") + candidate + ": " + *why;
            continue;
        }
        plan.platforms += candidate + ";";
        windowlessChosen |= ShowsNoWindow(candidate);
    }
    if (windowlessChosen) {
        plan.platforms.pop_back();
    } else {
        plan.platforms += "offscreen";
        plan.offscreenAdded = true;
    }
    return plan;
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

const std::string& WhyNoDisplay() {
    return g_whyNoDisplay;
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
    g_previousHandler = qInstallMessageHandler(DropQtNotes);
    PlatformPlan plan = PlanPlatforms();
    std::vector<char*> qtArguments{programName.data(), platformOption.data(), plan.platforms.data(),
                                   nullptr};
    int qtArgumentCount = static_cast<int>(qtArguments.size()) - 1;

    QApplication application(qtArgumentCount, qtArguments.data());
    g_headless = plan.offscreenAdded && QGuiApplication::platformName() == "offscreen";
    if (g_headless) {
        g_whyNoDisplay = plan.whyNotOthers;
        if (plan.platforms != "offscreen") {
            // A platform that passed the checks did not start after all.
            g_whyNoDisplay += (g_whyNoDisplay.empty() ? "" : "; ") +
                              plan.platforms.substr(0, plan.platforms.rfind(';')) +
                              ": it did not start";
        }
    }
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
