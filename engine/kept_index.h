#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <string_view>

#include "platform/large_buffer.h"

#include "engine/form_hash.h"
#include "engine/kept_list.h"

namespace vesk {

/// Finds, for a comparison form, the lowest kept entry with that form. An open-addressing table
/// of 8-byte slots: the entry's offset plus one in the low 40 bits (0 marks a free slot) and
/// the top 24 bits of the form's hash, so that most probes settle without touching the line.
class KeptIndex {
public:
    using Entry = KeptList::Entry;

    /// Sizes an empty table for `entries` entries, so that it need not grow on the way.
    void Reserve(std::size_t entries) {
        std::size_t slotCount = kMinSlots;
        while (slotCount * 3 < entries * 4) {
            slotCount *= 2;
        }
        if (m_size == 0 && slotCount > m_slotCount) {
            Allocate(slotCount);
        }
    }

    /// Returns the entry of `form` when the index has one; otherwise records `newEntry` for it
    /// and returns nothing. `formOf(entry)` gives a kept entry's comparison form; it is asked
    /// for entries whose hash matches and when the table grows.
    /// Asks the processor to fetch the slot where a search for `hash` starts.
    void Prefetch(std::uint64_t hash) const {
#if defined(__GNUC__)
        __builtin_prefetch(Slots() + (hash & m_mask));
#endif
    }

    template <class FormOf>
    std::optional<Entry> FindOrInsert(std::string_view form, std::uint64_t hash, Entry newEntry,
                                      FormOf&& formOf) {
        if ((m_size + 1) * 4 > m_slotCount * 3) {
            Grow(m_slotCount < kMinSlots ? kMinSlots : m_slotCount * 2, formOf);
        }
        std::uint64_t* slots = Slots();
        const std::uint64_t tag = hash & kTagMask;
        for (std::size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            const std::uint64_t value = slots[slot];
            if (value == 0) {
                if (newEntry + 1 > kOffsetMask) {
                    throw std::bad_alloc();
                }
                slots[slot] = tag | (newEntry + 1);
                ++m_size;
                return std::nullopt;
            }
            if ((value & kTagMask) == tag) {
                const Entry entry = (value & kOffsetMask) - 1;
                if (formOf(entry) == form) {
                    return entry;
                }
            }
        }
    }

private:
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << 40) - 1;
    static constexpr std::uint64_t kTagMask = ~kOffsetMask;
    static constexpr std::size_t kMinSlots = 1024;

    std::uint64_t* Slots() noexcept { return reinterpret_cast<std::uint64_t*>(m_table.Data()); }
    const std::uint64_t* Slots() const noexcept {
        return reinterpret_cast<const std::uint64_t*>(m_table.Data());
    }

    void Allocate(std::size_t slotCount) {
        LargeBuffer table;
        table.Resize(slotCount * sizeof(std::uint64_t));  // fresh pages are zero: all slots free
        m_table = std::move(table);
        m_slotCount = slotCount;
        m_mask = slotCount - 1;
    }

    // The table does not keep hashes, so growing asks for the forms again.
    template <class FormOf>
    void Grow(std::size_t slotCount, FormOf& formOf) {
        LargeBuffer old = std::move(m_table);
        const std::size_t oldCount = m_slotCount;
        Allocate(slotCount);
        const auto* oldSlots = reinterpret_cast<const std::uint64_t*>(old.Data());
        std::uint64_t* slots = Slots();
        for (std::size_t index = 0; index < oldCount; ++index) {
            const std::uint64_t value = oldSlots[index];
            if (value != 0) {
                std::size_t slot = HashForm(formOf((value & kOffsetMask) - 1)) & m_mask;
                while (slots[slot] != 0) {
                    slot = (slot + 1) & m_mask;
                }
                slots[slot] = value;
            }
        }
    }

    LargeBuffer m_table;
    std::size_t m_slotCount = 0;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

}  // namespace vesk
