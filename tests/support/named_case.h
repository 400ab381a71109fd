#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace vesk::test {

/// A case of a parameterised suite that carries its own name.
template <typename Case>
concept NamedCase = requires(const Case& c) {
    std::string_view(c.name);
};

/// Names each test of a suite after its case.
struct CaseName {
    template <NamedCase Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

/// Prints a case as its name, so that test listings show no bytes. A suite's file makes it
/// visible beside its cases with `using test::PrintTo;`.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

}  // namespace vesk::test
