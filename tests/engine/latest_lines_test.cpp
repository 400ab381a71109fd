#include "engine/latest_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace vesk {
namespace {

// Against a map, through the table's growth and from 32-bit numbers to those beyond them.
TEST(LatestLines, EachGroupNamesTheLineBeforeAndEndsWithItsLast) {
    std::mt19937_64 random(3);
    LatestLines table;
    std::map<std::uint64_t, std::uint64_t> latest;
    std::vector<std::uint64_t> firsts;
    std::uint64_t number = 0;
    for (int step = 0; step < 200'000; ++step) {
        // Past the middle the numbers jump beyond 32 bits, while older groups go on.
        number += step == 100'000 ? std::uint64_t{1} << 32 : 1 + random() % 3;
        const bool newGroup = firsts.empty() || random() % 4 == 0;
        const std::uint64_t first = newGroup ? number - 1 : firsts[random() % firsts.size()];
        if (newGroup) {
            firsts.push_back(first);
        }
        const auto known = latest.find(first);
        const std::uint64_t before = known == latest.end() ? first : known->second;
        ASSERT_EQ(table.Find(first), before) << "step " << step;
        ASSERT_EQ(table.Exchange(first, number), before) << "step " << step;
        latest[first] = number;
    }
    EXPECT_EQ(table.Size(), latest.size());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> groups;
    table.ForEach(
        [&](std::uint64_t first, std::uint64_t last) { groups.emplace_back(first, last); });
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, decltype(groups)(latest.begin(), latest.end()));
}

}  // namespace
}  // namespace vesk
