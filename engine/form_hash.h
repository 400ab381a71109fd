#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vesk {

/// Hash of a comparison form: eight bytes at a time, then a full avalanche, so that both the
/// low half (the index's slots and tags) and the high half (its parts) are spread well.
inline std::uint64_t HashForm(std::string_view form) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    const char* bytes = form.data();
    std::size_t left = form.size();
    std::uint64_t hash = left * kMultiplier;
    while (left >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
        bytes += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, left);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    hash ^= hash >> 32;
    hash *= 0xD6E8FEB86659FD93ull;
    hash ^= hash >> 32;
    return hash;
}

/// The part of an index split in `parts` (at most 256) where a form with `hash` falls. It takes
/// bits that the index's slots and tags do not use.
inline unsigned PartOfHash(std::uint64_t hash, unsigned parts) {
    return static_cast<unsigned>((((hash >> 32) & 0xFFFFFF) * parts) >> 24);
}

}  // namespace vesk
