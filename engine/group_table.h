#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "platform/large_buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk {

/// What a search returns where a table has no such entry; no line has this number. A plain
/// number, not an optional one: GCC passes those through the inlined layers of a search by
/// memory, and the reads that follow the writes of its parts stall.
inline constexpr std::uint64_t kNoEntry = ~std::uint64_t{0};

/// Marks (with bit 7 of the word's byte, word 0 lowest) the words of the eight at `words` that
/// equal `word`.
inline std::uint64_t MarkEqualWords(const std::uint32_t* words, std::uint32_t word) {
#if defined(__SSE2__)
    // The eight compares at once, narrowed to a byte each.
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(word));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4));
    const __m128i halves =
        _mm_packs_epi32(_mm_cmpeq_epi32(low, wanted), _mm_cmpeq_epi32(high, wanted));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packs_epi16(halves, halves))) &
           0x8080808080808080ull;
#else
    std::uint64_t marks = 0;
    for (std::size_t index = 0; index < 8; ++index) {
        marks |= std::uint64_t{words[index] == word} << (8 * index + 7);
    }
    return marks;
#endif
}

/// An open-addressing hash set of kept entries, in groups of eight slots: eight tags (0 for a
/// free slot) followed by eight offsets. A lookup compares the eight tags of a group at once and
/// touches a line only when a tag matches. Entries are never removed, so a search may stop at the
/// first group with a free slot. Only the low 32 bits of a hash count: the group comes from their
/// high end.
///
/// A one-byte tag (`Tag` std::uint8_t) is 0x80 and the hash's seven lowest bits: a group is 40
/// bytes with 32-bit offsets (five bytes an entry) and 72 with 64-bit ones, so it may straddle two
/// cache lines; Prefetch fetches both. Up to eight of an offset's bits that its entries never
/// reach hold as many more bits of the hash, which a search checks before it asks for a form: with
/// seven bits alone, about one search in fifteen read a kept line for a tag that matched by chance,
/// and those lines are mostly no longer in the cache or in memory. A 32-bit tag (`Tag`
/// std::uint32_t) is all 32 bits, the lowest set: the table can build itself again at another size
/// from its own slots (ForEach), and a tag almost never matches by chance. With 32-bit offsets its
/// group is one cache line.
template <class Offset, class Tag = std::uint8_t>
class GroupTable {
  public:
    static constexpr std::size_t kGroupSize = 8;

    /// A table without groups, which is Full and may not be searched.
    GroupTable() = default;

    /// Makes an empty table for about `entries` entries. With one-byte tags, the offsets' bits
    /// that four times `largestEntry` would not need hold hash bits; MaxEntry tells the largest
    /// entry the table can then take.
    explicit GroupTable(std::size_t entries,
                        std::uint64_t largestEntry = std::numeric_limits<Offset>::max()) {
        const std::size_t wanted = entries + entries / 4 + 1;  // at most 80 % full when reached
        m_groupCount = (wanted + kGroupSize - 1) / kGroupSize;
        m_groups.Resize(m_groupCount * sizeof(Group));  // fresh pages are zero: all slots free
        m_populateAt = m_groups.Size() / kPopulateEvery + 1;
        if constexpr (!kHashTags) {
            constexpr unsigned kOffsetBits = std::numeric_limits<Offset>::digits;
            const unsigned needed = static_cast<unsigned>(std::bit_width(largestEntry)) + 2;
            const unsigned checkBits =
                needed >= kOffsetBits ? 0 : std::min(kOffsetBits - needed, 8u);
            const unsigned entryBits = kOffsetBits - checkBits;
            m_maxEntry = checkBits == 0 ? std::numeric_limits<Offset>::max()
                                        : static_cast<Offset>((Offset{1} << entryBits) - 1);
            m_checkRotation = static_cast<int>(entryBits) + 8;
        }
    }

    /// The largest entry the table can take.
    std::uint64_t MaxEntry() const noexcept { return m_maxEntry; }

    std::size_t Size() const noexcept { return m_size; }

