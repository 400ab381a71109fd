/*
 * Turns the bytes of BMP and ICO files into pixel arrays stored top row first. Both entry points
 * check their own file header, find where a bitmap header begins and hand over to DecodeDib, which
 * does the pixel work for both formats. Fields are read through one Reader whose ok flag, once
 * cleared, stays cleared, so a run of reads can be tested together afterwards. DecodeDib checks
 * that all pixel and mask rows lie inside the input before its loops fetch single bytes, and a
 * failed check gives nullopt, not a partial picture.
 */
#include "platform/gui/dib.h"

namespace vesk::gui {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kOpaque = 0xFF000000;

// Little-endian fields read with bounds checks: a short read leaves `ok` false.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint32_t U16(std::size_t at) { return Field(at, 2); }
    std::uint32_t U32(std::size_t at) { return Field(at, 4); }
    std::int32_t S32(std::size_t at) { return static_cast<std::int32_t>(Field(at, 4)); }
    // Subtracting from the size, once `at` is known not to exceed it, avoids the wraparound that
    // `at + count` could have.
    bool Has(std::size_t at, std::size_t count) const {
        return at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    // Does no bounds check: the caller must already have covered the position with Has.
    std::uint8_t Byte(std::size_t at) const { return m_bytes[at]; }
    bool ok = true;

  private:
    std::uint32_t Field(std::size_t at, std::size_t size) {
        if (!Has(at, size)) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= static_cast<std::uint32_t>(m_bytes[at + i]) << (8 * i);
        }
        return value;
    }

    std::span<const std::uint8_t> m_bytes;
};

// Bytes per row, padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, so 12 bytes.
std::size_t RowStride(int width, int bitsPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
}

// Decodes the device-independent bitmap whose info header starts at `header`. Its pixel rows
// start at `bits` (or right after the colour table when `bits` is 0). An icon's header gives
// twice the picture's height, since its transparency mask follows the colour rows.
std::optional<PixelImage> DecodeDib(Reader& in, std::size_t header, std::size_t bits, bool icon) {
    const std::uint32_t headerSize = in.U32(header);
    const std::int32_t width = in.S32(header + 4);
    std::int32_t height = in.S32(header + 8);
    const std::uint32_t bitsPerPixel = in.U16(header + 14);
    const std::uint32_t compression = in.U32(header + 16);
    std::uint32_t coloursUsed = in.U32(header + 32);
    if (!in.ok || headerSize < kInfoHeaderSize || compression != 0 || width <= 0 || height == 0 ||
        width > 16384) {
        return std::nullopt;
    }
    const bool topDown = height < 0;
    if (topDown) {
        height = -height;
    }
    if (icon) {
        height /= 2;
    }
    // The height is tested again after halving, since an icon height of 1 has become 0.
    if (height <= 0 || height > 16384) {
        return std::nullopt;
    }
    const bool paletted = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8;
    if (!paletted && bitsPerPixel != 24 && bitsPerPixel != 32) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> palette;
    const std::size_t paletteAt = header + headerSize;
    if (paletted) {
        const std::uint32_t maxColours = 1u << bitsPerPixel;
        // A count of 0 stands for the full table; a larger count than the depth can index is cut
        // to it.
        if (coloursUsed == 0 || coloursUsed > maxColours) {
            coloursUsed = maxColours;
        }
        for (std::uint32_t i = 0; i < coloursUsed; ++i) {
            palette.push_back(kOpaque | (in.U32(paletteAt + 4 * i) & 0xFFFFFF));
        }
        // Padding with opaque black keeps every index the pixel bits can form in range when the
        // file lists fewer colours.
        palette.resize(maxColours, kOpaque);
    }
    if (bits == 0) {
        bits = paletteAt + 4 * (paletted ? coloursUsed : 0);
    }
    const std::size_t stride = RowStride(width, static_cast<int>(bitsPerPixel));
    const std::size_t maskStride = RowStride(width, 1);
    const std::size_t rows = static_cast<std::size_t>(height);
    // This one test also catches a colour table cut short, through ok, and covers every Byte call
    // in the loops below.
    if (!in.ok || !in.Has(bits, stride * rows) ||
        (icon && !in.Has(bits + stride * rows, maskStride * rows))) {
        return std::nullopt;
    }

    PixelImage image{width, height, static_cast<int>(bitsPerPixel), {}};
    image.pixels.resize(static_cast<std::size_t>(width) * rows);
    for (std::size_t row = 0; row < rows; ++row) {
        // Bottom-up files store the last row first: with 10 rows, stored row 0 goes to y = 9.
        const std::size_t y = topDown ? row : rows - 1 - row;
        const std::size_t rowAt = bits + row * stride;
        const std::size_t maskAt = bits + stride * rows + row * maskStride;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            std::uint32_t pixel = 0;
            if (paletted) {
                const std::size_t bit = x * bitsPerPixel;
                const std::uint8_t byte = in.Byte(rowAt + bit / 8);
                // The leftmost pixel is in the highest bits: at 4 bits, x = 0 gives shift 4 and x
                // = 1 gives shift 0.
                const unsigned shift = 8 - bitsPerPixel - static_cast<unsigned>(bit % 8);
                pixel = palette[(byte >> shift) & ((1u << bitsPerPixel) - 1)];
            } else {
                const std::size_t at = rowAt + x * (bitsPerPixel / 8);
                // Bytes are stored blue, green, red; the fourth byte of a 32-bit pixel is ignored,
                // so alpha comes out as 0xFF.
                pixel = kOpaque | in.Byte(at) | (static_cast<std::uint32_t>(in.Byte(at + 1)) << 8) |
                        (static_cast<std::uint32_t>(in.Byte(at + 2)) << 16);
            }
            if (icon && (in.Byte(maskAt + x / 8) & (0x80 >> (x % 8))) != 0) {
                pixel = 0;  // masked out: transparent
            }
            image.pixels[y * static_cast<std::size_t>(width) + x] = pixel;
        }
    }
    return image;
}

}  // namespace

std::optional<PixelImage> DecodeBmpFile(std::span<const std::uint8_t> file) {
    Reader in(file);
    if (!in.Has(0, kFileHeaderSize) || file[0] != 'B' || file[1] != 'M') {
        return std::nullopt;
    }
    const std::uint32_t bits = in.U32(10);
    // Besides rejecting pixels that would overlap the headers, this keeps 0 from reaching
    // DecodeDib, where it means "after the colour table".
    if (bits < kFileHeaderSize + kInfoHeaderSize) {
        return std::nullopt;
    }
    return DecodeDib(in, kFileHeaderSize, bits, false);
}

std::optional<std::vector<PixelImage>> DecodeIcoFile(std::span<const std::uint8_t> file) {
    Reader in(file);
    const std::uint32_t reserved = in.U16(0);
    const std::uint32_t type = in.U16(2);
    const std::uint32_t count = in.U16(4);
    if (!in.ok || reserved != 0 || type != 1 || count == 0) {
        return std::nullopt;
    }
    std::vector<PixelImage> images;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Directory entries of 16 bytes follow the 6-byte header; for i = 1 the entry is at 22 and
        // its image offset at 34.
        const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        const std::uint32_t offset = in.U32(entry + 12);
        if (!in.ok) {
            return std::nullopt;
        }
        std::optional<PixelImage> image = DecodeDib(in, offset, 0, true);
        // One undecodable image fails the whole file, so a returned list always has `count`
        // images.
        if (!image) {
            return std::nullopt;
        }
        images.push_back(std::move(*image));
    }
    return images;
}

}  // namespace vesk::gui
