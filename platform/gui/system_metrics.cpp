/*
 * Answers metric queries from Qt's primary screen, or with a fixed size for icons.
 */
#include "platform/gui/system_metrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace vesk::gui {

int GetSystemMetrics(SystemMetric metric) {
    constexpr int kLargeIconSize = 32;
    // Looked up on each call, so a changed primary screen shows in the next result.
    const QScreen* screen = QGuiApplication::primaryScreen();
    switch (metric) {
        case SM_CXSCREEN:
            return screen != nullptr ? screen->geometry().width() : 0;
        case SM_CYSCREEN:
            return screen != nullptr ? screen->geometry().height() : 0;
        case SM_CXICON:
        case SM_CYICON:
            return kLargeIconSize;
    }
    return 0;
}

}  // namespace vesk::gui