    /// True when the table is fifteen sixteenths of the way to Full.
    bool FillsSoon() const noexcept {
        return m_size * 128 > m_groupCount * kGroupSize * kFullEighths * 15;
    }

    /// True when one more entry would fill more than kFullEighths eighths of the slots.
    bool Full() const noexcept {
        return (m_size + 1) * 8 > m_groupCount * kGroupSize * kFullEighths;
    }

    /// Where the group that a search for `hash` starts with lies, and its size, for prefetching.
    const char* GroupAddress(std::uint64_t hash) const {
        return reinterpret_cast<const char*>(Groups() + GroupOf(hash));
    }
    static constexpr std::size_t kGroupBytes = sizeof(Tag[kGroupSize]) + sizeof(Offset[kGroupSize]);

    /// The entry for which `matches(entry)` holds, or kNoEntry after inserting `newEntry`.
    /// Only entries whose tag is that of `hash` are offered to `matches`.
    template <class Matches>
    std::uint64_t FindOrInsert(std::uint64_t hash, std::uint64_t newEntry, Matches& matches) {
        const SearchResult result = Search(hash, matches);
        if (result.found == kNoEntry) {
            Fill(*result.group, result.slot, hash, newEntry);
        }
        return result.found;
    }

    /// The entry for which `matches(entry)` holds, or kNoEntry. Changes nothing, so many
    /// threads may ask at once while none inserts.
    template <class Matches>
    std::uint64_t Find(std::uint64_t hash, Matches& matches) const {
        // Search only reads; the group it returns is for an insert, which this is not.
        return const_cast<GroupTable*>(this)->Search(hash, matches).found;
    }

    /// The first entry of the group where a search for `hash` starts whose tag is that of
    /// `hash`, or kNoEntry: most likely the entry a search will find, for prefetching what it
    /// needs.
    std::uint64_t FirstTagMatch(std::uint64_t hash) const {
        const Group& group = Groups()[GroupOf(hash)];
        for (std::uint64_t hits = MatchingSlots(group, TagOf(hash)); hits != 0; hits &= hits - 1) {
            const std::size_t slot = static_cast<std::size_t>(__builtin_ctzll(hits)) / 8;
            if (group.tags[slot] == TagOf(hash) && Checks(group.offsets[slot], CheckOf(hash))) {
                return EntryOf(group.offsets[slot]);
            }
        }
        return kNoEntry;
    }

    /// Records `entry` for a form that the table does not have.
    void Insert(std::uint64_t hash, std::uint64_t entry) { InsertFrom(hash, entry, 0); }

