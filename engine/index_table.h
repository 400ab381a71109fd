#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/group_table.h"
#include "platform/large_buffer.h"

namespace vesk {

/// One table of the kept index, with 32-bit offsets while they hold every value, 64-bit ones
/// after.
///
/// A table of fixed size holds the entries themselves and takes them until it is full.
/// A growing one records each entry, in the order they came, with the 32 bits of its hash that
/// a table uses, and holds the entries' places in that record: it can build itself again twice
/// as large without the entries' forms, and a tag that matches by chance is told apart by the
/// recorded bits before a form is asked for. The record costs 8 bytes an entry, the table 5 to
/// 11.
class IndexTable {
  public:
    using Entry = std::uint64_t;
    enum class Growth { Fixed, Recorded };

    IndexTable() = default;
    /// An empty table for about `entries` entries, none above `largestEntry` in a fixed one.
    IndexTable(std::size_t entries, Entry largestEntry, Growth growth)
        : m_growth(growth), m_wide(growth == Growth::Fixed && !Fits(largestEntry)) {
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

    /// The entry that a search for `hash` most likely finds, if any: a hint, which asks no form.
    std::optional<Entry> Likely(std::uint64_t hash) const {
        const auto value =
            m_wide ? m_wideTable.FirstTagMatch(hash) : m_narrowTable.FirstTagMatch(hash);
        if (!value || (m_growth == Growth::Recorded &&
                       Records()[*value].hash != static_cast<std::uint32_t>(hash))) {
            return std::nullopt;
        }
        return EntryOf(value);
    }

    /// The entry whose form equals `form`, if there is one. `formOf(entry)` gives an entry's
    /// form. Changes nothing, so many threads may ask at once while none inserts.
    template <class FormOf>
    std::optional<Entry> Find(std::string_view form, std::uint64_t hash, FormOf& formOf) const {
        auto matches = Matcher(form, hash, formOf);
        return EntryOf(m_wide ? m_wideTable.Find(hash, matches)
                              : m_narrowTable.Find(hash, matches));
    }

    /// The entry whose form equals `form`, or nothing after inserting `newEntry` for it; only
    /// when the table Takes it. A growing table's entries come in ascending order.
    template <class FormOf>
    std::optional<Entry> FindOrInsert(std::string_view form, std::uint64_t hash, Entry newEntry,
                                      FormOf& formOf) {
        if (m_growth == Growth::Fixed) {
            auto matches = Matcher(form, hash, formOf);
            return m_wide ? m_wideTable.FindOrInsert(hash, newEntry, matches)
                          : m_narrowTable.FindOrInsert(hash, newEntry, matches);
        }
        const std::size_t place = RecordedEntries();
        if (!m_wide && !Fits(place)) {
            Rebuild(place + place / 2, true);
        } else if (m_wide ? m_wideTable.Full() : m_narrowTable.Full()) {
            Rebuild(2 * place + 64, m_wide);
        }
        auto matches = Matcher(form, hash, formOf);
        const auto found = m_wide ? m_wideTable.FindOrInsert(hash, place, matches)
                                  : m_narrowTable.FindOrInsert(hash, place, matches);
        if (found) {
            return EntryAt(*found);
        }
        Record(hash, newEntry);
        return std::nullopt;
    }

  private:
    struct Recorded {
        std::uint32_t hash;      // the bits that GroupTable uses
        std::uint32_t entryLow;  // the high half is in m_highHalves
    };
    // From record `from` on, the entries' high half is `high`.
    struct HighHalf {
        std::size_t from;
        std::uint32_t high;
    };

    static bool Fits(Entry entry) noexcept {
        return entry <= GroupTable<std::uint32_t>::kMaxEntry;
    }

    // What a table's search asks of a slot whose tag matches: the recorded hash bits first, in
    // a growing table, then the form.
    template <class FormOf>
    auto Matcher(std::string_view form, std::uint64_t hash, FormOf& formOf) const {
        return [this, form, hash, &formOf](std::uint64_t value) {
            if (m_growth == Growth::Fixed) {
                return formOf(value) == form;
            }
            return Records()[value].hash == static_cast<std::uint32_t>(hash) &&
                   formOf(EntryAt(value)) == form;
        };
    }

    std::optional<Entry> EntryOf(std::optional<std::uint64_t> value) const {
        if (value && m_growth == Growth::Recorded) {
            return EntryAt(*value);
        }
        return value;
    }

    Entry EntryAt(std::size_t place) const {
        Entry high = 0;
        if (!m_highHalves.empty()) {
            const auto after = std::upper_bound(
                m_highHalves.begin(), m_highHalves.end(), place,
                [](std::size_t wanted, const HighHalf& half) { return wanted < half.from; });
            if (after != m_highHalves.begin()) {
                high = Entry{std::prev(after)->high} << 32;
            }
        }
        return high | Records()[place].entryLow;
    }

    const Recorded* Records() const noexcept {
        return reinterpret_cast<const Recorded*>(m_record.Data());
    }
    std::size_t RecordedEntries() const noexcept {
        return m_record.Size() / sizeof(Recorded);
    }

    void Record(std::uint64_t hash, Entry entry) {
        const auto high = static_cast<std::uint32_t>(entry >> 32);
        if (m_highHalves.empty() ? high != 0 : m_highHalves.back().high != high) {
            m_highHalves.push_back({RecordedEntries(), high});
        }
        const Recorded recorded{static_cast<std::uint32_t>(hash),
                                static_cast<std::uint32_t>(entry)};
        m_record.Append(
            std::string_view(reinterpret_cast<const char*>(&recorded), sizeof recorded));
    }

    void MakeTable(std::size_t entries) {
        if (m_wide) {
            m_wideTable = GroupTable<std::uint64_t>(entries);
        } else {
            m_narrowTable = GroupTable<std::uint32_t>(entries);
        }
    }

    // Builds the table again for `entries` entries from the record; the old table goes first,
    // so that the two never take memory at once.
    void Rebuild(std::size_t entries, bool wide) {
        m_narrowTable = GroupTable<std::uint32_t>();
        m_wideTable = GroupTable<std::uint64_t>();
        m_wide = wide;
        MakeTable(entries);
        const Recorded* records = Records();
        const std::size_t count = RecordedEntries();
        constexpr std::size_t kAhead = 16;  // groups fetched ahead, so that their misses overlap
        for (std::size_t place = 0; place < count; ++place) {
            if (place + kAhead < count) {
                Prefetch(records[place + kAhead].hash);
            }
            if (m_wide) {
                m_wideTable.Insert(records[place].hash, place);
            } else {
                m_narrowTable.Insert(records[place].hash, place);
            }
        }
    }

    Growth m_growth = Growth::Fixed;
    bool m_wide = false;
    GroupTable<std::uint32_t> m_narrowTable;
    GroupTable<std::uint64_t> m_wideTable;
    LargeBuffer m_record;  // of Recorded, in a growing table
    std::vector<HighHalf> m_highHalves;
};

}  // namespace vesk
