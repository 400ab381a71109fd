#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/group_table.h"

namespace vesk {

/// Whether an index table keeps the size it was made with or doubles when full.
enum class IndexGrowth { Fixed, Doubling };

/// One table of the kept index, with 32-bit offsets while they hold every value, 64-bit ones
/// after.
///
/// A table of fixed size holds the entries with one-byte tags and takes them until it is full.
/// A growing one holds them with 32-bit tags, the hash bits that place an entry: it doubles in
/// its own memory, placing its entries again from their tags, and a tag that matches by chance,
/// which would cost a form, is rare. It takes 8 bytes a slot while its entries fit 32 bits, 12
/// after.
template <IndexGrowth kGrowth>
class IndexTable {
  public:
    using Entry = std::uint64_t;

  private:
    // Defined before their first use, which deduces their type.
    static constexpr bool kDoubling = kGrowth == IndexGrowth::Doubling;
    template <class Offset>
    using Table = GroupTable<Offset, std::conditional_t<kDoubling, std::uint32_t, std::uint8_t>>;

    static bool Fits(Entry entry) noexcept {
        return entry <= std::numeric_limits<std::uint32_t>::max();
    }

#if defined(__GNUC__)
    template <class Table>
    [[gnu::always_inline]] static void PrefetchGroup(const Table& table, std::uint64_t hash) {
        const char* group = table.GroupAddress(hash);
        __builtin_prefetch(group);
        __builtin_prefetch(group + Table::kGroupBytes - 1);
        if constexpr (kDoubling) {
            // A growing table runs fuller than one made for its size: a search often goes on.
            __builtin_prefetch(group + Table::kGroupBytes);
        }
    }
#endif

    // `use(table)` with the table that holds the entries.
    template <class Use>
    decltype(auto) OnTable(Use&& use) const {
        return m_wide ? use(m_wideTable) : use(m_narrowTable);
    }
    template <class Use>
    decltype(auto) OnTable(Use&& use) {
        return m_wide ? use(m_wideTable) : use(m_narrowTable);
    }

  public:
    IndexTable() = default;
    /// An empty table for about `entries` entries, none above `largestEntry` in a fixed one.
    IndexTable(std::size_t entries, Entry largestEntry)
        : m_wide(!kDoubling && !Fits(largestEntry)) {
        // A growing table's 32-bit tags hold all the hash bits it checks; its entries have no
        // bound.
        if (kDoubling) {
            largestEntry = std::numeric_limits<Entry>::max();
        }
        if (m_wide) {
            m_wideTable = Table<std::uint64_t>(entries, largestEntry);
        } else {
            m_narrowTable = Table<std::uint32_t>(entries, largestEntry);
        }
    }

    std::size_t Size() const noexcept {
        return OnTable([](const auto& table) { return table.Size(); });
    }

    /// False for a fixed table that is full or whose offsets cannot hold `entry`.
    bool Takes(Entry entry) const noexcept {
        return kDoubling || OnTable([entry](const auto& table) {
                   return !table.Full() && entry <= table.MaxEntry();
               });
    }

    /// Asks the processor to fetch the group where a search for `hash` starts.
#if defined(__GNUC__)
    // Inlined by force: GCC takes a prefetch for a call without effect and drops the call.
    [[gnu::always_inline]]
#endif
    void
    Prefetch(std::uint64_t hash) const {
#if defined(__GNUC__)
        // Not through OnTable: the prefetch must not be in a call of its own.
        m_wide ? PrefetchGroup(m_wideTable, hash) : PrefetchGroup(m_narrowTable, hash);
#endif
    }

    /// The entry that a search for `hash` most likely finds, or kNoEntry: a hint, which asks no
    /// form.
    Entry Likely(std::uint64_t hash) const {
        return OnTable([hash](const auto& table) { return table.FirstTagMatch(hash); });
    }

    /// The entry whose form equals `form`, or kNoEntry. `formOf(entry)` gives an entry's form.
    /// Changes nothing, so many threads may ask at once while none inserts.
    template <class FormOf>
    Entry Find(std::string_view form, std::uint64_t hash, FormOf& formOf) const {
        auto matches = [form, &formOf](Entry entry) { return formOf(entry) == form; };
        return OnTable([hash, &matches](const auto& table) { return table.Find(hash, matches); });
    }

    /// Doubles a growing table that is fifteen sixteenths of the way to full, so that its owner
    /// may do it between other work rather than when an entry needs it; where the system
    /// refuses the memory the table stays as it is.
    void GrowAhead() {
        if (GrowsAhead()) {
            OnTable([](auto& table) {
                if (table.TakeRoomToDouble()) {
                    table.Double();
                }
            });
        }
    }

    /// Whether GrowAhead would double the table.
    bool GrowsAhead() const noexcept {
        return kDoubling && OnTable([](const auto& table) { return table.FillsSoon(); });
    }

    /// The entry whose form equals `form`, or kNoEntry after inserting `newEntry` for it; only
    /// when the table Takes it.
    template <class FormOf>
    Entry FindOrInsert(std::string_view form, std::uint64_t hash, Entry newEntry, FormOf& formOf) {
        if constexpr (kDoubling) {
            if (!m_wide && !Fits(newEntry)) {
                Widen();
            }
        }
        auto matches = [form, &formOf](Entry entry) { return formOf(entry) == form; };
        return OnTable([hash, newEntry, &matches](auto& table) {
            if constexpr (kDoubling) {
                if (table.Full()) {
                    table.Double();
                }
            }
            return table.FindOrInsert(hash, newEntry, matches);
        });
    }

  private:
    // Builds the growing table again with 64-bit offsets, from its slots.
    void Widen() {
        Table<std::uint64_t> wide(2 * m_narrowTable.Size() + 64);
        m_narrowTable.ForEach(
            [&wide](std::uint32_t hash, Entry entry) { wide.Insert(hash, entry); });
        m_narrowTable = Table<std::uint32_t>();
        m_wideTable = std::move(wide);
        m_wide = true;
    }

    bool m_wide = false;
    Table<std::uint32_t> m_narrowTable;
    Table<std::uint64_t> m_wideTable;
};

}  // namespace vesk