    /// Takes the memory that Double needs; false, with the table as it was, when the system
    /// refuses it.
    bool TakeRoomToDouble() {
        try {
            m_groups.Reserve(2 * m_groupCount * sizeof(Group));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    /// Doubles the number of groups and keeps the entries, in the table's own memory and the
    /// new half: only with 32-bit tags, which place them again. Throws std::bad_alloc, with the
    /// table as it was, when the system refuses the memory.
    void Double() {
        static_assert(kHashTags, "only 32-bit tags hold the hash");
        const std::size_t oldCount = m_groupCount;
        m_groups.Resize(2 * oldCount * sizeof(Group));  // the new half is zero
        std::vector<std::pair<Tag, Offset>> waiting;
        waiting.reserve(kWaitingRoom);
        m_groupCount = 2 * oldCount;
        m_size = 0;
        m_populateAt = 0;  // the moves take the old half's pages, and the new half's come first
        Group* groups = Groups();
        // The new half's pages are taken a step ahead of the entries that land in them, so that
        // they are still in the cache when written.
        const std::size_t oldBytes = oldCount * sizeof(Group);
        std::size_t populated = 2 * oldBytes;  // from here on
        // An entry of group g goes to group 2g or 2g + 1 or a little after: from the last group
        // down, each lands in groups that hold no old entries any more, or waits if it would not
        // (a few of the first groups' entries, and those whose search would go round the end).
        for (std::size_t from = oldCount; from-- > 0;) {
            if (const std::size_t landing = 2 * from * sizeof(Group);
                populated > oldBytes && landing < populated + kPopulateMargin) {
                const std::size_t step = std::min(populated - oldBytes, kPopulateStep);
                m_groups.Populate(populated - step, populated);
                populated -= step;
            }
            const Group moved = groups[from];
            groups[from] = Group{};
            for (std::uint64_t used = ~FreeSlots(moved) & 0x8080808080808080ull; used != 0;
                 used &= used - 1) {
                const std::size_t slot = static_cast<std::size_t>(__builtin_ctzll(used)) / 8;
                if (!InsertFrom(moved.tags[slot], moved.offsets[slot], from)) {
                    waiting.emplace_back(moved.tags[slot], moved.offsets[slot]);
                }
            }
        }
        for (const auto& [tag, offset] : waiting) {
            Insert(tag, offset);
        }
    }

    /// Calls `visit(hash, entry)` for each entry, with the hash bits that place it, in the order
    /// of the groups. Only with 32-bit tags, which hold those bits.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        static_assert(kHashTags, "only 32-bit tags hold the hash");
        const Group* groups = Groups();
        for (std::size_t index = 0; index < m_groupCount; ++index) {
            for (std::size_t slot = 0; slot < kGroupSize; ++slot) {
                if (groups[index].tags[slot] != 0) {
                    visit(groups[index].tags[slot], groups[index].offsets[slot]);
                }
            }
        }
    }

  private:
    static constexpr bool kHashTags = sizeof(Tag) == sizeof(std::uint32_t);
    // A table that grows stops at 3/4: past that, more searches run on through full groups, and
    // each further group is a cache miss. A table of fixed size is made for what it will hold.
    static constexpr std::size_t kFullEighths = kHashTags ? 6 : 7;
    // Double takes the new half's pages this many bytes at a time, before the moves come
    // within this many bytes of them.
    static constexpr std::size_t kPopulateStep = std::size_t{256} << 10;
    static constexpr std::size_t kPopulateMargin = 64 * kGroupBytes;
    // A table takes all its pages once it has an entry for each this many of its bytes.
    static constexpr std::size_t kPopulateEvery = std::size_t{64} << 10;
    // Room for the entries that wait while the table doubles, more than it ever had.
    static constexpr std::size_t kWaitingRoom = 64 * kGroupSize;
    static_assert(kHashTags || sizeof(Tag) == 1, "tags of one byte or of 32 bits");

    struct Group {
        Tag tags[kGroupSize];
        Offset offsets[kGroupSize];
    };

    static Tag TagOf(std::uint64_t hash) {
        if constexpr (kHashTags) {
            return static_cast<Tag>(hash | 1);
        } else {
            return static_cast<Tag>(0x80 | (hash & 0x7F));
        }
    }

    // The hash bits that an entry's offset holds above it: the hash's highest, which neither the
    // group, the tag nor the index's part takes, moved to the offset's bits above m_maxEntry.
    Offset CheckOf(std::uint64_t hash) const {
        if constexpr (kHashTags) {
            return 0;
        } else {
            return static_cast<Offset>(std::rotl(hash, m_checkRotation)) &
                   static_cast<Offset>(~m_maxEntry);
        }
    }
    bool Checks(Offset offset, Offset check) const {
        return kHashTags || (offset & static_cast<Offset>(~m_maxEntry)) == check;
    }
    Offset EntryOf(Offset offset) const {
        if constexpr (kHashTags) {
            return offset;
        } else {
            return offset & static_cast<Offset>(m_maxEntry);
        }
    }

    // The entry that matches, else kNoEntry and the group and slot where it would go.
    struct SearchResult {
        std::uint64_t found;
        Group* group;
        std::size_t slot;
    };
    template <class Matches>
    SearchResult Search(std::uint64_t hash, Matches& matches) {
        const Tag tag = TagOf(hash);
        const Offset check = CheckOf(hash);
        Group* groups = Groups();
        for (std::size_t index = GroupOf(hash);;
             index = index + 1 == m_groupCount ? 0 : index + 1) {
            Group& group = groups[index];
            for (std::uint64_t hits = MatchingSlots(group, tag); hits != 0; hits &= hits - 1) {
                const std::size_t slot = static_cast<std::size_t>(__builtin_ctzll(hits)) / 8;
                if (group.tags[slot] == tag && Checks(group.offsets[slot], check) &&
                    matches(EntryOf(group.offsets[slot]))) {
                    return {EntryOf(group.offsets[slot]), &group, slot};
                }
            }
            const std::uint64_t free = FreeSlots(group);
            if (free != 0) {
                return {kNoEntry, &group, static_cast<std::size_t>(__builtin_ctzll(free)) / 8};
            }
        }
    }

    void Fill(Group& group, std::size_t slot, std::uint64_t hash, std::uint64_t entry) {
        group.tags[slot] = TagOf(hash);
        group.offsets[slot] = static_cast<Offset>(entry) | CheckOf(hash);
        if (++m_size == m_populateAt) {
            // Searches read a slot before they fill it: a page taken at its first touch is the
            // zero page first, then traded for one of its own (LargeBuffer::Populate). A table
            // with this many entries has touched a few of its pages that way; the entries to
            // come will touch the rest, so it takes them all now. One that stays this empty
            // takes no more memory than its entries need.
            m_groups.Populate(0, m_groups.Size());
        }
    }

    // Insert, if the search for a free slot stays in the groups from `lowest` on.
    bool InsertFrom(std::uint64_t hash, std::uint64_t entry, std::size_t lowest) {
        Group* groups = Groups();
        for (std::size_t index = GroupOf(hash); index >= lowest;
             index = index + 1 == m_groupCount ? 0 : index + 1) {
            const std::uint64_t free = FreeSlots(groups[index]);
            if (free != 0) {
                Fill(groups[index], static_cast<std::size_t>(__builtin_ctzll(free)) / 8, hash,
                     entry);
                return true;
            }
        }
        return false;
    }

    // The high end of the hash's low half picks the group; with 32-bit tags, of the tag, so that
    // an entry rebuilt from its tag lands where its hash would.
    std::size_t GroupOf(std::uint64_t hash) const {
        const std::uint64_t bits = kHashTags ? TagOf(hash) : hash & 0xFFFFFFFFull;
        return static_cast<std::size_t>((bits * m_groupCount) >> 32);
    }

    // Marks (with bit 7 of the slot's byte, slot 0 lowest) the slots whose tag may equal `tag`:
    // a mark can be false with one-byte tags, never missing, so each is checked again.
    static std::uint64_t MatchingSlots(const Group& group, Tag tag) {
        if constexpr (kHashTags) {
            return MarkEqualWords(group.tags, tag);
        } else {
            std::uint64_t tags;
            std::memcpy(&tags, group.tags, sizeof tags);
            const std::uint64_t diff = tags ^ (0x0101010101010101ull * tag);
            return (diff - 0x0101010101010101ull) & ~diff & 0x8080808080808080ull;
        }
    }

    // Marks the free slots as MatchingSlots does, without false marks.
    static std::uint64_t FreeSlots(const Group& group) {
        if constexpr (kHashTags) {
            return MatchingSlots(group, 0);
        } else {
            std::uint64_t tags;
            std::memcpy(&tags, group.tags, sizeof tags);
            return ~tags & 0x8080808080808080ull;
        }
    }

    Group* Groups() noexcept { return reinterpret_cast<Group*>(m_groups.Data()); }
    const Group* Groups() const noexcept { return reinterpret_cast<const Group*>(m_groups.Data()); }

    LargeBuffer m_groups;
    std::size_t m_groupCount = 0;
    std::size_t m_size = 0;
    std::size_t m_populateAt = 0;  // the size at which the table takes all its pages; 0: none
    Offset m_maxEntry = std::numeric_limits<Offset>::max();  // below the offsets' hash bits
    int m_checkRotation = 0;  // brings the hash's highest bits above m_maxEntry
};

}  // namespace vesk
