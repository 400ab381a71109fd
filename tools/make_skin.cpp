// Draws the dialog's skin bitmap and writes it as a BMP file: 378 x 210 pixels, 24 bits per
// pixel, uncompressed. Pixels in the key colour lie outside the window; every other pixel is
// inside, and each row from the second on has exactly one stretch of them.
//
//     vesk_make_skin res/skin.bmp

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "tools/canvas.h"

namespace vesk::tools {
namespace {

constexpr int kWidth = 378;
constexpr int kHeight = 210;
constexpr Rgb kKey{102, 51, 51};
constexpr Rgb kGround{203, 203, 203};
constexpr Rgb kMessageBlue{0, 0, 128};
constexpr Rgb kHighlight{244, 244, 244};
constexpr Rgb kShadow{96, 96, 104};
constexpr Rgb kPanel{186, 188, 196};
constexpr Rgb kPanelEdge{150, 152, 164};
constexpr Rgb kLogo{28, 44, 112};
constexpr Rgb kListLine{92, 104, 150};
constexpr Rgb kDropped{178, 40, 40};
constexpr Rgb kGroove{150, 150, 158};
constexpr Rgb kHandle{168, 172, 192};

// How far a rounded corner of `radius` pulls in the row `fromEdge` rows away from its edge.
int CornerInset(int radius, int fromEdge) {
    if (fromEdge >= radius) {
        return 0;
    }
    const double dy = radius - fromEdge - 0.5;
    return radius - static_cast<int>(std::lround(std::sqrt(radius * radius - dy * dy)));
}

// The first inside column of row y (1 to 209): column 0 is outside everywhere; the top left
// and bottom left corners are rounded.
int FirstInside(int y) {
    constexpr int kRadius = 14;
    return 1 + std::max(CornerInset(kRadius, y - 1), CornerInset(kRadius, kHeight - 1 - y));
}

// The last inside column of row y: an irregular right edge with two tabs that reach the last
// column (rows 77 to 83 and 86 to 92) around a notch, and a rounded top right corner.
int LastInside(int y) {
    constexpr int kEdge = 356;
    if (y <= 60) {
        return kEdge - CornerInset(12, y - 1);
    }
    if (y <= 76) {
        return kEdge + (y - 60);
    }
    if (y <= 83) {
        return kWidth - 1;
    }
    if (y <= 85) {
        return kWidth - 7;
    }
    if (y <= 92) {
        return kWidth - 1;
    }
    if (y <= 108) {
        return kEdge + 16 - (y - 93);
    }
    if (y <= 150) {
        return kEdge;
    }
    if (y <= 170) {
        return kEdge - (y - 150) / 2;
    }
    return kEdge - 10;
}

bool Inside(int x, int y) {
    return y >= 1 && y < kHeight && x >= FirstInside(y) && x <= LastInside(y);
}

void DrawOutlineAndBevel(Canvas& skin) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!Inside(x, y)) {
                skin.Set(x, y, kKey);
            } else if (!Inside(x - 1, y) || !Inside(x, y - 1)) {
                skin.Set(x, y, kHighlight);
            } else if (!Inside(x + 1, y) || !Inside(x, y + 1)) {
                skin.Set(x, y, kShadow);
            }
        }
    }
}

// The left panel: the name, the version and a short list with one dropped duplicate.
void DrawPanel(Canvas& skin) {
    constexpr int kLeft = 12, kTop = 10, kRight = 94, kBottom = 172;
    skin.FillRect(kLeft, kTop, kRight, kBottom, kPanel);
    skin.FillRect(kLeft, kTop, kRight, kTop + 1, kPanelEdge);
    skin.FillRect(kLeft, kTop, kLeft + 1, kBottom, kPanelEdge);
    skin.FillRect(kLeft, kBottom - 1, kRight, kBottom, kHighlight);
    skin.FillRect(kRight - 1, kTop, kRight, kBottom, kHighlight);

    skin.DrawText(kLeft + (kRight - kLeft - Canvas::TextWidth("vesk", 3)) / 2, kTop + 14, "vesk",
                  kLogo, 3);
    skin.DrawText(kLeft + (kRight - kLeft - Canvas::TextWidth("1.0.0.2")) / 2, kTop + 42, "1.0.0.2",
                  kLogo);

    constexpr int kLineWidths[] = {52, 40, 58, 40, 46, 34};
    for (int i = 0; i < 6; ++i) {
        const int top = kTop + 66 + i * 14;
        skin.FillRect(kLeft + 12, top, kLeft + 12 + kLineWidths[i], top + 4, kListLine);
    }
    // The fourth line repeats the second: struck through.
    const int struck = kTop + 66 + 3 * 14 + 1;
    skin.FillRect(kLeft + 8, struck, kLeft + 16 + kLineWidths[3], struck + 2, kDropped);
}

// Grooves along the right edge and the two tabs.
void DrawRightEdge(Canvas& skin) {
    for (const int x : {306, 314, 322}) {
        skin.FillRect(x, 24, x + 1, 186, kGroove);
        skin.FillRect(x + 1, 24, x + 2, 186, kHighlight);
    }
    for (int y = 77; y <= 92; ++y) {
        for (int x = 360; x < LastInside(y) - 1; ++x) {
            skin.Set(x, y, kHandle);
        }
    }
}

// The three lines under the first three fields, which show while a batch run starts before
// the fields are drawn. Field rows in pixels: 27, 69 and 110, each 24 high, from column 132.
void DrawBatchMessage(Canvas& skin) {
    constexpr int kTextLeft = 136;
    constexpr int kFieldTops[] = {27, 69, 110};
    constexpr const char* kLines[] = {"Run from the command line", "Starting the process...",
                                      "Please wait..."};
    for (int i = 0; i < 3; ++i) {
        skin.DrawText(kTextLeft, kFieldTops[i] + 9, kLines[i], kMessageBlue);
    }
}

// Every row but the first must hold one stretch of inside pixels, and no inside pixel may
// have the key colour.
void CheckShape(const Canvas& skin) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (Inside(x, y) == (skin.Get(x, y) == kKey)) {
                throw std::logic_error("key colour out of place at " + std::to_string(x) + ", " +
                                       std::to_string(y));
            }
        }
    }
}

}  // namespace
}  // namespace vesk::tools

int main(int argc, char** argv) {
    using namespace vesk::tools;
    if (argc != 2) {
        std::fprintf(stderr, "usage: vesk_make_skin OUTPUT.bmp\n");
        return 2;
    }
    Canvas skin(kWidth, kHeight, kGround);
    DrawOutlineAndBevel(skin);
    DrawPanel(skin);
    DrawRightEdge(skin);
    DrawBatchMessage(skin);
    CheckShape(skin);

    return WriteFile("vesk_make_skin", argv[1], BmpFile(skin));
}
