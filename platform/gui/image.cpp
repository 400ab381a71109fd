/*
 * Turns bitmap and icon resources into pixels that the program can query and Qt can draw. Loading
 * finds the resource by id, decodes its file bytes into PixelImage, moves the result into a new
 * Impl and lays QImages over that memory without copying. A missing resource or a failed decode
 * leaves m_impl null, which is what IsLoaded reports.
 */
#include <utility>

#include "platform/gui/image_impl.h"
#include "platform/gui/resources.h"

namespace vesk::gui {

// The row stride is width * 4, as each pixel takes four bytes. The pixel memory must stay where it
// is for as long as the QImage is used.
QImage WrapPixels(const PixelImage& image, QImage::Format format) {
    return QImage(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                  image.width * 4, format);
}

Bitmap::Bitmap() = default;
Bitmap::~Bitmap() = default;
// A move hands over the Impl pointer, so the pixels keep their address and the QImage over them
// stays valid.
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;

bool Bitmap::IsLoaded() const noexcept {
    return m_impl != nullptr;
}

BitmapInfo Bitmap::GetObject() const {
    if (!m_impl) {
        return {};
    }
    const PixelImage& pixels = m_impl->pixels;
    // Rows are rounded up to whole 16-bit words: 3 pixels of 24 bits are 72 bits, (72 + 15) / 16
    // gives 5 words, so 10 bytes.
    const int widthBytes = (pixels.width * pixels.bitsPerPixel + 15) / 16 * 2;
    return BitmapInfo{0, pixels.width, pixels.height, widthBytes, 1, pixels.bitsPerPixel};
}

Colour Bitmap::GetPixel(int x, int y) const {
    if (!m_impl || x < 0 || y < 0 || x >= m_impl->pixels.width || y >= m_impl->pixels.height) {
        return kInvalidColour;
    }
    const std::uint32_t argb = m_impl->pixels.At(x, y);
    return Rgb((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

Bitmap LoadBitmap(int id) {
    Bitmap bitmap;
    const BinaryResource* resource = FindBitmapResource(id);
    if (resource == nullptr) {
        return bitmap;
    }
    std::optional<PixelImage> pixels = DecodeBmpFile(resource->bytes);
    if (!pixels) {
        return bitmap;
    }
    bitmap.m_impl = std::make_unique<Bitmap::Impl>();
    bitmap.m_impl->pixels = std::move(*pixels);
    bitmap.m_impl->image = WrapPixels(bitmap.m_impl->pixels, QImage::Format_RGB32);
    return bitmap;
}

Icon::Icon() = default;
Icon::~Icon() = default;
Icon::Icon(Icon&&) noexcept = default;
Icon& Icon::operator=(Icon&&) noexcept = default;

bool Icon::IsLoaded() const noexcept {
    return m_impl != nullptr;
}

std::size_t Icon::ImageCount() const noexcept {
    return m_impl ? m_impl->pixels.size() : 0;
}

Icon::ImageSize Icon::ImageAt(std::size_t index) const {
    // The icon must be loaded, as m_impl is not tested here; an index past the end makes at()
    // throw std::out_of_range.
    const PixelImage& image = m_impl->pixels.at(index);
    return ImageSize{image.width, image.height, image.bitsPerPixel};
}

const QImage* Icon::Impl::ImageOfSize(int size) const {
    const QImage* best = nullptr;
    int bestBits = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The strict comparison keeps the first of equally deep images: with depths 4, 32 and 32
        // the second entry wins.
        if (pixels[i].width == size && pixels[i].height == size &&
            pixels[i].bitsPerPixel > bestBits) {
            best = &images[i];
            bestBits = pixels[i].bitsPerPixel;
        }
    }
    return best;
}

Icon LoadIcon(int id) {
    Icon icon;
    const BinaryResource* resource = FindIconGroupResource(id);
    if (resource == nullptr) {
        return icon;
    }
    std::optional<std::vector<PixelImage>> pixels = DecodeIcoFile(resource->bytes);
    if (!pixels) {
        return icon;
    }
    icon.m_impl = std::make_unique<Icon::Impl>();
    icon.m_impl->pixels = std::move(*pixels);
    // From here on `pixels` must not change, since the QImages point into it; `images` gets the
    // same order, so one index serves both.
    for (const PixelImage& image : icon.m_impl->pixels) {
        icon.m_impl->images.push_back(WrapPixels(image, QImage::Format_ARGB32));
    }
    // The window system shows the richest image of each size.
    for (const int size : {16, 32, 48}) {
        if (const QImage* image = icon.m_impl->ImageOfSize(size)) {
            icon.m_impl->icon.addPixmap(QPixmap::fromImage(*image));
        }
    }
    return icon;
}

}  // namespace vesk::gui
