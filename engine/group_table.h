#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/large_buffer.h"

namespace vesk {

/// An open-addressing hash set of kept entries, in groups of eight slots: eight one-byte tags
/// (0 for a free slot, else 0x80 and seven bits of the hash) followed by eight offsets. A lookup
/// compares the eight tags of a group at once and touches a line only when a tag matches. A group
/// is 40 bytes with 32-bit offsets (five bytes an entry) and 72 with 64-bit ones, so it may
/// straddle two cache lines; Prefetch fetches both. Entries are never removed, so a search may
/// stop at the first group with a free slot. Only the low 32 bits of a hash count: the group
/// comes from their high end, the tag from their low end.
template <class Offset>
class GroupTable {
  public:
    static constexpr std::size_t kGroupSize = 8;
    static constexpr std::uint64_t kMaxEntry = std::numeric_limits<Offset>::max();

    /// A table without groups, which is Full and may not be searched.
    GroupTable() = default;

    /// Makes an empty table for about `entries` entries.
    explicit GroupTable(std::size_t entries) {
        const std::size_t wanted = entries + entries / 4 + 1;  // at most 80 % full when reached
        m_groupCount = (wanted + kGroupSize - 1) / kGroupSize;
        m_groups.Resize(m_groupCount * sizeof(Group));  // fresh pages are zero: all slots free
    }

    std::size_t Size() const noexcept { return m_size; }

    /// True when one more entry would fill the table beyond 7/8.
    bool Full() const noexcept { return (m_size + 1) * 8 > m_groupCount * kGroupSize * 7; }

    /// Where the group that a search for `hash` starts with lies, and its size, for prefetching.
    const char* GroupAddress(std::uint64_t hash) const {
        return reinterpret_cast<const char*>(Groups() + GroupOf(hash));
    }
    static constexpr std::size_t kGroupBytes =
        sizeof(std::uint8_t[kGroupSize]) + sizeof(Offset[kGroupSize]);

    /// The entry for which `matches(entry)` holds, or nothing after inserting `newEntry`. Only
    /// entries whose tag is that of `hash` are offered to `matches`.
    template <class Matches>
    std::optional<std::uint64_t> FindOrInsert(std::uint64_t hash, std::uint64_t newEntry,
                                              Matches& matches) {
        const auto [found, group, slot] = Search(hash, matches);
        if (found) {
            return found;
        }
        Fill(*group, slot, hash, newEntry);
        return std::nullopt;
    }

    /// The entry for which `matches(entry)` holds, if there is one. Changes nothing, so many
    /// threads may ask at once while none inserts.
    template <class Matches>
    std::optional<std::uint64_t> Find(std::uint64_t hash, Matches& matches) const {
        // Search only reads; the group it returns is for an insert, which this is not.
        return std::get<0>(const_cast<GroupTable*>(this)->Search(hash, matches));
    }

    /// The first entry of the group where a search for `hash` starts whose tag is that of
    /// `hash`: most likely the entry a search will find, for prefetching what it needs.
    std::optional<std::uint64_t> FirstTagMatch(std::uint64_t hash) const {
        const Group& group = Groups()[GroupOf(hash)];
        std::uint64_t tags;
        std::memcpy(&tags, group.tags, sizeof tags);
        for (std::uint64_t hits = MatchingBytes(tags, TagOf(hash)); hits != 0; hits &= hits - 1) {
            const std::size_t slot = static_cast<std::size_t>(__builtin_ctzll(hits)) / 8;
            if (group.tags[slot] == TagOf(hash)) {
                return group.offsets[slot];
            }
        }
        return std::nullopt;
    }

    /// Records `entry` for a form that the table does not have.
    void Insert(std::uint64_t hash, std::uint64_t entry) {
        Group* groups = Groups();
        for (std::size_t index = GroupOf(hash);;
             index = index + 1 == m_groupCount ? 0 : index + 1) {
            std::uint64_t tags;
            std::memcpy(&tags, groups[index].tags, sizeof tags);
            const std::uint64_t free = ~tags & 0x8080808080808080ull;
            if (free != 0) {
                Fill(groups[index], static_cast<std::size_t>(__builtin_ctzll(free)) / 8, hash,
                     entry);
                return;
            }
        }
    }

  private:
    struct Group {
        std::uint8_t tags[kGroupSize];
        Offset offsets[kGroupSize];
    };

    static std::uint8_t TagOf(std::uint64_t hash) {
        return static_cast<std::uint8_t>(0x80 | (hash & 0x7F));
    }

    // The entry that matches, else the group and slot where it would go.
    template <class Matches>
    std::tuple<std::optional<std::uint64_t>, Group*, std::size_t> Search(std::uint64_t hash,
                                                                         Matches& matches) {
        const std::uint8_t tag = TagOf(hash);
        Group* groups = Groups();
        for (std::size_t index = GroupOf(hash);;
             index = index + 1 == m_groupCount ? 0 : index + 1) {
            Group& group = groups[index];
            std::uint64_t tags;
            std::memcpy(&tags, group.tags, sizeof tags);
            for (std::uint64_t hits = MatchingBytes(tags, tag); hits != 0; hits &= hits - 1) {
                const std::size_t slot = static_cast<std::size_t>(__builtin_ctzll(hits)) / 8;
                if (group.tags[slot] == tag && matches(group.offsets[slot])) {
                    return {group.offsets[slot], &group, slot};
                }
            }
            const std::uint64_t free = ~tags & 0x8080808080808080ull;
            if (free != 0) {
                return {std::nullopt, &group, static_cast<std::size_t>(__builtin_ctzll(free)) / 8};
            }
        }
    }

    void Fill(Group& group, std::size_t slot, std::uint64_t hash, std::uint64_t entry) {
        group.tags[slot] = TagOf(hash);
        group.offsets[slot] = static_cast<Offset>(entry);
        ++m_size;
    }

    // The high end of the hash's low half picks the group.
    std::size_t GroupOf(std::uint64_t hash) const {
        return static_cast<std::size_t>(((hash & 0xFFFFFFFFull) * m_groupCount) >> 32);
    }

    // Marks (with 0x80) the bytes of `tags` that may equal `tag`; a mark can be false, never
    // missing, so each is checked again.
    static std::uint64_t MatchingBytes(std::uint64_t tags, std::uint8_t tag) {
        const std::uint64_t diff = tags ^ (0x0101010101010101ull * tag);
        return (diff - 0x0101010101010101ull) & ~diff & 0x8080808080808080ull;
    }

    Group* Groups() noexcept { return reinterpret_cast<Group*>(m_groups.Data()); }
    const Group* Groups() const noexcept { return reinterpret_cast<const Group*>(m_groups.Data()); }

    LargeBuffer m_groups;
    std::size_t m_groupCount = 0;
    std::size_t m_size = 0;
};

}  // namespace vesk
