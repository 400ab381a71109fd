/*
 * Checks the resources built into the program, and the decoder that reads bitmaps. The first two
 * tests compare the main dialog's template and the main icon with fixed tables of styles, sizes
 * and depths, in order. The last makes a small BMP file from a canvas, decodes it, then damages
 * copies of it to see them refused.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gui/dib.h"
#include "platform/gui/icon.h"
#include "platform/gui/resources.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tools/canvas.h"

namespace vesk {
namespace {

TEST(Resources, MainDialogTemplateCarriesItsStyles) {
    const gui::DialogTemplate* dialog = gui::FindDialogTemplate(kMainDialogTemplate);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->style, 0x90080048u);
    EXPECT_EQ(dialog->exStyle, 0x00040000u);
    // The count is asserted, not just expected, because the loop below indexes ten controls.
    ASSERT_EQ(dialog->controls.size(), 10u);
    const std::uint32_t expected[] = {0x50810080, 0x50810080, 0x50810080, 0x50010000, 0x50010001,
                                      0x50020000, 0x50020000, 0x50020000, 0x50810080, 0x50020000};
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(dialog->controls[i].style, expected[i]) << "control " << i;
    }
}

TEST(Resources, IconGroupHoldsSixImagesInOrder) {
    const gui::Icon icon = gui::LoadIcon(kMainIcon);
    ASSERT_TRUE(icon.IsLoaded());
    const int sizes[] = {48, 32, 16, 48, 32, 16};
    const int bits[] = {4, 4, 4, 24, 24, 24};
    ASSERT_EQ(icon.ImageCount(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(icon.ImageAt(i).width, sizes[i]);
        EXPECT_EQ(icon.ImageAt(i).height, sizes[i]);
        EXPECT_EQ(icon.ImageAt(i).bitsPerPixel, bits[i]);
    }
}

TEST(Resources, BitmapDecodingRefusesWhatItCannotRead) {
    tools::Canvas canvas(3, 2, {1, 2, 3});
    canvas.Set(2, 0, {200, 100, 50});
    std::vector<std::uint8_t> bmp = tools::BmpFile(canvas);
    const std::optional<gui::PixelImage> image = gui::DecodeBmpFile(bmp);
    ASSERT_TRUE(image);
    // Pixels come out as 0xAARRGGBB with full alpha: 200, 100, 50 is C8, 64, 32. The file stores
    // its bottom row first, so finding this pixel in row 0 proves that the decoder turns the rows
    // round.
    EXPECT_EQ(image->At(2, 0), 0xFFC86432u) << "top row first";
    EXPECT_EQ(image->At(0, 1), 0xFF010203u);

    // A row is 9 bytes of pixels and 3 of padding, so the byte cut off is mere padding; the file
    // is refused all the same.
    const std::vector<std::uint8_t> truncated(bmp.begin(), bmp.end() - 1);
    EXPECT_FALSE(gui::DecodeBmpFile(truncated));
    std::vector<std::uint8_t> compressed = bmp;
    // Byte 30 is the low byte of the compression field: 14 bytes of file header, then 16 of the
    // info header before it.
    compressed[30] = 1;
    EXPECT_FALSE(gui::DecodeBmpFile(compressed));
    EXPECT_FALSE(gui::DecodeBmpFile({}));
}

}  // namespace
}  // namespace vesk
