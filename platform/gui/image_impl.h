#pragma once

// Qt side of bitmaps and icons, for the window layer's own use.

#include <QIcon>
#include <QImage>

#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/dib.h"
#include "platform/gui/icon.h"

namespace vesk::gui {

struct Bitmap::Impl {
    PixelImage pixels;
    QImage image;  // shares `pixels`' memory
};

struct Icon::Impl {
    std::vector<PixelImage> pixels;
    std::vector<QImage> images;  // each shares the memory of its entry of `pixels`
    QIcon icon;

    /// The image of `size` x `size` with the most colours; null when there is none.
    const QImage* ImageOfSize(int size) const;
};

/// A QImage over `image`'s pixels, without a copy.
QImage WrapPixels(const PixelImage& image, QImage::Format format);

}  // namespace vesk::gui
