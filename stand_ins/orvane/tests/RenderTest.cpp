/*
 * Checks bitmap creation and copying, the ownership of wrapped bitmap handles, and clipped drawing
 * and filling. Pixels are read and written directly in the bitmap memory, so the helpers rely on
 * the 32-bit, top-down rows that the first test establishes. A new bitmap is expected to hold
 * zeros, which is how untouched pixels are recognised.
 */
#include <gtest/gtest.h>

#include "Orvane.h"

namespace {

// Indexing by width is enough because rows of 32-bit pixels need no padding. Coordinates are not
// checked.
DWORD Pixel(const DibObj& dib, int x, int y) {
    return reinterpret_cast<const DWORD*>(dib.GetBits())[y * dib.GetWidth() + x];
}

// Gives each pixel a value that names its place: (3, 2) becomes 0xFF000203, so a copy that is off
// by a row or column is noticed. This holds for coordinates below 256.
void FillPattern(DibObj& dib) {
    DWORD* px = reinterpret_cast<DWORD*>(dib.GetBits());
    for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x) px[y * dib.GetWidth() + x] = 0xFF000000u | (y << 8) | x;
}

TEST(DibObj, IsTopDownWithRowsOfWidthTimesFour) {
    DibObj dib;
    EXPECT_FALSE(dib.IsValid());
    ASSERT_TRUE(dib.Create(NULL, 7, 3, 0));
    EXPECT_EQ(dib.GetWidth(), 7);
    EXPECT_EQ(dib.GetHeight(), 3);
    EXPECT_EQ(dib.GetStride(), 28);
    DIBSECTION section;
    // The full size comes back just for a DIB section; another kind of bitmap would return less.
    ASSERT_EQ(GetObjectW(dib.GetBitmap(), sizeof(section), &section), static_cast<int>(sizeof(section)));
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(section.dsBm.bmWidthBytes, 28);
    EXPECT_EQ(section.dsBm.bmBits, dib.GetBits());
    // The first row of the memory is the top row of the picture.
    reinterpret_cast<DWORD*>(dib.GetBits())[1] = 0x00FF0000;  // red at (1, 0)
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, dib.GetBitmap());
    // GDI counts rows from the top. In a bottom-up bitmap of height 3 the red pixel would appear
    // at (1, 2) instead.
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(0, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
}

TEST(DibObj, RefusesEmptyAndOversizedSizes) {
    DibObj dib;
    EXPECT_FALSE(dib.Create(NULL, 0, 10, 0));
    EXPECT_FALSE(dib.Create(NULL, 10, -1, 0));
    // The size would be 40000 * 40000 * 4 = 6,400,000,000 bytes. Cut to 32 bits that is
    // 2,105,032,704, which would look usable, so the check must not overflow.
    EXPECT_FALSE(dib.Create(NULL, 40000, 40000, 0));  // more bytes than GDI can address
    EXPECT_FALSE(dib.IsValid());
    EXPECT_EQ(dib.GetBits(), nullptr);
}

TEST(DibObj, CopyHasItsOwnPixels) {
    DibObj a;
    ASSERT_TRUE(a.Create(NULL, 4, 4, 0));
    FillPattern(a);
    DibObj b(a);
    ASSERT_TRUE(b.IsValid());
    EXPECT_NE(b.GetBitmap(), a.GetBitmap());
    EXPECT_EQ(Pixel(b, 3, 2), Pixel(a, 3, 2));
    // Written after the copy was made; b must keep its old first pixel, 0xFF000000.
    reinterpret_cast<DWORD*>(a.GetBits())[0] = 0x12345678;
    EXPECT_NE(Pixel(b, 0, 0), 0x12345678u);
    DibObj c;
    c = b;
    EXPECT_EQ(Pixel(c, 1, 3), Pixel(a, 1, 3));
}

TEST(ImageObj, DetachLeavesTheBitmapAliveAndReleaseDeletesIt) {
    DibObj dib;
    ASSERT_TRUE(dib.Create(NULL, 2, 2, 0));
    {
        // The image takes over the handle it is given. Detach gives it up again, so Release has
        // nothing to delete and dib keeps its bitmap.
        ImageObj image(dib.GetBitmap());
        EXPECT_EQ(image.GetWidth(), 2);
        EXPECT_EQ(image.Detach(), dib.GetBitmap());
        image.Release();
    }
    BITMAP info;
    EXPECT_NE(GetObjectW(dib.GetBitmap(), sizeof(info), &info), 0);

    HBITMAP owned = CreateBitmap(2, 2, 1, 32, NULL);
    ASSERT_NE(owned, nullptr);
    ImageObj image(owned);
    image.Release();
    EXPECT_EQ(image.GetBitmap(), nullptr);
    // A result of 0 shows that the handle no longer names a bitmap.
    EXPECT_EQ(GetObjectW(owned, sizeof(info), &info), 0);
}

