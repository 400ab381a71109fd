#include "engine/pieces_in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vesk {
namespace {

constexpr std::size_t kPieces = 300;
constexpr std::size_t kAhead = 4;

// With helpers and without: every piece is worked on once, never more than `ahead` ahead of the
// pieces finished, and finished in order after its work.
TEST(PiecesInOrder, FinishesEachPieceInOrderAfterItsWork) {
    for (const unsigned helpers : {0u, 1u, 5u}) {
        std::vector<std::atomic<int>> worked(kPieces);
        std::atomic<std::size_t> finished{0};
        std::atomic<bool> aheadOfWindow{false};
        std::vector<std::size_t> order;
        ForEachPieceInOrder(
            kPieces, helpers, kAhead,
            [&](std::size_t piece) {
                if (piece >= finished + kAhead) {
                    aheadOfWindow = true;
                }
                ++worked[piece];
            },
            [&](std::size_t piece) {
                EXPECT_EQ(worked[piece], 1) << "piece " << piece;
                order.push_back(piece);
                ++finished;
            });
        EXPECT_FALSE(aheadOfWindow) << helpers << " helpers";
        ASSERT_EQ(order.size(), kPieces) << helpers << " helpers";
        for (std::size_t piece = 0; piece < kPieces; ++piece) {
            EXPECT_EQ(order[piece], piece);
        }
    }
}

// A failure in a work, on whichever thread it comes, or in a finish ends the rest: every piece
// before it is finished, as in a loop that failed there, no later one is, and the failure comes
// out once the helpers stopped. The two works before the failing one wait until that has failed,
// so that the failure comes while an earlier piece is still being worked on, on another thread.
TEST(PiecesInOrder, AFailureEndsTheRestAndIsThrown) {
    constexpr std::size_t kFailing = 37;
    constexpr std::size_t kWideAhead = 16;  // the failing piece is taken while those wait
    for (const bool inFinish : {false, true}) {
        for (const unsigned helpers : {0u, 3u}) {
            std::size_t finished = 0;
            std::atomic<bool> failed{false};
            const auto fail = [&](std::size_t piece) {
                if (piece == kFailing) {
                    failed = true;
                    throw std::runtime_error("piece failed");
                }
            };
            EXPECT_THROW(ForEachPieceInOrder(
                             kPieces, helpers, kWideAhead,
                             [&](std::size_t piece) {
                                 if (inFinish) {
                                     return;
                                 }
                                 if (piece + 2 >= kFailing && piece < kFailing && helpers > 0) {
                                     for (int waited = 0; !failed && waited < 2000; ++waited) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     }
                                 }
                                 fail(piece);
                             },
                             [&](std::size_t piece) {
                                 if (inFinish) {
                                     fail(piece);
                                 }
                                 ++finished;
                             }),
                         std::runtime_error)
                << helpers << " helpers, in finish " << inFinish;
            EXPECT_EQ(finished, kFailing) << helpers << " helpers, in finish " << inFinish;
        }
    }
}

}  // namespace
}  // namespace vesk
