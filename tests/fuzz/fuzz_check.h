#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace vesk::test {

/// Ends the program with the text that `describe` makes when `holds` is false: libFuzzer then
/// keeps the input that did it, and a corpus replay fails.
template <class Describe>
void Require(bool holds, Describe&& describe) {
    if (!holds) {
        const std::string what = describe();
        std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
        std::abort();
    }
}

/// The longest comparison form that the fuzzers let rules make.
inline constexpr double kMaxFormBytes = 64 * 1024;

/// How many times longer than a line its comparison form under `ruleList` can be, at most: a
/// rule replaces occurrences of its search text, which never overlap, by at most four bytes.
/// Rules such as "a==aaaa" make forms grow exponentially; inputs whose forms could pass
/// kMaxFormBytes only measure memory and are left out.
inline double FormGrowthBound(const TextArray& ruleList) {
    double bound = 1;
    for (std::size_t index = 1; index < ruleList.size(); ++index) {
        // A split at a character boundary comes at or after the first "==" byte pair.
        const std::string_view rule = ruleList[index];
        const std::size_t split = rule.find("==");
        if (split != std::string_view::npos && split > 0) {
            const std::size_t replacement = std::min<std::size_t>(rule.size() - split - 2, 4);
            bound *= std::max(1.0, static_cast<double>(replacement) / static_cast<double>(split));
        }
    }
    return bound;
}

}  // namespace vesk::test
