#pragma once

#include <cstdint>
#include <string>

namespace vesk {

/// Seconds since 1 January 1970, UTC.
std::int64_t CurrentTime();

/// Formats `time` as local time with a strftime pattern. Empty when the conversion fails or
/// the result does not fit 128 characters.
std::string FormatLocalTime(std::int64_t time, const char* pattern);

}  // namespace vesk
