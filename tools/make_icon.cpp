// Draws the program's icon and writes it as an ICO file of six images, in this order:
// 48 x 48, 32 x 32 and 16 x 16 pixels with 16 colours, then the same sizes with 24 bits per
// pixel. The picture: a list on a page, one of its lines a dropped duplicate. With --png it
// writes one true-colour image of the given size as a PNG file, for the desktop's icon theme.
//
//     vesk_make_icon res/vesk.ico
//     vesk_make_icon --png 48 vesk.png

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "tools/canvas.h"
#include "tools/png.h"

namespace vesk::tools {
namespace {

// The 16 standard colours, in the order of a 4-bit colour table.
constexpr std::array<Rgb, 16> kStandardColours{{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

struct Palette {
    Rgb page;
    Rgb border;
    Rgb fold;
    Rgb line;
    Rgb dropped;
};

constexpr Palette kSixteenColours{
    {255, 255, 255}, {128, 128, 128}, {192, 192, 192}, {0, 0, 128}, {255, 0, 0}};
constexpr Palette kTrueColour{
    {250, 250, 244}, {84, 88, 100}, {196, 200, 210}, {28, 44, 112}, {200, 36, 36}};

// Transparent pixels are left in this colour, which the picture never uses.
constexpr Rgb kClear{0, 0, 0};

Canvas DrawIcon(int size, const Palette& palette) {
    Canvas icon(size, size, kClear);
    const int left = size * 3 / 16;
    const int right = size - size * 3 / 16;
    const int top = size / 16;
    const int bottom = size - size / 16;
    const int fold = size / 4;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            // The top right corner is folded over along its diagonal.
            const int intoCorner = (x - (right - fold)) - (y - top);
            if (intoCorner > 0) {
                continue;
            }
            const bool edge =
                x == left || x == right - 1 || y == top || y == bottom - 1 || intoCorner == 0;
            icon.Set(x, y, edge ? palette.border : palette.page);
        }
    }
    for (int y = top; y < top + fold; ++y) {
        for (int x = right - fold; x < right - fold + (y - top); ++x) {
            icon.Set(x, y,
                     x == right - fold || y == top + fold - 1 ? palette.border : palette.fold);
        }
    }
    const int thickness = std::max(1, size / 16);
    const int lineLeft = left + size / 8;
    const int lineRight = right - size / 8;
    for (int i = 0; i < 4; ++i) {
        const int y = top + fold + size / 16 + i * (size / 6);
        const Rgb colour = i == 2 ? palette.dropped : palette.line;
        icon.FillRect(lineLeft, y, i % 2 == 0 ? lineRight : lineRight - size / 8, y + thickness,
                      colour);
    }
    return icon;
}

int ColourIndex(Rgb colour) {
    for (std::size_t i = 0; i < kStandardColours.size(); ++i) {
        if (kStandardColours[i] == colour) {
            return static_cast<int>(i);
        }
    }
    throw std::logic_error("a 16-colour image uses a colour outside the standard ones");
}

// One image as it is stored in an icon file: info header, colour table, pixel rows, mask.
std::vector<std::uint8_t> IconImage(const Canvas& icon, int bitsPerPixel) {
    const int size = icon.Width();
    const std::uint32_t stride = RowStride(size, bitsPerPixel);
    const std::uint32_t maskStride = RowStride(size, 1);
    const std::uint32_t imageSize = (stride + maskStride) * static_cast<std::uint32_t>(size);
    std::vector<std::uint8_t> image;
    PutInfoHeader(image, size, 2 * size, bitsPerPixel, imageSize, 0);
    if (bitsPerPixel == 4) {
        for (const Rgb& colour : kStandardColours) {
            image.insert(image.end(), {colour.blue, colour.green, colour.red, 0});
        }
        for (int y = size - 1; y >= 0; --y) {
            std::vector<std::uint8_t> row(stride, 0);
            for (int x = 0; x < size; ++x) {
                const int index = icon.Get(x, y) == kClear ? 0 : ColourIndex(icon.Get(x, y));
                row[static_cast<std::size_t>(x / 2)] |=
                    static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
            }
            image.insert(image.end(), row.begin(), row.end());
        }
    } else {
        PutRows24(image, icon);
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskStride, 0);
        for (int x = 0; x < size; ++x) {
            if (icon.Get(x, y) == kClear) {
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        image.insert(image.end(), row.begin(), row.end());
    }
    return image;
}

std::vector<std::uint8_t> IcoFile() {
    struct Entry {
        int size;
        int bitsPerPixel;
        std::vector<std::uint8_t> image;
    };
    std::vector<Entry> entries;
    for (const int bitsPerPixel : {4, 24}) {
        for (const int size : {48, 32, 16}) {
            const Canvas icon = DrawIcon(size, bitsPerPixel == 4 ? kSixteenColours : kTrueColour);
            entries.push_back({size, bitsPerPixel, IconImage(icon, bitsPerPixel)});
        }
    }
    std::vector<std::uint8_t> file;
    PutU16(file, 0);
    PutU16(file, 1);  // an icon file
    PutU16(file, static_cast<std::uint32_t>(entries.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const Entry& entry : entries) {
        file.push_back(static_cast<std::uint8_t>(entry.size));
        file.push_back(static_cast<std::uint8_t>(entry.size));
        file.push_back(entry.bitsPerPixel == 4 ? 16 : 0);
        file.push_back(0);
        PutU16(file, 1);
        PutU16(file, static_cast<std::uint32_t>(entry.bitsPerPixel));
        PutU32(file, static_cast<std::uint32_t>(entry.image.size()));
        PutU32(file, offset);
        offset += static_cast<std::uint32_t>(entry.image.size());
    }
    for (const Entry& entry : entries) {
        file.insert(file.end(), entry.image.begin(), entry.image.end());
    }
    return file;
}

}  // namespace
}  // namespace vesk::tools

int main(int argc, char** argv) {
    using namespace vesk::tools;
    if (argc == 2) {
        return WriteFile("vesk_make_icon", argv[1], IcoFile());
    }
    if (argc == 4 && std::string_view(argv[1]) == "--png") {
        const int size = std::atoi(argv[2]);
        if (size >= 16 && size <= 256) {
            return WriteFile("vesk_make_icon", argv[3],
                             PngFile(DrawIcon(size, kTrueColour), kClear));
        }
    }
    std::fprintf(stderr,
                 "usage: vesk_make_icon OUTPUT.ico\n       vesk_make_icon --png SIZE OUTPUT.png\n");
    return 2;
}
