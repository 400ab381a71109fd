#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/form_hash.h"
#include "engine/group_table.h"
#include "engine/kept_list.h"

namespace vesk {

/// Finds, for a comparison form, the lowest kept entry with that form. Entries are stored as
/// 32-bit offsets until the kept list outgrows them, then as 64-bit ones.
class KeptIndex {
  public:
    using Entry = KeptList::Entry;

    /// Sizes the index for about `entries` entries, so that it need not grow on the way.
    /// `formOf` as for FindOrInsert.
    template <class FormOf>
    void Reserve(std::size_t entries, FormOf&& formOf) {
        if (!m_wide && entries > m_narrow.Size()) {
            m_narrow = Moved<std::uint32_t>(m_narrow, entries, formOf);
        }
    }

    /// Entries in the index.
    std::size_t Size() const noexcept { return m_wide ? m_wide->Size() : m_narrow.Size(); }

    /// True when recording `newEntry` would make the index grow.
    bool NeedsRoom(Entry newEntry) const noexcept {
        return m_wide ? m_wide->Full()
                      : m_narrow.Full() || newEntry > GroupTable<std::uint32_t>::kMaxEntry;
    }

    /// Empties the index and sizes it for about `entries` entries up to `largestEntry`, for a
    /// caller that records them again.
    void Clear(std::size_t entries, Entry largestEntry) {
        m_narrow = GroupTable<std::uint32_t>(
            largestEntry > GroupTable<std::uint32_t>::kMaxEntry ? 0 : entries);
        if (largestEntry > GroupTable<std::uint32_t>::kMaxEntry) {
            m_wide.emplace(entries);
        } else {
            m_wide.reset();
        }
    }

    /// Asks the processor to fetch the group where a search for `hash` starts.
#if defined(__GNUC__)
    // Inlined by force: GCC takes a prefetch for a call without effect and drops the call.
    [[gnu::always_inline]]
#endif
    void
    Prefetch(std::uint64_t hash) const {
#if defined(__GNUC__)
        const char* group = m_wide ? m_wide->GroupAddress(hash) : m_narrow.GroupAddress(hash);
        const std::size_t bytes = m_wide ? GroupTable<std::uint64_t>::kGroupBytes
                                         : GroupTable<std::uint32_t>::kGroupBytes;
        __builtin_prefetch(group);
        __builtin_prefetch(group + bytes - 1);
#endif
    }

    /// Returns the entry of `form` when the index has one; otherwise records `newEntry` for it
    /// and returns nothing. `formOf(entry)` gives a kept entry's comparison form; it is asked
    /// for entries whose tag matches, and for every entry when the index grows.
    template <class FormOf>
    std::optional<Entry> FindOrInsert(std::string_view form, std::uint64_t hash, Entry newEntry,
                                      FormOf&& formOf) {
        if (!m_wide && (newEntry > GroupTable<std::uint32_t>::kMaxEntry || m_narrow.Full())) {
            if (newEntry > GroupTable<std::uint32_t>::kMaxEntry) {
                m_wide.emplace(Moved<std::uint64_t>(m_narrow, m_narrow.Size() * 2, formOf));
                m_narrow = GroupTable<std::uint32_t>();
            } else {
                m_narrow = Moved<std::uint32_t>(m_narrow, m_narrow.Size() * 2, formOf);
            }
        }
        if (m_wide) {
            if (m_wide->Full()) {
                m_wide.emplace(Moved<std::uint64_t>(*m_wide, m_wide->Size() * 2, formOf));
            }
            return m_wide->FindOrInsert(form, hash, newEntry, formOf);
        }
        return m_narrow.FindOrInsert(form, hash, newEntry, formOf);
    }

  private:
    // The tables keep no hashes, so moving asks for the forms again.
    template <class Offset, class From, class FormOf>
    static GroupTable<Offset> Moved(const From& from, std::size_t entries, FormOf& formOf) {
        GroupTable<Offset> to(entries);
        from.ForEach([&](std::uint64_t entry) { to.Place(entry, HashForm(formOf(entry))); });
        return to;
    }

    GroupTable<std::uint32_t> m_narrow;
    std::optional<GroupTable<std::uint64_t>> m_wide;
};

}  // namespace vesk
