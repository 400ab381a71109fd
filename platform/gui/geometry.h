/*
 * Packs and unpacks colours and gives integer points and rectangles as small value types compared
 * member by member.
 */
#pragma once

#include <cstdint>

namespace vesk::gui {

/// A colour as the window system stores it: 0x00BBGGRR.
using Colour = std::uint32_t;

// Red takes the lowest byte, so Rgb(0x12, 0x34, 0x56) is 0x00563412; PixelImage pixels have blue
// there instead.
constexpr Colour Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<Colour>(red) | (static_cast<Colour>(green) << 8) |
           (static_cast<Colour>(blue) << 16);
}
constexpr std::uint8_t RedOf(Colour colour) {
    return colour & 0xFF;
}
constexpr std::uint8_t GreenOf(Colour colour) {
    return (colour >> 8) & 0xFF;
}
constexpr std::uint8_t BlueOf(Colour colour) {
    return (colour >> 16) & 0xFF;
}

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

/// A rectangle with exclusive right and bottom edges.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Inverted edges count as empty too, although Width or Height is then negative.
    bool IsEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace vesk::gui
