/*
 * Reads the system clock and formats such times as local text.
 */
#include "platform/clock.h"

#include <ctime>

namespace vesk {

std::int64_t CurrentTime() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string FormatLocalTime(std::int64_t time, const char* pattern) {
    const auto seconds = static_cast<std::time_t>(time);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    char text[128];
    // strftime returns 0 when text and terminator do not fit, which makes the result empty.
    const std::size_t length = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, length);
}

}  // namespace vesk
