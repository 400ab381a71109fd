#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/group_table.h"
#include "platform/large_buffer.h"

namespace vesk {

/// One table of the kept index: its offsets are 32-bit while every entry fits them, 64-bit
/// after. A table of fixed size takes entries until it is full. A growing one also records each
/// entry with the 32 bits of its hash that a table uses, in the order they came, so that it can
/// build itself again twice as large, or with wide offsets, without the entries' forms: the
/// record costs 8 bytes an entry, the table 5 to 11.
class IndexTable {
  public:
    using Entry = std::uint64_t;
    enum class Growth { Fixed, Recorded };

    IndexTable() = default;
    /// An empty table for about `entries` entries, none above `largestEntry` in a fixed one.
    IndexTable(std::size_t entries, Entry largestEntry, Growth growth)
        : m_growth(growth), m_wide(largestEntry > GroupTable<std::uint32_t>::kMaxEntry) {
        MakeTable(entries);
    }

    std::size_t Size() const noexcept { return m_wide ? m_wideTable.Size() : m_narrowTable.Size(); }

    /// False for a fixed table that is full or whose offsets cannot hold `entry`.
    bool Takes(Entry entry) const noexcept {
        return m_growth == Growth::Recorded ||
               (m_wide ? !m_wideTable.Full() : !m_narrowTable.Full() && Fits(entry));
    }

    /// Asks the processor to fetch the group where a search for `hash` starts.
#if defined(__GNUC__)
    // Inlined by force: GCC takes a prefetch for a call without effect and drops the call.
    [[gnu::always_inline]]
#endif
    void
    Prefetch(std::uint64_t hash) const {
#if defined(__GNUC__)
        if (m_wide) {
            const char* group = m_wideTable.GroupAddress(hash);
            __builtin_prefetch(group);
            __builtin_prefetch(group + GroupTable<std::uint64_t>::kGroupBytes - 1);
        } else {
            const char* group = m_narrowTable.GroupAddress(hash);
            __builtin_prefetch(group);
            __builtin_prefetch(group + GroupTable<std::uint32_t>::kGroupBytes - 1);
        }
#endif
    }

    /// The entry whose form equals `form`, if there is one.
    template <class FormOf>
    std::optional<Entry> Find(std::string_view form, std::uint64_t hash, FormOf& formOf) {
        return m_wide ? m_wideTable.Find(form, hash, formOf)
                      : m_narrowTable.Find(form, hash, formOf);
    }

    /// The entry whose form equals `form`, or nothing after inserting `newEntry` for it; only
    /// when the table Takes it.
    template <class FormOf>
    std::optional<Entry> FindOrInsert(std::string_view form, std::uint64_t hash, Entry newEntry,
                                      FormOf& formOf) {
        if (m_growth == Growth::Recorded) {
            if (!m_wide && !Fits(newEntry)) {
                Rebuild(Size() + 1, true);
            } else if (m_wide ? m_wideTable.Full() : m_narrowTable.Full()) {
                Rebuild(2 * Size() + 64, m_wide);
            }
        }
        const auto found = m_wide ? m_wideTable.FindOrInsert(form, hash, newEntry, formOf)
                                  : m_narrowTable.FindOrInsert(form, hash, newEntry, formOf);
        if (!found && m_growth == Growth::Recorded) {
            Record(hash, newEntry);
        }
        return found;
    }

  private:
    struct Recorded {
        std::uint32_t hash;        // the bits that GroupTable uses
        std::uint32_t entryLow;    // the high half is in m_highHalves
    };
    // From record `from` on, the entries' high half is `high`.
    struct HighHalf {
        std::size_t from;
        std::uint32_t high;
    };

    static bool Fits(Entry entry) noexcept { return entry <= GroupTable<std::uint32_t>::kMaxEntry; }

    void MakeTable(std::size_t entries) {
        if (m_wide) {
            m_wideTable = GroupTable<std::uint64_t>(entries);
        } else {
            m_narrowTable = GroupTable<std::uint32_t>(entries);
        }
    }

    void Record(std::uint64_t hash, Entry entry) {
        const auto high = static_cast<std::uint32_t>(entry >> 32);
        if (m_highHalves.empty() ? high != 0 : m_highHalves.back().high != high) {
            m_highHalves.push_back({RecordedEntries(), high});
        }
        const Recorded recorded{static_cast<std::uint32_t>(hash),
                                static_cast<std::uint32_t>(entry)};
        m_record.Append(std::string_view(reinterpret_cast<const char*>(&recorded), sizeof recorded));
    }

    std::size_t RecordedEntries() const noexcept { return m_record.Size() / sizeof(Recorded); }

    // Builds the table again for `entries` entries from the record; the old table goes first,
    // so that the two never take memory at once.
    void Rebuild(std::size_t entries, bool wide) {
        m_narrowTable = GroupTable<std::uint32_t>();
        m_wideTable = GroupTable<std::uint64_t>();
        m_wide = wide;
        MakeTable(entries);
        const auto* records = reinterpret_cast<const Recorded*>(m_record.Data());
        const std::size_t count = RecordedEntries();
        constexpr std::size_t kAhead = 16;  // groups fetched ahead, so that their misses overlap
        auto high = m_highHalves.begin();
        std::uint64_t highBits = 0;
        for (std::size_t index = 0; index < count; ++index) {
            if (index + kAhead < count) {
                Prefetch(records[index + kAhead].hash);
            }
            for (; high != m_highHalves.end() && high->from == index; ++high) {
                highBits = std::uint64_t{high->high} << 32;
            }
            const Entry entry = highBits | records[index].entryLow;
            if (m_wide) {
                m_wideTable.Insert(records[index].hash, entry);
            } else {
                m_narrowTable.Insert(records[index].hash, entry);
            }
        }
    }

    Growth m_growth = Growth::Fixed;
    bool m_wide = false;
    GroupTable<std::uint32_t> m_narrowTable;
    GroupTable<std::uint64_t> m_wideTable;
    LargeBuffer m_record;  // of Recorded, for a growing table
    std::vector<HighHalf> m_highHalves;
};

}  // namespace vesk
