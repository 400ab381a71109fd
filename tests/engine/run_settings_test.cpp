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
    blanks.source = blanks.destination = blanks.ignore = " ";
    const RunSettings kept = WithRunTimeDefaults(blanks);
    EXPECT_EQ(kept.source, " ");
    EXPECT_EQ(kept.destination, " ");
    EXPECT_EQ(kept.ignore, " ");
}

}  // namespace
}  // namespace vesk
