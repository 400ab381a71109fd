/*
 * Sends run settings through GuiSettings into the plain struct for the GUI module and back through
 * ToRunSettings, and expects equal settings. It also checks what the way back makes of null texts
 * and numbers out of range.
 */
#include "ui/gui_start.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

// Every field away from its default, so that a field that does not cross shows.
RunSettings EveryFieldSet() {
    RunSettings settings;
    settings.source = "in.acl";
    settings.destination = "";
    settings.ignore = " ;";
    settings.filterFile = "rules.ini";
    settings.policy = DuplicatePolicy::ReplaceLast;
    settings.batchMode = true;
    settings.ignoreGiven = true;
    settings.exact = true;
    settings.ignoreCase = true;
    // Out of order and with a repeat, so that sorting or dropping duplicates on the way would
    // show.
    settings.removeLists = {"b.acl", "a.acl", "b.acl"};
    settings.duplicatesPath = "dups.acl";
    settings.stats = true;
    settings.statsPath = "stats.json";
    settings.noBanner = true;
    settings.noLog = true;
    settings.logPath = "run.log";
    settings.quiet = true;
    settings.dryRun = true;
    settings.memory = 40;
    settings.memoryUnit = MemoryUnit::Percent;
    settings.tempDir = "spill";
    return settings;
}

TEST(GuiStart, EveryFieldCrossesToTheModuleAndBack) {
    for (const RunSettings& settings : {RunSettings{}, EveryFieldSet()}) {
        const GuiSettings crossing(settings);
        EXPECT_EQ(ToRunSettings(crossing.Get()), settings);
    }
    // The texts are viewed, not copied.
    const RunSettings settings = EveryFieldSet();
    const GuiSettings crossing(settings);
    // Compares two addresses, not two texts. The view therefore holds only while `settings` lives
    // and keeps its text.
    EXPECT_EQ(crossing.Get().source, settings.source.c_str());
    EXPECT_EQ(crossing.Get().removeListCount, 3u);
}

TEST(GuiStart, WhatNoProgramGivesReadsAsTheSafeDefault) {
    // Value-initialised, so the texts are null and the list count is 0.
    VeskGuiSettings empty{};
    empty.policy = 7;
    empty.memoryUnit = 7;
    const RunSettings settings = ToRunSettings(empty);
    EXPECT_EQ(settings.source, "") << "a null text is empty";
    EXPECT_EQ(settings.policy, DuplicatePolicy::ReplaceFirst);
    EXPECT_TRUE(settings.removeLists.empty());
    EXPECT_EQ(settings.memoryUnit, MemoryUnit::None);
}

}  // namespace
}  // namespace vesk
