// The skinned window: its shape, size and place from the skin bitmap.

#include "ui/skin.h"

#include "platform/gui/system_metrics.h"
#include "res/resource.h"
#include "ui/main_dialog.h"

namespace vesk {

// The two inner loops take turns, one skipping key pixels and one walking to the end of a stretch.
// The right and bottom edges are exclusive: a row six wide with the key at 0, 1 and 4 gives {2, y,
// 4, y + 1} and {5, y, 6, y + 1}.
std::vector<gui::Rect> FindRowRuns(const gui::Bitmap& bitmap, gui::Colour key) {
    std::vector<gui::Rect> runs;
    const gui::BitmapInfo info = bitmap.GetObject();
    for (int y = 0; y < info.height; ++y) {
        int x = 0;
        while (x < info.width) {
            while (x < info.width && bitmap.GetPixel(x, y) == key) {
                ++x;
            }
            // The row ended in key pixels; going on would add an empty rectangle at its right
            // edge.
            if (x == info.width) {
                break;
            }
            const int start = x;
            while (x < info.width && bitmap.GetPixel(x, y) != key) {
                ++x;
            }
            runs.push_back(gui::Rect{start, y, x, y + 1});
        }
    }
    return runs;
}

void CMainDlg::BuildSkinRegion() {
    ShowWindow(gui::ShowCommand::Hide);
    m_hSkin = gui::LoadBitmap(kSkinBitmap);
    m_bmSkin = m_hSkin.GetObject();
    // Without its picture the window keeps the template's size and plain shape.
    if (m_hSkin.IsLoaded()) {
        // Starts empty, so the union holds the runs and nothing else.
        gui::Region region(gui::Rect{0, 0, 0, 0});
        for (const gui::Rect& run : FindRowRuns(m_hSkin, kSkinKeyColour)) {
            region.CombineOr(gui::Region(run));
        }
        SetWindowRgn(std::move(region), true);
        const int screenWidth = gui::GetSystemMetrics(gui::SM_CXSCREEN);
        const int screenHeight = gui::GetSystemMetrics(gui::SM_CYSCREEN);
        // Half the screen less half the skin: 1920 and 400 give a left edge of 760.
        SetWindowPos(screenWidth / 2 - m_bmSkin.width / 2, screenHeight / 2 - m_bmSkin.height / 2,
                     m_bmSkin.width, m_bmSkin.height);
    }
    ShowWindow(gui::ShowCommand::ShowNormal);
}

}  // namespace vesk
