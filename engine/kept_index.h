#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/form_hash.h"
#include "engine/group_table.h"

namespace vesk {

/// Finds, for a comparison form, the lowest entry recorded with that form. Entries are stored
/// as 32-bit numbers while they fit, then as 64-bit ones.
///
/// The tables keep no forms, so they never move their entries: when the last table is full a
/// table twice its size follows it, and a search asks every table in turn. A run sizes the
/// first table from the source, so a second one is rare.
class KeptIndex {
  public:
    using Entry = std::uint64_t;

    /// Empties the index and sizes it for about `entries` entries, none above `largestEntry`.
    void Clear(std::size_t entries, Entry largestEntry) {
        m_narrow.clear();
        m_wide.clear();
        if (largestEntry > GroupTable<std::uint32_t>::kMaxEntry) {
            m_wide.emplace_back(entries);
        } else {
            m_narrow.emplace_back(entries);
        }
    }

    /// Entries in the index.
    std::size_t Size() const noexcept {
        std::size_t size = 0;
        for (const auto& table : m_narrow) {
            size += table.Size();
        }
        for (const auto& table : m_wide) {
            size += table.Size();
        }
        return size;
    }

    /// Tables the index has made so far; more than one only when its first size fell short.
    std::size_t Tables() const noexcept { return m_narrow.size() + m_wide.size(); }

    /// Asks the processor to fetch the group where a search for `hash` starts.
#if defined(__GNUC__)
    // Inlined by force: GCC takes a prefetch for a call without effect and drops the call.
    [[gnu::always_inline]]
#endif
    void
    Prefetch(std::uint64_t hash) const {
#if defined(__GNUC__)
        if (!m_narrow.empty()) {
            const char* group = m_narrow.front().GroupAddress(hash);
            __builtin_prefetch(group);
            __builtin_prefetch(group + GroupTable<std::uint32_t>::kGroupBytes - 1);
        } else if (!m_wide.empty()) {
            const char* group = m_wide.front().GroupAddress(hash);
            __builtin_prefetch(group);
            __builtin_prefetch(group + GroupTable<std::uint64_t>::kGroupBytes - 1);
        }
#endif
    }

    /// Returns the entry of `form` when the index has one; otherwise records `newEntry` for it
    /// and returns nothing. `formOf(entry)` gives a recorded entry's comparison form; it is
    /// asked only for entries whose tag matches.
    template <class FormOf>
    std::optional<Entry> FindOrInsert(std::string_view form, std::uint64_t hash, Entry newEntry,
                                      FormOf&& formOf) {
        if (Tables() == 1 && m_wide.empty() && !m_narrow.front().Full() &&
            newEntry <= GroupTable<std::uint32_t>::kMaxEntry) {
            return m_narrow.front().FindOrInsert(form, hash, newEntry, formOf);
        }
        for (auto& table : m_narrow) {
            if (const auto found = table.Find(form, hash, formOf)) {
                return found;
            }
        }
        for (auto& table : m_wide) {
            if (const auto found = table.Find(form, hash, formOf)) {
                return found;
            }
        }
        if (newEntry > GroupTable<std::uint32_t>::kMaxEntry || !m_wide.empty()) {
            if (m_wide.empty() || m_wide.back().Full()) {
                m_wide.emplace_back(NextTableSize());
            }
            m_wide.back().Insert(hash, newEntry);
        } else {
            if (m_narrow.empty() || m_narrow.back().Full()) {
                m_narrow.emplace_back(NextTableSize());
            }
            m_narrow.back().Insert(hash, newEntry);
        }
        return std::nullopt;
    }

    /// The entry of `form`, if the index has one. Changes nothing, so many threads may ask at
    /// once while none inserts.
    template <class FormOf>
    std::optional<Entry> Find(std::string_view form, std::uint64_t hash, FormOf&& formOf) const {
        for (const auto& table : m_narrow) {
            if (const auto found = table.Find(form, hash, formOf)) {
                return found;
            }
        }
        for (const auto& table : m_wide) {
            if (const auto found = table.Find(form, hash, formOf)) {
                return found;
            }
        }
        return std::nullopt;
    }

  private:
    std::size_t NextTableSize() const noexcept {
        return 2 * Size() + 64;
    }

    std::vector<GroupTable<std::uint32_t>> m_narrow;
    std::vector<GroupTable<std::uint64_t>> m_wide;  // after the narrow ones: entries only grow
};

}  // namespace vesk
