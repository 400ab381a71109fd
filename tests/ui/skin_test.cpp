/*
 * Checks how the skin bitmap gives the main window its shape, size and place. FindRowRuns turns a
 * bitmap into rectangles one row high that cover what is not in the key colour. It is tried first
 * on a small drawn canvas, then on the program's own skin, whose runs must equal the created
 * dialog's region and, joined together, its widget's mask. Right and bottom edges of these
 * rectangles are exclusive.
 */
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gui/resources.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tests/ui/dialog_driver.h"
#include "tools/canvas.h"
#include "ui/skin.h"

namespace vesk::test {
namespace {

constexpr tools::Rgb kKey{102, 51, 51};

// Runs `check` with `canvas` as bitmap 1000 of the program's resources.
template <typename Check>
void WithSkin(const tools::Canvas& canvas, Check check) {
    const std::vector<std::uint8_t> bmp = tools::BmpFile(canvas);
    const gui::BinaryResource bitmaps[] = {{kSkinBitmap, bmp}};
    const gui::ResourceModule module{ProgramResources().dialogs, bitmaps,
                                     ProgramResources().iconGroups};
    gui::SetResourceModule(module);
    check(gui::LoadBitmap(kSkinBitmap));
    gui::SetResourceModule(ProgramResources());
}

TEST(Skin, RowRunsFollowTheKeyColourExactly) {
    tools::Canvas canvas(8, 5, {203, 203, 203});
    canvas.FillRect(0, 0, 8, 1, kKey);  // row 0: all key, no run
    canvas.FillRect(0, 2, 2, 3, kKey);  // row 2: inside from 2 to the edge
    canvas.FillRect(3, 3, 5, 4, kKey);  // row 3: split in two
    canvas.FillRect(0, 4, 8, 5, kKey);  // row 4: key, but for
    canvas.Set(6, 4, {102, 51, 52});    // one pixel a step off in blue
    WithSkin(canvas, [](const gui::Bitmap& bitmap) {
        // The runs come from top to bottom and, within a row, from left to right. Row 3 has the
        // key in columns 3 and 4, which leaves 0 to 2 and 5 to 7, written as {0, 3, 3, 4} and {5,
        // 3, 8, 4}. In row 4 a difference of one in blue is enough to make a run.
        const std::vector<gui::Rect> expected{
            {0, 1, 8, 2}, {2, 2, 8, 3}, {0, 3, 3, 4}, {5, 3, 8, 4}, {6, 4, 7, 5}};
        EXPECT_EQ(FindRowRuns(bitmap, kSkinKeyColour), expected);
    });
}

TEST(Skin, CommittedBitmapHasTheOutlineAndPictureTheWindowNeeds) {
    const gui::Bitmap skin = gui::LoadBitmap(kSkinBitmap);
    ASSERT_TRUE(skin.IsLoaded());
    const gui::BitmapInfo info = skin.GetObject();
    EXPECT_EQ(info.width, 378);
    EXPECT_EQ(info.height, 210);
    EXPECT_EQ(info.bitsPixel, 24);

    const std::vector<gui::Rect> runs = FindRowRuns(skin, kSkinKeyColour);
    // Of the 210 rows the first is all key colour, which leaves 209 runs. Together with the check
    // of `top` below, this count proves that no row is split in two. Run i belongs to row i + 1.
    ASSERT_EQ(runs.size(), 209u);
    for (int y = 1; y <= 209; ++y) {
        const gui::Rect& run = runs[static_cast<std::size_t>(y - 1)];
        EXPECT_EQ(run.top, y) << "one run in every row but the first";
        EXPECT_GE(run.left, 1) << "column 0 lies outside, row " << y;
        EXPECT_GE(run.right - 1, 344) << "row " << y;
        EXPECT_LE(run.right - 1, 377) << "row " << y;
        const bool reachesLastColumn = (y >= 77 && y <= 83) || (y >= 86 && y <= 92);
        // The right edge is exclusive, so 378 means that the run includes column 377, the last
        // one. That happens just in rows 77 to 83 and 86 to 92.
        EXPECT_EQ(run.right == 378, reachesLastColumn) << "row " << y;
        if (reachesLastColumn) {
            EXPECT_EQ(run.left, 1);
        }
    }
    // Rounded corners at the top left, bottom left and top right; a square bottom right.
    EXPECT_GT(runs.front().left, 1);
    EXPECT_GT(runs.back().left, 1);
    EXPECT_LT(runs.front().right, runs[40].right);
    EXPECT_EQ(runs.back().right, runs[190].right);

    // The labels stand on the ground colour; dark blue text lies under the first three fields.
    const gui::Colour ground = gui::Rgb(203, 203, 203);
    // QRect's bottom() and right() are the last row and column inside it, hence the loops with <=.
    // The first label covers rows 11 to 24 and columns 105 to 173.
    for (const QRect label : {QRect(105, 11, 69, 14), QRect(105, 53, 72, 14),
                              QRect(105, 95, 70, 14), QRect(105, 138, 72, 13)}) {
        for (int y = label.top(); y <= label.bottom(); ++y) {
            for (int x = label.left(); x <= label.right(); ++x) {
                // Asserted so that the test stops at the first wrong pixel instead of reporting
                // each one of a label.
                ASSERT_EQ(skin.GetPixel(x, y), ground) << x << ", " << y;
            }
        }
    }
    for (const int top : {27, 69, 110}) {
        int textPixels = 0;
        for (int y = top; y < top + 24; ++y) {
            for (int x = 132; x < 292; ++x) {
                textPixels += skin.GetPixel(x, y) == gui::Rgb(0, 0, 128) ? 1 : 0;
            }
        }
        EXPECT_GT(textPixels, 50) << "a line of text under the field at " << top;
    }
}

TEST(Skin, ShapesSizesAndCentresTheWindow) {
    WorkDir work;
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    const std::vector<gui::Rect> runs = FindRowRuns(gui::LoadBitmap(kSkinBitmap), kSkinKeyColour);
    EXPECT_EQ(dialog.GetWindowRgn().Rects(), runs) << "the region is made of the row runs";

    QRegion expectedMask;
    for (const gui::Rect& run : runs) {
        // QRect takes a width and a height where the runs hold exclusive edges. Adding to a
        // QRegion unites the areas, so the comparison is of the shape covered and not of how it
        // was cut up.
        expectedMask += QRect(run.left, run.top, run.Width(), run.Height());
    }
    QWidget* window = WidgetOf(dialog);
    EXPECT_EQ(window->mask(), expectedMask);
    EXPECT_EQ(window->size(), QSize(378, 210));
    EXPECT_TRUE(window->isVisible());
}

// Runs on the screen that the platform gives: 800 x 600 by default, 1024 x 768 in a second
// run of this test.
TEST(Placement, CentresOnThePrimaryScreenWithIntegerHalves) {
    // Half of what the 378 x 210 window leaves free: (800 - 378) / 2 = 211 and (600 - 210) / 2 =
    // 195; on the larger screen 646 / 2 = 323 and 558 / 2 = 279.
    const std::map<std::pair<int, int>, QPoint> expected{{{800, 600}, QPoint(211, 195)},
                                                         {{1024, 768}, QPoint(323, 279)}};
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const auto place = expected.find({screen.width(), screen.height()});
    // A screen of any other size fails here, because the table has no position for it.
    ASSERT_NE(place, expected.end()) << "screen " << screen.width() << " x " << screen.height();
    WorkDir work;
    CMainDlg dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(WidgetOf(dialog)->pos(), place->second);
    EXPECT_EQ(dialog.GetWindowRect(),
              (gui::Rect{place->second.x(), place->second.y(), place->second.x() + 378,
                         place->second.y() + 210}));
}

}  // namespace
}  // namespace vesk::test
