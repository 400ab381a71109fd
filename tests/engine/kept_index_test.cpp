#include "engine/kept_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace vesk {
namespace {

// Entries are plain numbers here; the index only ever sees them through formOf.
class KeptIndexTest : public testing::Test {
protected:
    auto FormOf() {
        return [this](KeptIndex::Entry entry) -> std::string_view { return m_forms.at(entry); };
    }

    std::optional<KeptIndex::Entry> Add(const std::string& form, KeptIndex::Entry entry) {
        const auto found = m_index.FindOrInsert(form, HashForm(form), entry, FormOf());
        if (!found) {
            m_forms[entry] = form;
        }
        return found;
    }

    KeptIndex m_index;
    std::map<KeptIndex::Entry, std::string> m_forms;
};

TEST_F(KeptIndexTest, FindsTheFirstEntryOfAFormAcrossGrowth) {
    constexpr int kForms = 100'000;
    for (int i = 0; i < kForms; ++i) {
        ASSERT_FALSE(Add("form " + std::to_string(i), static_cast<KeptIndex::Entry>(i) * 3));
    }
    for (int i = 0; i < kForms; ++i) {
        EXPECT_EQ(Add("form " + std::to_string(i), 999'999'999), static_cast<KeptIndex::Entry>(i) * 3);
    }
}

TEST_F(KeptIndexTest, KeepsEntriesBeyondThirtyTwoBits) {
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(Add("low " + std::to_string(i), static_cast<KeptIndex::Entry>(i)));
    }
    const KeptIndex::Entry high = (KeptIndex::Entry{1} << 32) + 5;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(Add("high " + std::to_string(i), high + static_cast<KeptIndex::Entry>(i)));
    }
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(Add("low " + std::to_string(i), 1), static_cast<KeptIndex::Entry>(i));
        EXPECT_EQ(Add("high " + std::to_string(i), 1), high + static_cast<KeptIndex::Entry>(i));
    }
}

TEST_F(KeptIndexTest, ReserveKeepsWhatIsThere) {
    ASSERT_FALSE(Add("banner one", 0));
    ASSERT_FALSE(Add("banner two", 81));
    m_index.Reserve(50'000, FormOf());
    EXPECT_EQ(Add("banner one", 7), 0u);
    EXPECT_EQ(Add("banner two", 7), 81u);
    EXPECT_FALSE(Add("", 162));
    EXPECT_EQ(Add("", 7), 162u);
}

}  // namespace
}  // namespace vesk
