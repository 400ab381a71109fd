#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vesk {

/// Under ReplaceLast, the latest line of each kept line's group that has had a duplicate, by the
/// number of the group's kept line: an open table of pairs of numbers, so that a decider finds
/// the line a duplicate replaces with one probe, and the run's end finds each group's last line.
class LatestLines {
  public:
    /// Makes `latest` the latest line of the group kept at `first`, and returns the one before:
    /// the latest duplicate so far, or `first` itself.
    std::uint64_t Exchange(std::uint64_t first, std::uint64_t latest) {
        if ((m_size + 1) * 4 > m_slots.size() * 3) {
            Grow();
        }
        for (std::size_t slot = SlotOf(first);; slot = (slot + 1) & (m_slots.size() - 1)) {
            Pair& pair = m_slots[slot];
            if (pair.first == first) {
                return std::exchange(pair.latest, latest);
            }
            if (pair.first == kFree) {
                pair = {first, latest};
                ++m_size;
                return first;
            }
        }
    }

    std::size_t Size() const noexcept { return m_size; }

    /// The groups that had a duplicate, each as (kept line, last line), in no order; the table
    /// is empty afterwards.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Take() {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
        pairs.reserve(m_size);
        for (const Pair& pair : m_slots) {
            if (pair.first != kFree) {
                pairs.emplace_back(pair.first, pair.latest);
            }
        }
        m_slots = {};
        m_size = 0;
        m_shift = 64;
        return pairs;
    }

  private:
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};  // never a line's number
    struct Pair {
        std::uint64_t first = kFree;
        std::uint64_t latest = 0;
    };

    std::size_t SlotOf(std::uint64_t first) const noexcept {
        return static_cast<std::size_t>((first * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    void Grow() {
        std::vector<Pair> old = std::move(m_slots);
        const std::size_t slots = old.empty() ? 1024 : old.size() * 2;
        m_slots.assign(slots, Pair{});
        m_shift = 64 - static_cast<unsigned>(__builtin_ctzll(slots));
        for (const Pair& pair : old) {
            if (pair.first != kFree) {
                std::size_t slot = SlotOf(pair.first);
                while (m_slots[slot].first != kFree) {
                    slot = (slot + 1) & (slots - 1);
                }
                m_slots[slot] = pair;
            }
        }
    }

    std::vector<Pair> m_slots;
    std::size_t m_size = 0;
    unsigned m_shift = 64;
};

}  // namespace vesk
