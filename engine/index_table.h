#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/group_table.h"

namespace vesk {

/// One table of the kept index, with 32-bit offsets while they hold every value, 64-bit ones
/// after.
///
/// A table of fixed size holds the entries with one-byte tags and takes them until it is full.
/// A growing one holds them with 32-bit tags, the hash bits that place an entry: it doubles in
/// its own memory, placing its entries again from their tags, and a tag that matches by chance,
/// which would cost a form, is rare. It takes 8 bytes a slot while its entries fit 32 bits, 12
/// after.
class IndexTable {
  public:
    using Entry = std::uint64_t;
    enum class Growth { Fixed, Doubling };

  private:
    // Defined before their first use, which deduces their type.
    template <class Offset>
    using GrownTable = GroupTable<Offset, std::uint32_t>;

    static bool Fits(Entry entry) noexcept { return entry <= GroupTable<std::uint32_t>::kMaxEntry; }

#if defined(__GNUC__)
    template <class Table>
    [[gnu::always_inline]] static void PrefetchGroup(const Table& table, std::uint64_t hash) {
        const char* group = table.GroupAddress(hash);
        __builtin_prefetch(group);
        __builtin_prefetch(group + Table::kGroupBytes - 1);
    }
#endif

    template <class Table>
    static void GrowAhead(Table& table) {
        if (table.TakeRoomToDouble()) {
            table.Double();
        }
    }

    // `use(table)` with the table that holds the entries.
    template <class Use>
    decltype(auto) OnTable(Use&& use) const {
        if (m_growth == Growth::Fixed) {
            return m_wide ? use(m_wideTable) : use(m_narrowTable);
        }
        return m_wide ? use(m_wideGrown) : use(m_narrowGrown);
    }
    template <class Use>
    decltype(auto) OnTable(Use&& use) {
        if (m_growth == Growth::Fixed) {
            return m_wide ? use(m_wideTable) : use(m_narrowTable);
        }
        return m_wide ? use(m_wideGrown) : use(m_narrowGrown);
    }

  public:
    IndexTable() = default;
    /// An empty table for about `entries` entries, none above `largestEntry` in a fixed one.
    IndexTable(std::size_t entries, Entry largestEntry, Growth growth)
        : m_growth(growth), m_wide(growth == Growth::Fixed && !Fits(largestEntry)) {
        MakeTable(entries);
    }

    std::size_t Size() const noexcept {
        return OnTable([](const auto& table) { return table.Size(); });
    }

    /// False for a fixed table that is full or whose offsets cannot hold `entry`.
    bool Takes(Entry entry) const noexcept {
        return m_growth == Growth::Doubling ||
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
        // Not through OnTable: the prefetch must not be in a call of its own.
        if (m_growth == Growth::Fixed) {
            m_wide ? PrefetchGroup(m_wideTable, hash) : PrefetchGroup(m_narrowTable, hash);
        } else {
            m_wide ? PrefetchGroup(m_wideGrown, hash) : PrefetchGroup(m_narrowGrown, hash);
        }
#endif
    }

    /// The entry that a search for `hash` most likely finds, if any: a hint, which asks no form.
    std::optional<Entry> Likely(std::uint64_t hash) const {
        return OnTable([hash](const auto& table) { return table.FirstTagMatch(hash); });
    }

    /// The entry whose form equals `form`, if there is one. `formOf(entry)` gives an entry's
    /// form. Changes nothing, so many threads may ask at once while none inserts.
    template <class FormOf>
    std::optional<Entry> Find(std::string_view form, std::uint64_t hash, FormOf& formOf) const {
        auto matches = [form, &formOf](Entry entry) { return formOf(entry) == form; };
        return OnTable([hash, &matches](const auto& table) { return table.Find(hash, matches); });
    }

    /// Doubles a growing table that is three quarters of the way to full, so that its owner
    /// may do it between other work rather than when an entry needs it; where the system
    /// refuses the memory the table stays as it is.
    void GrowAhead() {
        if (GrowsAhead()) {
            m_wide ? GrowAhead(m_wideGrown) : GrowAhead(m_narrowGrown);
        }
    }

    /// Whether GrowAhead would double the table.
    bool GrowsAhead() const noexcept {
        return m_growth == Growth::Doubling &&
               (m_wide ? m_wideGrown.FillsSoon() : m_narrowGrown.FillsSoon());
    }

    /// The entry whose form equals `form`, or nothing after inserting `newEntry` for it; only
    /// when the table Takes it.
    template <class FormOf>
    std::optional<Entry> FindOrInsert(std::string_view form, std::uint64_t hash, Entry newEntry,
                                      FormOf& formOf) {
        if (m_growth == Growth::Doubling) {
            if (!m_wide && !Fits(newEntry)) {
                Widen();
            } else if (m_wide ? m_wideGrown.Full() : m_narrowGrown.Full()) {
                m_wide ? m_wideGrown.Double() : m_narrowGrown.Double();
            }
        }
        auto matches = [form, &formOf](Entry entry) { return formOf(entry) == form; };
        return OnTable([hash, newEntry, &matches](auto& table) {
            return table.FindOrInsert(hash, newEntry, matches);
        });
    }

  private:
    void MakeTable(std::size_t entries) {
        if (m_growth == Growth::Fixed) {
            if (m_wide) {
                m_wideTable = GroupTable<std::uint64_t>(entries);
            } else {
                m_narrowTable = GroupTable<std::uint32_t>(entries);
            }
        } else if (m_wide) {
            m_wideGrown = GrownTable<std::uint64_t>(entries);
        } else {
            m_narrowGrown = GrownTable<std::uint32_t>(entries);
        }
    }

    // Builds the growing table again with 64-bit offsets, from its slots.
    void Widen() {
        GrownTable<std::uint64_t> wide(2 * m_narrowGrown.Size() + 64);
        m_narrowGrown.ForEach(
            [&wide](std::uint32_t hash, Entry entry) { wide.Insert(hash, entry); });
        m_narrowGrown = GrownTable<std::uint32_t>();
        m_wideGrown = std::move(wide);
        m_wide = true;
    }

    Growth m_growth = Growth::Fixed;
    bool m_wide = false;
    GroupTable<std::uint32_t> m_narrowTable;
    GroupTable<std::uint64_t> m_wideTable;
    GrownTable<std::uint32_t> m_narrowGrown;
    GrownTable<std::uint64_t> m_wideGrown;
};

}  // namespace vesk
