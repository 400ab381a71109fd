#include "engine/kept_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/group_table.h"

namespace vesk {
namespace {

// Entries are plain numbers here; the index only ever sees them through formOf.
class KeptIndexTest : public testing::Test {
  protected:
    auto FormOf() {
        return [this](KeptIndex::Entry entry) -> std::string_view { return m_forms.at(entry); };
    }

    std::optional<KeptIndex::Entry> Add(const std::string& form, KeptIndex::Entry entry) {
        const KeptIndex::Entry found = m_index.FindOrInsert(form, HashForm(form), entry, FormOf());
        if (found == kNoEntry) {
            m_forms[entry] = form;
            return std::nullopt;
        }
        return found;
    }

    KeptIndex m_index;
    std::map<KeptIndex::Entry, std::string> m_forms;
};

// A size that falls short, entries beyond the largest the size named, and no size at all: the
// index grows and still finds every form's first entry, asking at most two tables.
TEST_F(KeptIndexTest, FindsTheFirstEntryOfAFormAcrossGrowth) {
    constexpr int kForms = 100'000;
    struct Case {
        const char* name;
        std::size_t entries;       // 0: no size
        KeptIndex::Entry largest;  // the largest entry the size names
        KeptIndex::Entry first;
    };
    for (const Case& test : {Case{"too few entries", 1000, 3 * kForms, 0},
                             Case{"entries too large", 2 * kForms, 1000, KeptIndex::Entry{1} << 24},
                             Case{"no size", 0, 0, 0}}) {
        if (test.entries > 0) {
            m_index.Clear(test.entries, test.largest);
        } else {
            m_index.ClearToGrow(10);
        }
        m_forms.clear();
        for (int i = 0; i < kForms; ++i) {
            ASSERT_FALSE(
                Add("form " + std::to_string(i), test.first + static_cast<KeptIndex::Entry>(i) * 3))
                << test.name;
        }
        EXPECT_EQ(m_index.Tables(), test.entries > 0 ? 2u : 1u) << test.name;
        EXPECT_EQ(m_index.Size(), static_cast<std::size_t>(kForms)) << test.name;
        for (int i = 0; i < kForms; ++i) {
            ASSERT_EQ(Add("form " + std::to_string(i), 999'999'999),
                      test.first + static_cast<KeptIndex::Entry>(i) * 3)
                << test.name;
        }
    }
}

// A tag that matches by chance costs a form, which is most often a kept line read back: the
// fixed table checks hash bits beside its one-byte tags, the growing one has 32-bit tags, and
// either compares a form for each repeat and hardly any other.
TEST_F(KeptIndexTest, ComparesAFormForEachRepeatAndHardlyAnyOther) {
    constexpr int kForms = 200'000;
    std::size_t compared = 0;
    const auto countingFormOf = [&](KeptIndex::Entry entry) -> std::string_view {
        ++compared;
        return m_forms.at(entry);
    };
    for (const bool sized : {true, false}) {
        if (sized) {
            m_index.Clear(kForms, kForms);
        } else {
            m_index.ClearToGrow(64);
        }
        m_forms.clear();
        compared = 0;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kForms; ++i) {
                const std::string form = "form " + std::to_string(i);
                if (m_index.FindOrInsert(form, HashForm(form), static_cast<KeptIndex::Entry>(i),
                                         countingFormOf) == kNoEntry) {
                    m_forms[static_cast<KeptIndex::Entry>(i)] = form;
                }
            }
        }
        EXPECT_GE(compared, static_cast<std::size_t>(kForms)) << "each repeat is compared";
        EXPECT_LE(compared, static_cast<std::size_t>(kForms + kForms / 200))
            << (sized ? "sized" : "growing");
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

// A run sizes the index once; the offsets' width follows the largest entry it names.
TEST_F(KeptIndexTest, ClearSizesForTheLargestEntry) {
    ASSERT_FALSE(Add("left over", 3));
    for (const KeptIndex::Entry base : {KeptIndex::Entry{0}, (KeptIndex::Entry{1} << 32) + 7}) {
        m_index.Clear(50'000, base + 50'000);
        m_forms.clear();
        EXPECT_EQ(m_index.Size(), 0u);
        ASSERT_FALSE(Add("left over", base + 1)) << "Clear empties the index";
        for (KeptIndex::Entry i = 2; i < 50'000; ++i) {
            ASSERT_FALSE(Add("form " + std::to_string(i), base + i));
        }
        for (KeptIndex::Entry i = 2; i < 50'000; ++i) {
            ASSERT_EQ(Add("form " + std::to_string(i), base + 99'999), base + i);
        }
        EXPECT_EQ(Add("left over", base + 99'999), base + 1);
        EXPECT_EQ(m_index.Tables(), 1u) << "sized well, the index needs one table";
    }
}

// Doubling in place moves each entry where its hash leads in the larger table: also those of a
// crowded first group and those that went round the end, which wait while the others move. The
// large table's new half is taken in several steps as the moves come down.
TEST(GroupTableTest, DoublingKeepsEveryEntry) {
    struct Case {
        std::size_t tableEntries;
        std::size_t entries;
    };
    for (const Case& test : {Case{200, 180}, Case{100'000, 90'000}}) {
        GroupTable<std::uint32_t, std::uint32_t> table(test.tableEntries);
        std::vector<std::uint64_t> hashes;
        std::set<std::uint64_t> tags;
        const auto add = [&](std::uint64_t hash) {
            if (tags.insert(hash | 1).second) {
                hashes.push_back(hash);
            }
        };
        for (std::uint64_t i = 0; i < 40; ++i) {
            add(0xFFFFFFFFull - 2 * i);  // the last group, and round the end
            add(2 * i);                  // the first group, and the next ones
        }
        std::mt19937_64 random(17);
        while (hashes.size() < test.entries) {
            add(random() & 0xFFFFFFFFull);
        }
        for (std::size_t entry = 0; entry < hashes.size(); ++entry) {
            table.Insert(hashes[entry], entry);
        }
        for (int doubling = 0; doubling < 3; ++doubling) {
            table.Double();
            ASSERT_EQ(table.Size(), hashes.size());
            for (std::size_t entry = 0; entry < hashes.size(); ++entry) {
                const auto isEntry = [entry](std::uint64_t found) { return found == entry; };
                ASSERT_EQ(table.Find(hashes[entry], isEntry), entry)
                    << test.tableEntries << " entries, doubling " << doubling;
            }
        }
        std::size_t visited = 0;
        table.ForEach([&](std::uint32_t hash, std::uint64_t entry) {
            EXPECT_EQ(hash, hashes[entry] | 1);
            ++visited;
        });
        EXPECT_EQ(visited, hashes.size());
    }
}

// The eight compares of a group's 32-bit tags at once, for every pattern of equal words, with
// words that differ from the one sought in the high bit alone or the low bit alone.
TEST(GroupTableTest, MarksEveryEqualWordAndNoOther) {
    for (const std::uint32_t word : {0x00000000u, 0x80000001u, 0xFFFFFFFFu}) {
        for (unsigned pattern = 0; pattern < 256; ++pattern) {
            std::uint32_t words[8];
            std::uint64_t expected = 0;
            for (unsigned index = 0; index < 8; ++index) {
                const bool equal = ((pattern >> index) & 1) != 0;
                words[index] = equal ? word : word ^ (index % 2 == 0 ? 0x80000000u : 1u);
                expected |= std::uint64_t{equal} << (8 * index + 7);
            }
            ASSERT_EQ(MarkEqualWords(words, word), expected) << word << " pattern " << pattern;
        }
    }
}

}  // namespace
}  // namespace vesk
