#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vesk {

/// The `size` (1 to 7) bytes at `bytes` as the low bytes of a word, which are zero above them,
/// as memcpy into a zeroed word gives them, where `before` bytes before them may be read too.
/// Whole loads only: a copy of a variable length goes byte by byte through memory, and the
/// word's load then waits for every byte's store.
inline std::uint64_t TailWord(const char* bytes, std::size_t size, std::size_t before) {
    static_assert(std::endian::native == std::endian::little, "the shifts take the low bytes");
    if (before + size >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + size - 8, 8);
        return word >> (8 * (8 - size));
    }
    if (size >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + size - 4, 4);  // overlaps low with the same bytes
        return low | std::uint64_t{high} << (8 * (size - 4));
    }
    const auto byte = [bytes](std::size_t at) {
        return std::uint64_t{static_cast<unsigned char>(bytes[at])} << (8 * at);
    };
    return byte(0) | byte(size / 2) | byte(size - 1);
}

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
        hash = (hash ^ TailWord(bytes, left, form.size() - left)) * kMultiplier;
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
