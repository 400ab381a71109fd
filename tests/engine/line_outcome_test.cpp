#include "engine/line_outcome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace vesk {
namespace {

static_assert(std::is_trivially_copyable_v<Outcome>);

// Each kind answers to its own query alone, and gives back what it was made with, at the ends of
// the range too: the largest entry a kept list of 2^62 bytes has, the largest line number.
TEST(Outcome, EachKindIsToldApartAndKeepsItsValue) {
    constexpr std::uint64_t kLargest = (std::uint64_t{1} << 62) - 1;
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, kLargest}) {
        SCOPED_TRACE(value);
        const Outcome ofEntry = Outcome::DuplicateOfEntry(value);
        EXPECT_TRUE(ofEntry.IsDuplicateOfEntry());
        EXPECT_FALSE(ofEntry.IsDuplicateOfLine());
        EXPECT_FALSE(ofEntry.IsIgnored());
        EXPECT_EQ(ofEntry.Entry(), value);

        const Outcome ofLine = Outcome::DuplicateOfLine(value);
        EXPECT_TRUE(ofLine.IsDuplicateOfLine());
        EXPECT_FALSE(ofLine.IsDuplicateOfEntry());
        EXPECT_FALSE(ofLine.IsIgnored());
        EXPECT_EQ(ofLine.Line(), value);
    }
    const Outcome ignored = Outcome::Ignored();
    EXPECT_TRUE(ignored.IsIgnored());
    EXPECT_FALSE(ignored.IsDuplicateOfEntry());
    EXPECT_FALSE(ignored.IsDuplicateOfLine());
}

}  // namespace
}  // namespace vesk
