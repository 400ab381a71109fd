#pragma once

#include <atomic>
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
    void NumberKept(Entry entry);

    /// Numbers the next line without keeping it; `nextEntry` is where the next kept line goes.
    void NumberSkipped(Entry nextEntry);

    /// Lines numbered so far.
    std::uint64_t Lines() const noexcept { return m_lines; }

    /// Where kept line `number` lies: `keptBefore` kept lines follow the entry `from` before it.
    struct Place {
        Entry from;
        unsigned keptBefore;
    };
    /// Safe on another thread under its lock, for a line numbered before.
    Place Locate(std::uint64_t number) const;

  private:
    static constexpr unsigned kBlockLines = 16;
    using LineBlock = std::atomic_ref<std::uint64_t>;

    LineBlock NumberNextLine(Entry nextEntry);

    const ReaderLocks& m_locks;
    LargeBuffer m_blocks;
    std::uint64_t m_lines = 0;
    Entry m_lastEntry = 0;
};

}  // namespace vesk
