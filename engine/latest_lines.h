#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vesk {

/// Under ReplaceLast, the latest line of each kept line's group that has had a duplicate, by the
/// number of the group's kept line: an open table of pairs of numbers, so that a decider finds
/// the line a duplicate replaces with one probe, and the run's end finds each group's last line.
/// Its pairs take 32-bit numbers while they hold every number, 64-bit ones after.
class LatestLines {
  public:
    using Groups = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

    /// Makes `latest` the latest line of the group kept at `first`, which is lower, and returns
    /// the one before: the latest duplicate so far, or `first` itself.
    std::uint64_t Exchange(std::uint64_t first, std::uint64_t latest) {
        if (!m_wide && latest >= Table<std::uint32_t>::kFree) {
            m_wide = true;
            m_narrow.MoveTo(m_wideTable);
        }
        return m_wide ? m_wideTable.Exchange(first, latest) : m_narrow.Exchange(first, latest);
    }

    std::size_t Size() const noexcept { return m_wide ? m_wideTable.Size() : m_narrow.Size(); }

    /// Appends the groups that had a duplicate to `groups`, each as (kept line, last line), in
    /// no order, and empties the table.
    void TakeInto(Groups& groups) {
        m_narrow.TakeInto(groups);
        m_wideTable.TakeInto(groups);
    }

  private:
    template <class Word>
    class Table {
      public:
        static constexpr std::uint64_t kFree = std::numeric_limits<Word>::max();  // no number

        std::size_t Size() const noexcept { return m_size; }

        std::uint64_t Exchange(std::uint64_t first, std::uint64_t latest) {
            if ((m_size + 1) * 8 > m_slots.size() * 7) {
                Grow();
            }
            for (std::size_t slot = SlotOf(first);; slot = (slot + 1) & (m_slots.size() - 1)) {
                Pair& pair = m_slots[slot];
                if (pair.first == first) {
                    return std::exchange(pair.latest, static_cast<Word>(latest));
                }
                if (pair.first == kFree) {
                    pair = {static_cast<Word>(first), static_cast<Word>(latest)};
                    ++m_size;
                    return first;
                }
            }
        }

        template <class Other>
        void MoveTo(Other& other) {
            for (const Pair& pair : m_slots) {
                if (pair.first != kFree) {
                    other.Exchange(pair.first, pair.latest);
                }
            }
            *this = Table();
        }

        void TakeInto(Groups& groups) {
            for (const Pair& pair : m_slots) {
                if (pair.first != kFree) {
                    groups.emplace_back(pair.first, pair.latest);
                }
            }
            *this = Table();
        }

      private:
        struct Pair {
            Word first = static_cast<Word>(kFree);
            Word latest = 0;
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

    bool m_wide = false;
    Table<std::uint32_t> m_narrow;
    Table<std::uint64_t> m_wideTable;
};

}  // namespace vesk