// DrawImage copies source pixels to the destination, clipped to both bitmaps, keeping the two
// rectangles aligned.
struct DrawCase {
    const char* name;
    RECT dst;
    RECT src;
    bool drawn;
    RECT expectDrawn;  // device rectangle that receives pixels
};

class DrawImageClip : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawImageClip, CopiesOnlyTheOverlap) {
    const DrawCase& c = GetParam();
    DibObj device, source;
    ASSERT_TRUE(device.Create(NULL, 20, 10, 0));
    ASSERT_TRUE(source.Create(NULL, 8, 8, 0));
    FillPattern(source);
    IRenderDC dc;
    dc.SetDevice(&device);
    ImageObj image(source.GetBitmap());
    EXPECT_EQ(dc.DrawImage(&image, c.dst, c.src, NULL), c.drawn);
    // The bitmap belongs to source; without this the image would delete it too.
    image.Detach();
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            POINT pt = {x, y};
            if (c.drawn && PtInRect(&c.expectDrawn, pt)) {
                // Undoes the shift between the rectangles. In before_device_origin, device pixel
                // (0, 0) must hold source pixel (0 + 3, 0 + 2) = (3, 2).
                const int sx = x - c.dst.left + c.src.left, sy = y - c.dst.top + c.src.top;
                ASSERT_EQ(Pixel(device, x, y), Pixel(source, sx, sy)) << "at " << x << "," << y;
            } else {
                ASSERT_EQ(Pixel(device, x, y), 0u) << "at " << x << "," << y;
            }
        }
    }
}

// A cut on one side must shorten the other. In past_device_right the columns 16 to 24 end at the
// device width 20. In past_image_bottom the source rows 5 to 11 end at the image height 8, so
// three rows are drawn and the destination ends at y = 3.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, DrawImageClip,
    ::testing::Values(DrawCase{"inside", {2, 1, 6, 5}, {1, 2, 5, 6}, true, {2, 1, 6, 5}},
                      DrawCase{"past_device_right", {16, 2, 24, 6}, {0, 0, 8, 4}, true, {16, 2, 20, 6}},
                      DrawCase{"before_device_origin", {-3, -2, 3, 4}, {0, 0, 6, 6}, true, {0, 0, 3, 4}},
                      DrawCase{"past_image_bottom", {0, 0, 4, 6}, {0, 5, 4, 11}, true, {0, 0, 4, 3}},
                      DrawCase{"wholly_outside_device", {25, 0, 29, 4}, {0, 0, 4, 4}, false, {0, 0, 0, 0}},
                      DrawCase{"empty_source", {0, 0, 4, 4}, {3, 3, 3, 3}, false, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

TEST(IRenderDC, DrawsNothingWithoutDeviceOrImage) {
    DibObj source;
    ASSERT_TRUE(source.Create(NULL, 2, 2, 0));
    ImageObj image(source.GetBitmap());
    IRenderDC dc;
    RECT rc = {0, 0, 2, 2};
    // No device has been set yet; the second refusal below has a device but no image.
    EXPECT_FALSE(dc.DrawImage(&image, rc, rc, NULL));
    DibObj device;
    ASSERT_TRUE(device.Create(NULL, 2, 2, 0));
    dc.SetDevice(&device);
    EXPECT_FALSE(dc.DrawImage(static_cast<ImageObj*>(nullptr), rc, rc, NULL));
    image.Detach();
}

TEST(IRenderDC, FillRespectsClip) {
    DibObj device;
    ASSERT_TRUE(device.Create(NULL, 10, 10, 0));
    IRenderDC dc(&device);
    // Right and bottom edges lie outside the clip: (4, 4) is filled and (5, 5) is not.
    dc.SetClip(RECT{2, 2, 5, 5});
    dc.FillRect(RECT{0, 0, 10, 10}, 0xFF112233);
    EXPECT_EQ(Pixel(device, 2, 2), 0xFF112233u);
    EXPECT_EQ(Pixel(device, 4, 4), 0xFF112233u);
    EXPECT_EQ(Pixel(device, 5, 5), 0u);
    EXPECT_EQ(Pixel(device, 1, 3), 0u);
}

}  // namespace
