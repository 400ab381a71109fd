#pragma once

#include <memory>

#include "platform/gui/geometry.h"

namespace vesk::gui {

/// The description of a bitmap, as GetObject gives it.
struct BitmapInfo {
    int type = 0;
    int width = 0;
    int height = 0;
    int widthBytes = 0;  // bytes per stored row, padded to a multiple of 2
    int planes = 0;
    int bitsPixel = 0;
};

/// The colour GetPixel gives for a point outside the bitmap.
inline constexpr Colour kInvalidColour = 0xFFFFFFFF;

/// A bitmap loaded from the program's resources; released when destroyed.
class Bitmap {
  public:
    Bitmap();
    ~Bitmap();
    Bitmap(Bitmap&&) noexcept;
    Bitmap& operator=(Bitmap&&) noexcept;

    bool IsLoaded() const noexcept;
    BitmapInfo GetObject() const;

    /// The colour of pixel (x, y), or kInvalidColour outside the bitmap.
    Colour GetPixel(int x, int y) const;

    struct Impl;
    const Impl* GetImpl() const noexcept { return m_impl.get(); }

  private:
    friend Bitmap LoadBitmap(int id);
    std::unique_ptr<Impl> m_impl;
};

/// Bitmap resource `id` of the program; not loaded when there is none or it cannot be decoded.
Bitmap LoadBitmap(int id);

}  // namespace vesk::gui
