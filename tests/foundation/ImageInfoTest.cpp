/*
 * Checks how an image description built over existing pixel memory finds, reads and writes single
 * pixels. Attach takes the bits, a header and the image size and returns the stride, SetPalette
 * adds the colours, and offsets and pixel access build on both. Colour lookups go through the
 * palette for 4 and 8 bits, while direct writes work at 24 bits. The image either forgets its
 * blocks with Clear or gives them back with Free.
 */
#include "ImageInfo.h"
#include "LVPoint.h"
#include "LVRect.h"
#include "LVSize.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

BITMAPINFOHEADER Header(int width, int height, int bits) {
    BITMAPINFOHEADER h;
    std::memset(&h, 0, sizeof(h));
    // 40 is the size of a BITMAPINFOHEADER; the fields not set here stay zero.
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<std::uint16_t>(bits);
    return h;
}

TEST(Geometry, Defaults) {
    LVPoint p;
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    LVPoint q(3, -4);
    EXPECT_EQ(q.y, -4);
    LVRect r;
    EXPECT_EQ(r.width, 0.0);
    LVSize s;
    EXPECT_EQ(s.height, 0.0);
}

TEST(ImageInfo, EightBitStrideAndPalette) {
    std::uint8_t bits[8] = {0, 1, 0, 0, 0, 2, 0, 0};
    RGBQUAD palette[3] = {{1, 1, 1, 0}, {10, 20, 30, 0}, {40, 50, 60, 0}};
    ImageInfo image;
    // 8 bytes over 2 rows give a stride of 4, of which each row uses 2 bytes for pixels.
    EXPECT_EQ(image.Attach(bits, false, Header(2, 2, 8), 8), 4);
    image.SetPalette(palette, 3);
    // Row 1 starts at byte 4, and column 1 adds one more.
    EXPECT_EQ(image.PixelOffset(1, 1), 5);
    RGBQUAD c{};
    ASSERT_TRUE(image.GetPixelColor(1, 1, &c));
    // Byte 5 holds index 2, which is the third palette entry. An RGBQUAD lists blue, green, red,
    // so its red is 60.
    EXPECT_EQ(c.rgbRed, 60);
    ASSERT_TRUE(image.GetPixelColor(1, 0, &c));
    EXPECT_EQ(c.rgbGreen, 20);
    bits[5] = 3; // past the palette
    EXPECT_FALSE(image.GetPixelColor(1, 1, &c));
    EXPECT_FALSE(image.GetPixelColor(2, 0, &c)) << "outside the image";
    EXPECT_EQ(image.PixelOffset(-1, 0), -1);
    EXPECT_EQ(image.PixelOffset(0, 2), -1) << "at the image size";
    EXPECT_FALSE(image.SetPixel24(0, 0, 0x112233));
    // The bits and palette are local arrays, so they are only forgotten here and not freed.
    image.Clear();
    EXPECT_TRUE(image.IsEmpty());
}

TEST(ImageInfo, FourBitNibbles) {
    std::uint8_t bits[4] = {0x12, 0x34, 0, 0};
    RGBQUAD palette[16] = {};
    for (int i = 0; i < 16; ++i)
        palette[i].rgbBlue = static_cast<std::uint8_t>(i * 10);
    ImageInfo image;
    image.Attach(bits, false, Header(4, 1, 4), 4);
    image.SetPalette(palette, 16);
    // Two pixels share a byte, so pixel 3 lies in byte 3 / 2 = 1.
    EXPECT_EQ(image.PixelOffset(3, 0), 1);
    RGBQUAD c{};
    ASSERT_TRUE(image.GetPixelColor(3, 0, &c));
    EXPECT_EQ(c.rgbBlue, 40) << "low nibble of byte 1";
    ASSERT_TRUE(image.GetPixelColor(2, 0, &c));
    EXPECT_EQ(c.rgbBlue, 30) << "high nibble of byte 1";
}

TEST(ImageInfo, TwentyFourBitWritesBlueGreenRed) {
    std::uint8_t bits[8] = {};
    ImageInfo image;
    EXPECT_EQ(image.Attach(bits, true, Header(2, 1, 24), 8), 8);
    ASSERT_TRUE(image.SetPixel24(0, 0, 0x00112233));
    EXPECT_EQ(bits[0], 0x33);
    EXPECT_EQ(bits[1], 0x22);
    EXPECT_EQ(bits[2], 0x11);
    ASSERT_TRUE(image.SetPixel24(1, 0, 0xAABBCC));
    // Pixel 1 starts right after the three bytes of pixel 0, and its lowest colour byte, blue,
    // comes first.
    EXPECT_EQ(bits[3], 0xCC);
    EXPECT_FALSE(image.SetPixel24(2, 0, 1));
    RGBQUAD c{};
    // Reading a colour is refused at 24 bits, even for a pixel that has just been written.
    EXPECT_FALSE(image.GetPixelColor(0, 0, &c));
    image.Clear();
}

TEST(ImageInfo, FreeReleasesAndEmpties) {
    ImageInfo empty;
    empty.Free();
    EXPECT_TRUE(empty.IsEmpty());

    for (bool host : {true, false}) {
        // Both blocks must come from the allocator that the flag given to Attach names, since Free
        // has to return them the same way.
        auto* bits =
            static_cast<std::uint8_t*>(host ? ImageInfo::AllocateHostMemory(16) : ImageInfo::AllocateGlobalMemory(16));
        auto* palette =
            static_cast<RGBQUAD*>(host ? ImageInfo::AllocateHostMemory(8) : ImageInfo::AllocateGlobalMemory(8));
        ImageInfo image;
        image.Attach(bits, host, Header(4, 4, 8), 16);
        image.SetPalette(palette, 2);
        image.Free(); // the leak checker sees whether both blocks went back
        EXPECT_TRUE(image.IsEmpty());
        // Starting at -1 shows that GetPalette writes the count even when there is no palette.
        int count = -1;
        EXPECT_EQ(image.GetPalette(&count), nullptr);
        EXPECT_EQ(count, 0);
    }
    ImageInfo zero;
    std::uint8_t b[1] = {};
    EXPECT_EQ(zero.Attach(b, false, Header(1, 0, 8), 4), 0) << "no rows: stride 0";
    EXPECT_EQ(zero.Attach(b, false, Header(1, 1, 8), 0), 0);
}

} // namespace
