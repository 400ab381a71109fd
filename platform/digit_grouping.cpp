/*
 * Reads a locale's digit separator and group sizes into plain strings, then builds grouped numbers
 * from those strings alone, working from the right-hand end of the digits.
 */
#include "platform/digit_grouping.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>

namespace vesk {

DigitGrouping DigitGroupingFromEnvironment() {
    const locale_t numeric = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (numeric == static_cast<locale_t>(nullptr)) {
        return {};
    }
    // Both texts are copied into strings before freelocale, since the C library's pointers need
    // not outlive the locale object.
    DigitGrouping grouping{::nl_langinfo_l(THOUSEP, numeric), ::nl_langinfo_l(GROUPING, numeric)};
    ::freelocale(numeric);
    return grouping;
}

std::string GroupDigits(std::uint64_t number, const DigitGrouping& grouping) {
    std::string digits = std::to_string(number);
    if (grouping.separator.empty() || grouping.grouping.empty()) {
        return digits;
    }
    // The groups from the right: each size in turn, the last one repeated, CHAR_MAX no more.
    std::string grouped;
    std::size_t end = digits.size();
    std::size_t rule = 0;
    while (true) {
        const char size = grouping.grouping[rule];
        if (size <= 0 || size == CHAR_MAX || static_cast<std::size_t>(size) >= end) {
            grouped.insert(0, digits, 0, end);
            return grouped;
        }
        // For 1234567 with "\3\2": ",567" leaves end at 4, ",34" leaves it at 2, and the rest "12"
        // goes in front.
        const std::size_t start = end - static_cast<std::size_t>(size);
        grouped.insert(0, grouping.separator + digits.substr(start, end - start));
        end = start;
        if (rule + 1 < grouping.grouping.size()) {
            ++rule;
        }
    }
}

}  // namespace vesk
