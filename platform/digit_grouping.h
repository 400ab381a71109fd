#pragma once

#include <cstdint>
#include <string>

namespace vesk {

/// How a locale writes the digits of a large number: the separator between groups and the
/// sizes of the groups from the right, as the C library gives them ("\3" for groups of three,
/// "\3\2" for three, then twos). No separator, or no grouping, writes the digits as they are.
struct DigitGrouping {
    std::string separator;
    std::string grouping;
};

/// The grouping of the environment's locale for numbers (LC_ALL, LC_NUMERIC, LANG), read
/// without changing the program's own locale. None where the locale cannot be loaded.
DigitGrouping DigitGroupingFromEnvironment();

/// `number` in decimal digits, grouped as `grouping` says.
std::string GroupDigits(std::uint64_t number, const DigitGrouping& grouping);

}  // namespace vesk
