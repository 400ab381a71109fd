#pragma once

#include <memory>

namespace vesk::gui {

/// An icon group loaded from the program's resources: all its images, so that each place
/// picks the size it needs.
class Icon {
  public:
    Icon();
    ~Icon();
    Icon(Icon&&) noexcept;
    Icon& operator=(Icon&&) noexcept;

    bool IsLoaded() const noexcept;

    /// Its images in resource order: size and bits per pixel of each.
    struct ImageSize {
        int width;
        int height;
        int bitsPerPixel;
    };
    std::size_t ImageCount() const noexcept;
    ImageSize ImageAt(std::size_t index) const;

    struct Impl;
    const Impl* GetImpl() const noexcept { return m_impl.get(); }

  private:
    friend Icon LoadIcon(int id);
    std::unique_ptr<Impl> m_impl;
};

/// Icon group `id` of the program; not loaded when there is none or it cannot be decoded.
Icon LoadIcon(int id);

}  // namespace vesk::gui
