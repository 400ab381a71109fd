#pragma once

// PNG output of a canvas for the icon theme's images. The image data goes into stored
// (uncompressed) deflate blocks: the icons are a few kilobytes, and no compression library is
// needed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/canvas.h"

namespace vesk::tools {

inline void PutU32BigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

inline std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < table.size(); ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            table[n] = c;
        }
        return table;
    }();
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

/// A zlib stream of `data` in stored deflate blocks, with its Adler-32 check value.
inline std::vector<std::uint8_t> ZlibStored(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    constexpr std::size_t kMaxBlock = 65535;
    std::size_t done = 0;
    do {
        const std::size_t size = std::min(kMaxBlock, data.size() - done);
        const bool last = done + size == data.size();
        out.push_back(last ? 1 : 0);
        PutU16(out, static_cast<std::uint32_t>(size));
        PutU16(out, static_cast<std::uint32_t>(~size & 0xFFFF));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(done),
                   data.begin() + static_cast<std::ptrdiff_t>(done + size));
        done += size;
    } while (done < data.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutU32BigEndian(out, (b << 16) | a);
    return out;
}

inline void PutPngChunk(std::vector<std::uint8_t>& out, std::string_view type,
                        const std::vector<std::uint8_t>& data) {
    PutU32BigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutU32BigEndian(out, Crc32(out.data() + typeStart, out.size() - typeStart));
}

/// The canvas as an 8-bit RGBA PNG file; pixels of the colour `clear` are transparent.
inline std::vector<std::uint8_t> PngFile(const Canvas& canvas, Rgb clear) {
    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutU32BigEndian(header, static_cast<std::uint32_t>(canvas.Width()));
    PutU32BigEndian(header, static_cast<std::uint32_t>(canvas.Height()));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    PutPngChunk(file, "IHDR", header);
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < canvas.Height(); ++y) {
        rows.push_back(0);  // filter type None
        for (int x = 0; x < canvas.Width(); ++x) {
            const Rgb pixel = canvas.Get(x, y);
            const bool transparent = pixel == clear;
            rows.insert(rows.end(), {pixel.red, pixel.green, pixel.blue,
                                     static_cast<std::uint8_t>(transparent ? 0 : 255)});
        }
    }
    PutPngChunk(file, "IDAT", ZlibStored(rows));
    PutPngChunk(file, "IEND", {});
    return file;
}

}  // namespace vesk::tools
