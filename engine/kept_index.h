#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/kept_list.h"

namespace vesk {

/// Hash of a comparison form.
inline std::uint64_t HashForm(std::string_view form) { return std::hash<std::string_view>{}(form); }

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
        if (m_size == 0 && slotCount > m_slots.size()) {
            m_slots.assign(slotCount, 0);
            m_mask = slotCount - 1;
        }
    }

    /// Returns the entry of `form` when the index has one; otherwise records `newEntry` for it
    /// and returns nothing. `formOf(entry)` gives a kept entry's comparison form; it is asked
    /// for entries whose hash matches and when the table grows.
    template <class FormOf>
    std::optional<Entry> FindOrInsert(std::string_view form, std::uint64_t hash, Entry newEntry,
                                      FormOf&& formOf) {
        if ((m_size + 1) * 4 > m_slots.size() * 3) {
            Grow(m_slots.size() < kMinSlots ? kMinSlots : m_slots.size() * 2, formOf);
        }
        const std::uint64_t tag = hash & kTagMask;
        for (std::size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            const std::uint64_t value = m_slots[slot];
            if (value == 0) {
                if (newEntry + 1 > kOffsetMask) {
                    throw std::bad_alloc();
                }
                m_slots[slot] = tag | (newEntry + 1);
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

    template <class FormOf>
    void Grow(std::size_t slotCount, FormOf& formOf) {
        std::vector<std::uint64_t> old(slotCount, 0);
        old.swap(m_slots);
        m_mask = slotCount - 1;
        for (const std::uint64_t value : old) {
            if (value != 0) {
                Place(value, HashForm(formOf((value & kOffsetMask) - 1)));
            }
        }
    }

    void Place(std::uint64_t value, std::uint64_t hash) {
        std::size_t slot = hash & m_mask;
        while (m_slots[slot] != 0) {
            slot = (slot + 1) & m_mask;
        }
        m_slots[slot] = value;
    }

    std::vector<std::uint64_t> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_size = 0;
};

}  // namespace vesk
