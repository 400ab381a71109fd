#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vesk {

/// Under ReplaceLast, the latest line of each kept line's group that has had a duplicate, by the
/// number of the group's kept line: an open table of pairs of numbers, so that a decider finds
/// the line a duplicate replaces with one probe, and the run's end finds each group's last line.
/// The pairs of a run of full slots lie in the order of their first slots (Robin Hood), so that
/// asking for a group without a duplicate, the most common question, stops within a few slots
/// however full the table is.
/// Its pairs take 32-bit numbers while they hold every number, 64-bit ones after.
class LatestLines {
  public:
    /// The table starts with room for about `firstSlots` groups and grows by half again.
    explicit LatestLines(std::size_t firstSlots = 1024)
        : m_narrow(firstSlots), m_wideTable(firstSlots) {}

    /// Makes `latest` the latest line of the group kept at `first`, which is lower, and returns
    /// the one before: the latest duplicate so far, or `first` itself.
    std::uint64_t Exchange(std::uint64_t first, std::uint64_t latest) {
        if (!m_wide && latest >= Table<std::uint32_t>::kLimit) {
            m_wide = true;
            m_narrow.MoveTo(m_wideTable);
        }
        return m_wide ? m_wideTable.Exchange(first, latest) : m_narrow.Exchange(first, latest);
    }

    /// The latest line of the group kept at `first`: its latest duplicate, or `first` itself.
    std::uint64_t Find(std::uint64_t first) const {
        return m_wide ? m_wideTable.Find(first) : m_narrow.Find(first);
    }

    /// Asks the processor to fetch where Find looks for `first`.
    void Prefetch(std::uint64_t first) const {
        if (m_wide) {
            m_wideTable.Prefetch(first);
        } else {
            m_narrow.Prefetch(first);
        }
    }

    std::size_t Size() const noexcept { return m_wide ? m_wideTable.Size() : m_narrow.Size(); }

    /// Calls `visit(kept line, last line)` for each group that had a duplicate, in no order.
    template <class Visit>
    void ForEach(Visit visit) const {
        m_narrow.ForEach(visit);
        m_wideTable.ForEach(visit);
    }

  private:
    template <class Word>
    class Table {
      public:
        // Numbers are stored one higher, so that a slot of zeros is free.
        static constexpr std::uint64_t kLimit = std::numeric_limits<Word>::max();

        explicit Table(std::size_t firstSlots) : m_firstSlots(firstSlots) {}

        std::size_t Size() const noexcept { return m_size; }

        std::uint64_t Find(std::uint64_t first) const {
            if (m_slotCount == 0) {
                return first;
            }
            const auto key = static_cast<Word>(first + 1);
            std::size_t slot = SlotOf(first);
            for (std::size_t distance = 0;; ++distance, slot = Next(slot)) {
                const Pair& pair = Slots()[slot];
                if (pair.first == key) {
                    return pair.latest;
                }
                // The pairs lie in the order of their first slots: past them, the group has none.
                if (pair.first == 0 || DistanceAt(slot, pair.first) < distance) {
                    return first;
                }
            }
        }

        void Prefetch(std::uint64_t first) const {
#if defined(__GNUC__)
            if (m_slotCount > 0) {
                __builtin_prefetch(Slots() + SlotOf(first));
            }
#endif
        }

        std::uint64_t Exchange(std::uint64_t first, std::uint64_t latest) {
            if ((m_size + 1) * 8 > m_slotCount * 7) {
                Grow();
            }
            const auto key = static_cast<Word>(first + 1);
            std::size_t slot = SlotOf(first);
            for (std::size_t distance = 0;; ++distance, slot = Next(slot)) {
                Pair& pair = Slots()[slot];
                if (pair.first == key) {
                    return std::exchange(pair.latest, static_cast<Word>(latest));
                }
                if (pair.first == 0 || DistanceAt(slot, pair.first) < distance) {
                    // The new pair goes here, and the ones after it move up a slot, up to the
                    // first free one: the order of their first slots stays.
                    Pair carried{key, static_cast<Word>(latest)};
                    for (; carried.first != 0; slot = Next(slot)) {
                        std::swap(carried, Slots()[slot]);
                    }
                    ++m_size;
                    return first;
                }
            }
        }

        template <class Visit>
        void ForEach(Visit visit) const {
            for (std::size_t slot = 0; slot < m_slotCount; ++slot) {
                const Pair& pair = Slots()[slot];
                if (pair.first != 0) {
                    visit(std::uint64_t{pair.first} - 1, std::uint64_t{pair.latest});
                }
            }
        }

        template <class Other>
        void MoveTo(Other& other) {
            ForEach(
                [&](std::uint64_t first, std::uint64_t latest) { other.Exchange(first, latest); });
            *this = Table(m_firstSlots);
        }

      private:
        struct Pair {
            Word first;
            Word latest;
        };

        Pair* Slots() noexcept {
            return m_slots.data();
        }
        const Pair* Slots() const noexcept {
            return m_slots.data();
        }

        std::size_t Next(std::size_t slot) const noexcept {
            return slot + 1 == m_slotCount ? 0 : slot + 1;
        }

        // How far past its first slot the pair of `key` lies at `slot`.
        std::size_t DistanceAt(std::size_t slot, Word key) const noexcept {
            const std::size_t home = SlotOf(std::uint64_t{key} - 1);
            return slot >= home ? slot - home : slot + m_slotCount - home;
        }

        // The hash's high half scaled to the slots, of which there are fewer than 2^32.
        std::size_t SlotOf(std::uint64_t first) const noexcept {
            return static_cast<std::size_t>(
                (((first * 0x9E3779B97F4A7C15ull) >> 32) * m_slotCount) >> 32);
        }

        void Grow() {
            Table old = std::move(*this);
            *this = Table(old.m_firstSlots);
            // Half as much again: a table is never far larger than its groups need.
            m_slotCount =
                old.m_slotCount == 0 ? m_firstSlots : old.m_slotCount + old.m_slotCount / 2;
            m_slots.assign(m_slotCount, Pair{0, 0});
            old.ForEach(
                [&](std::uint64_t first, std::uint64_t latest) { Exchange(first, latest); });
        }

        std::size_t m_firstSlots;
        std::vector<Pair> m_slots;
        std::size_t m_slotCount = 0;
        std::size_t m_size = 0;
    };

    bool m_wide = false;
    Table<std::uint32_t> m_narrow;
    Table<std::uint64_t> m_wideTable;
};

}  // namespace vesk
