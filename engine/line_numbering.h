#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "engine/reader_locks.h"
#include "platform/large_buffer.h"

namespace vesk {

/// Numbers the lines offered to a kept list, kept or not, so that a kept line can be found by
/// its number. Sixteen numbers share one word: the entry of the first of them that was kept (or
/// of the next line kept after them) above, which of them were kept below. The words lie in one
/// large buffer, whose huge pages spare a search the misses of address translation.
///
/// Other threads may locate lines (Locate) while this one numbers later ones, each under its
/// lock of `locks`; the numbering takes them all when its buffer moves.
class LineNumbering {
  public:
    using Entry = std::uint64_t;

    /// Entries must stay below this, so that they fit a word beside their lines' bits.
    static constexpr Entry kEntryLimit = Entry{1} << 48;

    explicit LineNumbering(const ReaderLocks& locks) : m_locks(locks) {}

    /// Numbers the next line, kept at `entry`; entries grow with the numbers.
    void NumberKept(Entry entry) {
        const std::uint64_t bit = std::uint64_t{1} << (m_lines % kBlockLines);
        const LineBlock block = NumberNextLine(entry);
        block.store(block.load(std::memory_order_relaxed) | bit, std::memory_order_relaxed);
    }

    /// Numbers the next line without keeping it; `nextEntry` is where the next kept line goes.
    void NumberSkipped(Entry nextEntry) { NumberNextLine(nextEntry); }

    /// Numbers the next `lines` lines at once from their words (see BatchInOrder::words): each
    /// holds the offset of its first line's entry from `base` above kBlockLines bits, which
    /// of its lines are kept below; a first word that this numbering started already gives
    /// only its bits. `end` is where the next kept line goes.
    void NumberWords(const std::uint64_t* words, std::uint64_t lines, Entry base, Entry end);

    /// Lines numbered so far.
    std::uint64_t Lines() const noexcept { return m_lines; }

    /// Where kept line `number` lies: `keptBefore` kept lines follow the entry `from` before it.
    struct Place {
        Entry from;
        unsigned keptBefore;
    };
    /// Safe on another thread under its lock, for a line numbered before.
    Place Locate(std::uint64_t number) const;

    /// Asks the processor to fetch what Locate reads for `number`. Under the lock, as Locate.
    void Prefetch(std::uint64_t number) const;

  private:
    static constexpr unsigned kBlockLines = 16;
    using LineBlock = std::atomic_ref<std::uint64_t>;

    // Every line offered: once a block's first line, its word starts with the entry.
    LineBlock NumberNextLine(Entry nextEntry) {
        assert(nextEntry >= m_lastEntry && nextEntry < kEntryLimit);
        m_lastEntry = nextEntry;
        const std::size_t end = (m_lines / kBlockLines + 1) * sizeof(std::uint64_t);
        if (end > m_blocks.Capacity()) {
            Grow(end);
        }
        LineBlock block(reinterpret_cast<std::uint64_t*>(m_blocks.Data())[m_lines / kBlockLines]);
        if (m_lines % kBlockLines == 0) {
            block.store(nextEntry << kBlockLines, std::memory_order_relaxed);
        }
        ++m_lines;
        return block;
    }
    void Grow(std::size_t bytes);

    const ReaderLocks& m_locks;
    LargeBuffer m_blocks;
    std::uint64_t m_lines = 0;
    Entry m_lastEntry = 0;
};

}  // namespace vesk
