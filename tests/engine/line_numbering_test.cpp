#include "engine/line_numbering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace vesk {
namespace {

// Lines kept and skipped at random, in runs that fill, span and leave empty the blocks of
// sixteen, with entries far above 32 bits: every kept line is found again by its number, as
// the entry that lies its count of kept lines after the place's entry.
TEST(LineNumbering, LocatesEveryKeptLineFromItsBlock) {
    for (const std::uint64_t base : {std::uint64_t{0}, LineNumbering::kEntryLimit - (1u << 30)}) {
        SCOPED_TRACE(base);
        const ReaderLocks locks;
        LineNumbering numbering(locks);
        std::mt19937 random(11);
        std::map<std::uint64_t, std::uint64_t> nextKept;            // a kept entry -> the next one
        std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;  // number, entry
        std::uint64_t end = base;
        for (int run = 0; run < 3000; ++run) {
            const bool keep = random() % 2 == 0;
            for (auto line = random() % 40; line > 0; --line) {
                if (keep) {
                    if (!kept.empty()) {
                        nextKept[kept.back().second] = end;
                    }
                    kept.emplace_back(numbering.Lines(), end);
                    numbering.NumberKept(end);
                    end += 1 + random() % 3000;
                } else {
                    numbering.NumberSkipped(end);
                }
            }
        }
        ASSERT_GT(kept.size(), 10'000u);
        for (const auto& [number, entry] : kept) {
            const LineNumbering::Place place = numbering.Locate(number);
            std::uint64_t found = place.from;
            for (unsigned before = place.keptBefore; before > 0; --before) {
                found = nextKept.at(found);
            }
            ASSERT_EQ(found, entry) << "line " << number;
        }
    }
}

}  // namespace
}  // namespace vesk
