#pragma once

#include <utility>
#include <vector>

#include "platform/gui/geometry.h"

namespace vesk::gui {

/// A window region: the union of rectangles, kept as the list of rectangles it was made of.
class Region {
  public:
    /// The region of one rectangle; an empty rectangle gives the empty region.
    explicit Region(Rect rect = {}) {
        if (!rect.IsEmpty()) {
            m_rects.push_back(rect);
        }
    }

    /// Unites `other` into this region (RGN_OR).
    void CombineOr(const Region& other) {
        m_rects.insert(m_rects.end(), other.m_rects.begin(), other.m_rects.end());
    }

    /// The rectangles in the order they were combined.
    const std::vector<Rect>& Rects() const noexcept { return m_rects; }

  private:
    std::vector<Rect> m_rects;
};

}  // namespace vesk::gui
