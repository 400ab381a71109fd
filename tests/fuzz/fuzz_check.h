#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace vesk::test
