/*
 * Checks that times are formatted in the local zone and that the current time is the system's.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace vesk {
namespace {

TEST(FormatLocalTime, ConvertsToTheLocalZone) {
    ::setenv("TZ", "XYZ-3", 1);  // three hours east of UTC, no daylight saving
    ::tzset();
    constexpr std::int64_t k0905Utc = 1709802300;  // 2024-03-07 09:05:00 UTC
    // 09:05 UTC plus three hours is 12:05 on the same day.
    EXPECT_EQ(FormatLocalTime(k0905Utc, "%m-%d-%Y %H-%M"), "03-07-2024 12-05");
    EXPECT_EQ(FormatLocalTime(std::numeric_limits<std::int64_t>::max(), "%Y"), "")
        << "no local time for that";
    EXPECT_EQ(FormatLocalTime(0, "%Y"), "1970");
}

TEST(CurrentTime, IsTheSystemsTime) {
    // Clock readings on both sides bracket the value, so a second ticking over does no harm.
    const std::int64_t before = std::time(nullptr);
    const std::int64_t now = CurrentTime();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));
}

}  // namespace
}  // namespace vesk
