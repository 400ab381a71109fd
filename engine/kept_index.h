#pragma once

#include <cstdint>
#include <string_view>

#include "engine/form_hash.h"
#include "engine/index_table.h"

namespace vesk {

/// Finds, for a comparison form, the lowest entry recorded with that form.
///
/// A run that knows its source's size sizes a fixed table from it, which takes no memory beyond
/// its slots; the forms that do not fit it, when the size was guessed short, go to a growing
/// table behind it, which a search then asks as well. A run without a size (a pipe) has the
/// growing table alone: one search a line whatever the source's length.
class KeptIndex {
  public:
    using Entry = std::uint64_t;

    /// Empties the index and sizes it for about `entries` entries, none above `largestEntry`.
    void Clear(std::size_t entries, Entry largestEntry) {
        m_sized = SizedTable(entries, largestEntry);
        m_hasSized = true;
        m_grown = GrowingTable(0, 0);
    }

    /// Empties the index, which then grows from about `entries` entries as it fills.
    void ClearToGrow(std::size_t entries) {
        m_sized = SizedTable();
        m_hasSized = false;
        m_grown = GrowingTable(entries, 0);
    }

    /// Entries in the index.
    std::size_t Size() const noexcept { return m_sized.Size() + m_grown.Size(); }

    /// Tables that a search asks: two only when a fixed size fell short.
    std::size_t Tables() const noexcept { return m_hasSized && m_grown.Size() > 0 ? 2 : 1; }

    /// Asks the processor to fetch the group where a search for `hash` starts.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    void
    Prefetch(std::uint64_t hash) const {
        if (m_hasSized) {
            m_sized.Prefetch(hash);
        } else {
            m_grown.Prefetch(hash);
        }
    }

    /// The entry that a search for `hash` most likely finds, or kNoEntry, so that what comparing
    /// with it needs can be fetched ahead: a guess, which may be wrong.
    Entry Likely(std::uint64_t hash) const {
        return m_hasSized ? m_sized.Likely(hash) : m_grown.Likely(hash);
    }

    /// Grows the growing table ahead of need (IndexTable::GrowAhead).
    void GrowAhead() {
        m_grown.GrowAhead();
    }
    bool GrowsAhead() const noexcept {
        return m_grown.GrowsAhead();
    }

    /// Returns the entry of `form` when the index has one; otherwise records `newEntry` for it
    /// and returns kNoEntry. `formOf(entry)` gives a recorded entry's comparison form; it is
    /// asked only for entries whose tag matches.
    template <class FormOf>
    Entry FindOrInsert(std::string_view form, std::uint64_t hash, Entry newEntry, FormOf&& formOf) {
        if (m_hasSized) {
            if (m_grown.Size() == 0 && m_sized.Takes(newEntry)) {
                return m_sized.FindOrInsert(form, hash, newEntry, formOf);
            }
            if (const Entry found = m_sized.Find(form, hash, formOf); found != kNoEntry) {
                return found;
            }
        }
        return m_grown.FindOrInsert(form, hash, newEntry, formOf);
    }

    /// The entry of `form`, or kNoEntry. Changes nothing, so many threads may ask at once while
    /// none inserts.
    template <class FormOf>
    Entry Find(std::string_view form, std::uint64_t hash, FormOf&& formOf) const {
        if (m_hasSized) {
            if (const Entry found = m_sized.Find(form, hash, formOf); found != kNoEntry) {
                return found;
            }
        }
        return m_grown.Find(form, hash, formOf);
    }

  private:
    using SizedTable = IndexTable<IndexGrowth::Fixed>;
    using GrowingTable = IndexTable<IndexGrowth::Doubling>;

    bool m_hasSized = false;
    SizedTable m_sized;
    GrowingTable m_grown{0, 0};
};

}  // namespace vesk
