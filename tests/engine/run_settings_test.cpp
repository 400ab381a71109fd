#include "engine/run_settings.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(RunSettings, EmptyTextsTakeTheRunTimeDefaultsAndBlanksStay) {
    RunSettings empty;
    empty.source = empty.destination = empty.ignore = empty.filterFile = "";
    const RunSettings filled = WithRunTimeDefaults(empty);
    EXPECT_EQ(filled.source, "banned.acl");
    EXPECT_EQ(filled.destination, "tamenka-vulotra.acl");
    EXPECT_EQ(filled.ignore, "#");
    EXPECT_EQ(filled.filterFile, "") << "the filter step falls back to the standard file itself";

    RunSettings blanks;
    // A copy, not a literal: GCC 12 at -O3 warns wrongly of an overlapping copy for the literal.
    const std::string blank = " ";
    blanks.source = blanks.destination = blanks.ignore = blank;
    const RunSettings kept = WithRunTimeDefaults(blanks);
    EXPECT_EQ(kept.source, " ");
    EXPECT_EQ(kept.destination, " ");
    EXPECT_EQ(kept.ignore, " ");
}

}  // namespace
}  // namespace vesk
