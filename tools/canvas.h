#pragma once

// A picture in memory for the resource generators, and its output as a device-independent
// bitmap (the pixel rows of BMP and ICO files).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pixel_font.h"

namespace vesk::tools {

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

class Canvas {
  public:
    Canvas(int width, int height, Rgb fill)
        : m_width(width),
          m_height(height),
          m_pixels(static_cast<std::size_t>(width * height), fill) {}

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    Rgb Get(int x, int y) const { return m_pixels[Index(x, y)]; }
    void Set(int x, int y, Rgb colour) {
        if (Contains(x, y)) {
            m_pixels[Index(x, y)] = colour;
        }
    }

    void FillRect(int left, int top, int right, int bottom, Rgb colour) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                Set(x, y, colour);
            }
        }
    }

    /// Draws `text` in the pixel font, each font pixel `scale` x `scale`, from (x, y) at the
    /// top left. Throws for a character the font lacks.
    void DrawText(int x, int y, std::string_view text, Rgb colour, int scale = 1) {
        for (const char character : text) {
            const Glyph* glyph = FindGlyph(character);
            if (glyph == nullptr) {
                throw std::invalid_argument(std::string("no glyph for '") + character + "'");
            }
            for (int row = 0; row < kGlyphHeight; ++row) {
                for (int column = 0; column < kGlyphWidth; ++column) {
                    if (glyph->rows[static_cast<std::size_t>(row)]
                                   [static_cast<std::size_t>(column)] == '#') {
                        FillRect(x + column * scale, y + row * scale, x + (column + 1) * scale,
                                 y + (row + 1) * scale, colour);
                    }
                }
            }
            x += kGlyphAdvance * scale;
        }
    }

    static int TextWidth(std::string_view text, int scale = 1) {
        return text.empty() ? 0 : (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
    }

  private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * m_width + x); }

    int m_width;
    int m_height;
    std::vector<Rgb> m_pixels;
};

/// Little-endian output of the file formats' fields.
inline void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

inline std::uint32_t RowStride(int width, int bitsPerPixel) {
    return static_cast<std::uint32_t>((width * bitsPerPixel + 31) / 32 * 4);
}

/// The 40-byte info header of an uncompressed bitmap of `height` rows (an icon gives twice
/// its picture's height, for the mask that follows).
inline void PutInfoHeader(std::vector<std::uint8_t>& out, int width, int height, int bitsPerPixel,
                          std::uint32_t imageSize, std::uint32_t coloursUsed) {
    PutU32(out, 40);
    PutU32(out, static_cast<std::uint32_t>(width));
    PutU32(out, static_cast<std::uint32_t>(height));
    PutU16(out, 1);
    PutU16(out, static_cast<std::uint32_t>(bitsPerPixel));
    PutU32(out, 0);  // no compression
    PutU32(out, imageSize);
    PutU32(out, 3780);  // 96 dots per inch, in dots per metre
    PutU32(out, 3780);
    PutU32(out, coloursUsed);
    PutU32(out, 0);
}

/// The canvas as 24-bit rows, bottom row first, each padded to four bytes.
inline void PutRows24(std::vector<std::uint8_t>& out, const Canvas& canvas) {
    const std::uint32_t padding =
        RowStride(canvas.Width(), 24) - static_cast<std::uint32_t>(canvas.Width() * 3);
    for (int y = canvas.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const Rgb pixel = canvas.Get(x, y);
            out.push_back(pixel.blue);
            out.push_back(pixel.green);
            out.push_back(pixel.red);
        }
        out.insert(out.end(), padding, 0);
    }
}

/// The canvas as a 24-bit uncompressed BMP file.
inline std::vector<std::uint8_t> BmpFile(const Canvas& canvas) {
    const std::uint32_t imageSize =
        RowStride(canvas.Width(), 24) * static_cast<std::uint32_t>(canvas.Height());
    std::vector<std::uint8_t> file{'B', 'M'};
    PutU32(file, 14 + 40 + imageSize);
    PutU32(file, 0);
    PutU32(file, 14 + 40);
    PutInfoHeader(file, canvas.Width(), canvas.Height(), 24, imageSize, 0);
    PutRows24(file, canvas);
    return file;
}

/// Writes `bytes` to `path`; on failure says so on stderr, naming `program`, and returns 1.
inline int WriteFile(const char* program, const char* path,
                     const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "%s: %s: cannot write\n", program, path);
        return 1;
    }
    return 0;
}

}  // namespace vesk::tools
