/*
 * Reduces environment variables to flags, looking them up afresh on each call; no display is
 * contacted, so a flag tells only what is named.
 */
#include "platform/display.h"

#include <cstdlib>

namespace vesk {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

DisplayChoice DisplayFromEnvironment() {
    DisplayChoice choice;
    choice.wayland = IsSet("WAYLAND_DISPLAY");
    choice.x11 = IsSet("DISPLAY");
    choice.platformChosen = IsSet("QT_QPA_PLATFORM");
    return choice;
}

}  // namespace vesk
