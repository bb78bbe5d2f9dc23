// Drawing over Cairo as the seal figure uses it: pixels read back as DIBs in Windows' row
// order, text in "Courier New" with the font's own advances, block transfers, and handles
// that are refused once released.
#include "Win32Gdi.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The sign of `height` chooses the row order, and `biSizeImage` stays 0 until GetDIBits fills it
// in.
BITMAPINFO Info(LONG width, LONG height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// A memory context with a white bitmap of the size selected into it.
struct Canvas {
    // Members are initialised in the order they are declared, so the screen context exists before
    // the memory context and the bitmap that are made from it.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap;
    // The bitmap the context began with, kept so that it can be put back.
    HGDIOBJ old;
    // The bitmap is made to match the screen and not `dc`, as a new memory context holds a
    // monochrome bitmap and would give another one.
    Canvas(int w, int h) : bitmap(CreateCompatibleBitmap(screen, w, h)) {
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        // A new bitmap has no promised content. The tests count on white wherever they did not
        // draw.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas() {
        // The bitmap must be out of the context before it is deleted. The screen context was
        // borrowed with GetDC, so it is released and not deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }
};

// `rowOfTopPixel` is the row in memory that holds the top line of the picture: row 1 of two when
// the rows run bottom-up, row 0 when they run top-down.
struct RowOrder {
    const char* name;
    LONG height; // positive: bottom-up
    int rowOfTopPixel;
};
class DibRowOrderTest : public ::testing::TestWithParam<RowOrder> {};

TEST_P(DibRowOrderTest, APixelReadsBackInTheRowTheOrderGives) {
    Canvas c(3, 2);
    // Stored in a DIB as the bytes 10, 20, 30: blue 10, green 20, red 30.
    HBRUSH brush = CreateSolidBrush(RGB(30, 20, 10));
    // The right and bottom edges are not part of a rectangle, so this covers the pixel at 0, 0
    // alone.
    RECT px{0, 0, 1, 1};
    ASSERT_EQ(FillRect(c.dc, &px, brush), 1);
    DeleteObject(brush);

    BITMAPINFO bi = Info(3, GetParam().height);
    // The 0xEE filling makes a byte that was never written stand out, also in the padding.
    std::vector<unsigned char> bits(2 * 12, 0xEE); // rows of 9 bytes padded to 12
    ASSERT_EQ(GetDIBits(c.screen, c.bitmap, 0, 2, bits.data(), &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bi.bmiHeader.biSizeImage, 24u);
    const unsigned char* row = bits.data() + 12 * GetParam().rowOfTopPixel;
    EXPECT_EQ((std::vector<unsigned char>{row[0], row[1], row[2]}), (std::vector<unsigned char>{10, 20, 30}));
    // With two rows, 1 minus the index gives the other one, which was left white.
    const unsigned char* other = bits.data() + 12 * (1 - GetParam().rowOfTopPixel);
    EXPECT_EQ(other[0], 255);
    EXPECT_EQ(row[9], 0) << "padding bytes are zero";

    // And back in through SetDIBits into a new bitmap.
    HBITMAP copy = CreateBitmapFromDIB(&bi, bits.data());
    ASSERT_NE(copy, nullptr);
    HDC dc = CreateCompatibleDC(c.screen);
    HGDIOBJ old = SelectObject(dc, copy);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(30, 20, 10));
    // The white second line shows that the rows were not turned over on the way back in.
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 255, 255));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(copy);
}
INSTANTIATE_TEST_SUITE_P(Gdi, DibRowOrderTest,
                         ::testing::Values(RowOrder{"BottomUp", 2, 1}, RowOrder{"TopDown", -2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Gdi, CourierNewTextAdvancesAsTheFontGivesAndIsDrawn) {
    Canvas c(300, 40);
    // A negative height asks for the size of the em and not of the whole cell, which is what makes
    // 0.6 times 20 come to 12.
    HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 1, 2, 1, 0, 0, "Courier New");
    HGDIOBJ oldFont = SelectObject(c.dc, font);
    SIZE one{}, ten{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "#", 1, &one));
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "2026/12/17", 10, &ten));
    // A monospaced face of 0.6 em: 12 pixels a character at 20 pixels.
    EXPECT_EQ(one.cx, 12);
    EXPECT_EQ(ten.cx, 120);
    EXPECT_GE(one.cy, 20);

    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 300, 40};
    // The length -1 means text up to its NUL. Its 23 characters take 276 of the 300 pixels, so
    // centring leaves 12 free on either side.
    EXPECT_GT(DrawTextA(c.dc, "2026/12/17 12:00:00 UTC", -1, &r, DT_CENTER | DT_SINGLELINE | DT_VCENTER), 0);
    // The low byte of a colour is red, enough to tell dark ink from the white ground.
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
            if ((GetPixel(c.dc, x, y) & 0xff) < 128) ++dark;
    EXPECT_GT(dark, 100) << "the text left ink on the bitmap";
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 255, 255)) << "centred text leaves the corner alone";
    SelectObject(c.dc, oldFont);
    DeleteObject(font);
}

TEST(Gdi, StretchBltScalesAndReleasedHandlesAreRefused) {
    Canvas from(2, 2), to(4, 4);
    SetPixel(from.dc, 1, 1, RGB(0, 0, 255));
    // Each source pixel becomes a block of 2 by 2: pixel 1, 1 fills columns and rows 2 to 3, while
    // 1, 1 in the target still comes from the white pixel 0, 0.
    ASSERT_TRUE(StretchBlt(to.dc, 0, 0, 4, 4, from.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(to.dc, 3, 3), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(to.dc, 2, 2), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(to.dc, 1, 1), RGB(255, 255, 255));
    ASSERT_TRUE(BitBlt(to.dc, 0, 0, 1, 1, from.dc, 1, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(to.dc, 0, 0), RGB(0, 0, 255));

    HBRUSH brush = CreateSolidBrush(0);
    EXPECT_TRUE(DeleteObject(brush));
    // A released handle must be recognised as such, here and in the FillRect below, instead of
    // reaching the freed object.
    EXPECT_FALSE(DeleteObject(brush));
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(to.dc, &r, brush), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects stay";
}

TEST(Gdi, ABitmapIsWrittenAsPng) {
    lvtest::TempDir dir;
    Canvas c(5, 5);
    std::string png = dir.File("b.png");
    ASSERT_TRUE(lvwin32::WriteBitmapPng(c.bitmap, png.c_str()));
    // A PNG file begins with the byte 0x89, and the letters follow it.
    EXPECT_EQ(lvtest::ReadFileText(png).substr(1, 3), "PNG");
}

} // namespace
