#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::gui {

/// A decoded picture, top row first; each pixel is 0xAARRGGBB.
struct PixelImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;  // of the stored picture it was decoded from
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

/// Decodes a BMP file: uncompressed, 1, 4, 8, 24 or 32 bits per pixel, bottom-up or top-down.
/// Nothing for anything else or for a truncated file.
std::optional<PixelImage> DecodeBmpFile(std::span<const std::uint8_t> file);

/// Decodes every image of an ICO file, in file order, with the transparency of each image's
/// mask. Nothing when the file is not a well-formed icon file of such images.
std::optional<std::vector<PixelImage>> DecodeIcoFile(std::span<const std::uint8_t> file);

}  // namespace vesk::gui
