// The seal face's pieces: the DIB to RGB conversion the host's image element needs, the fixed-
// point matrix, the device size of the temporary seal, the choice of the seal bitmap and where
// the face text goes.
#include "Acrohost.h"
#include "HostCalls.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "PDFImageTools.h"
#include "SealBitmaps.h"
#include "SealFaceFigure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A bottom-up 24-bit DIB of width x height whose stored pixel (x, row) is (blue, green, red) =
// (10 + x, 20 + row, 30 + x + row); fill bytes are 0xEE so a copied fill byte shows.
ImageInfo MakeDib(int width, int height) {
    // A DIB row takes whole 4-byte units, so the row's bits are rounded up to a multiple of 32.
    // For width 5, 120 bits become 151 / 32 = 4 units, or 16 bytes: 15 of pixels and one of fill.
    const unsigned stride = ((static_cast<unsigned>(width) * 24u + 31u) / 32u) * 4u;
    const unsigned size = stride * static_cast<unsigned>(height);
    // The buffer comes from ImageInfo's own allocator because the tests release the returned image
    // with Free.
    auto* bits = static_cast<std::uint8_t*>(ImageInfo::AllocateHostMemory(size));
    std::memset(bits, 0xEE, size);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bits + row * stride + 3 * x;
            p[0] = static_cast<std::uint8_t>(10 + x);
            p[1] = static_cast<std::uint8_t>(20 + row);
            p[2] = static_cast<std::uint8_t>(30 + x + row);
        }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A positive height marks the rows as bottom-up, so stored row 0 is the lowest line of the
    // picture.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    ImageInfo image;
    image.Attach(bits, true, header, size);
    return image;
}

struct WidthCase {
    const char* name;
    int width;
};
// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class DibToRgbTest : public ::testing::TestWithParam<WidthCase> {};

// Every padding a 24-bit row can have (0 to 3 fill bytes).
TEST_P(DibToRgbTest, RowsComeTopFirstWithoutFillBytesAndRedFirst) {
    // Three rows let the test tell a reversed order from an unchanged one, and the row number in
    // green and red shows which stored row a pixel came from.
    const int width = GetParam().width, height = 3;
    ImageInfo dib = MakeDib(width, height);
    ImageInfo rgb;
    PDFImageTools::ConvertDIBToRGB(dib, rgb);
    ASSERT_FALSE(rgb.IsEmpty());
    // The result is tightly packed: for width 5 it holds 45 bytes, while the DIB takes 48 with its
    // fill bytes.
    EXPECT_EQ(rgb.GetImageSize(), static_cast<unsigned>(width * height * 3));
    EXPECT_EQ(rgb.GetHeader().biWidth, width);
    EXPECT_EQ(rgb.GetHeader().biHeight, height);
    const std::uint8_t* out = rgb.GetBits();
    for (int y = 0; y < height; ++y) {
        const int storedRow = height - 1 - y; // the last stored row is the picture's top
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = out + (y * width + x) * 3;
            // For width 5, the pixel at x 4, y 0 comes from stored row 2, so red is 36, green 22
            // and blue 14.
            EXPECT_EQ(p[0], 30 + x + storedRow) << "red of " << x << "," << y;
            EXPECT_EQ(p[1], 20 + storedRow) << "green of " << x << "," << y;
            EXPECT_EQ(p[2], 10 + x) << "blue of " << x << "," << y;
        }
    }
    rgb.Free();
    dib.Free();
}

// Widths 1 to 5 leave 1, 2, 3, 0 and 1 fill bytes per row, so a conversion that ignored the
// padding could pass at width 4 but not at the others.
INSTANTIATE_TEST_SUITE_P(Widths, DibToRgbTest,
                         ::testing::Values(WidthCase{"Width1", 1}, WidthCase{"Width2", 2}, WidthCase{"Width3", 3},
                                           WidthCase{"Width4", 4}, WidthCase{"Width5", 5}),
                         [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

// Pins the channel order with literal numbers. One row is enough, since turning the picture over
// then changes nothing and the swap of blue and red stands alone.
TEST(DibToRgb, AStoredPixelTenTwentyThirtyBecomesThirtyTwentyTen) {
    ImageInfo dib = MakeDib(5, 1);
    dib.GetBits()[0] = 10, dib.GetBits()[1] = 20, dib.GetBits()[2] = 30;
    ImageInfo rgb;
    PDFImageTools::ConvertDIBToRGB(dib, rgb);
    EXPECT_EQ(std::vector<int>(rgb.GetBits(), rgb.GetBits() + 3), (std::vector<int>{30, 20, 10}));
    rgb.Free();
    dib.Free();
}

TEST(DibToRgb, AnImageShorterThanItsRowsIsRefusedNotOverread) {
    // Four rows of 16 bytes make 64, and the image below claims 63 for the same header. One
    // missing byte is the smallest shortfall the converter has to notice.
    ImageInfo dib = MakeDib(5, 4);
    ImageInfo cut;
    // This image borrows the buffer of dib instead of copying it, so both describe the same
    // memory.
    cut.Attach(dib.GetBits(), true, dib.GetHeader(), dib.GetImageSize() - 1);
    ImageInfo rgb;
    try {
        PDFImageTools::ConvertDIBToRGB(cut, rgb);
        // ADD_FAILURE records the failure without leaving the test, so the cleanup at the end
        // still runs.
        ADD_FAILURE() << "a short image was converted";
    } catch (const LVException& e) {
        EXPECT_EQ(e.GetCode(), -2);
    }
    // A refusal must leave the output empty, which is also why there is no converted image to free
    // here.
    EXPECT_TRUE(rgb.IsEmpty());
    // The borrowed buffer is dropped with Clear and released once, through dib. Calling Free on
    // both would release the same memory twice.
    cut.Clear();
    dib.Free();
}

// ---- fixed point ----

struct FixedCase {
    const char* name;
    long long pixels;
    // The expected bit pattern is kept unsigned so that negative results and the two limits can be
    // written and compared as plain 32-bit words.
    std::uint32_t fixed;
};
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }
class FixedSaturationTest : public ::testing::TestWithParam<FixedCase> {};

// The input is wider than 32 bits and the result is signed 16.16: the pixel count sits in the
// upper half, so 100 becomes 6553600. Counts that do not fit must stop at the nearest limit
// instead of wrapping round.
TEST_P(FixedSaturationTest, WholePixelsBecomeSixteenSixteenWithinTheRange) {
    EXPECT_EQ(static_cast<std::uint32_t>(IntToFixedSaturated(GetParam().pixels)), GetParam().fixed);
}

// 32767 is the largest whole number that fits and gives 0x7FFF0000. Shifting 32768 the same way
// would set the sign bit and turn a wide image into a negative scale, so it becomes 0x7FFFFFFF;
// -40000 ends at 0x80000000.
INSTANTIATE_TEST_SUITE_P(Values, FixedSaturationTest,
                         ::testing::Values(FixedCase{"Zero", 0, 0}, FixedCase{"Hundred", 100, 100u << 16},
                                           FixedCase{"Largest", 32767, 32767u << 16},
                                           FixedCase{"Smallest", -32767, static_cast<std::uint32_t>(-32767 * 65536)},
                                           FixedCase{"Width40000", 40000, 0x7FFFFFFFu},
                                           FixedCase{"JustAbove", 32768, 0x7FFFFFFFu},
                                           FixedCase{"FarBelow", -40000, 0x80000000u}),
                         [](const ::testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

// ---- the image element, made by the host ----

TEST(ImageElement, TheHostImageHoldsTheTopRowFirstInRgbAndTheMatrixIsThePixelSize) {
    // The host's tables have to be in place first, because the lookups through TableSlot below
    // depend on them.
    acrohost::InstallHostTables();
    ImageInfo dib = MakeDib(5, 2);
    void* element = PDFImageTools::CreateImageElement(nullptr, dib);
    ASSERT_NE(element, nullptr);
    host::FixedMatrix m{};
    // The scale is read back through the host's own function, so the test sees what the host
    // holds: 5 pixels across is 327680 and 2 down is 131072.
    host::TableSlot<void (*)(void*, host::FixedMatrix*)>("PDFEditRead", host::editread::kElementMatrix)(element, &m);
    EXPECT_EQ(m.a, 5 << 16);
    EXPECT_EQ(m.d, 2 << 16);
    host::CosObj image = host::TableSlot<host::CosObj (*)(void*)>("PDFEditRead", host::editread::kElementCos)(element);
    const std::string data = lvhost::StreamDecodedData(image);
    // Five by two pixels of three bytes make 30, against 32 in the padded DIB. The check is fatal
    // because the lines below index into the data.
    ASSERT_EQ(data.size(), 30u);
    // Top-left pixel: stored row 1, x 0 -> (31, 21, 10) in red, green, blue.
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 31);
    EXPECT_EQ(static_cast<unsigned char>(data[1]), 21);
    EXPECT_EQ(static_cast<unsigned char>(data[2]), 10);
    // The element goes back through the host's release function, while the DIB stays with the test
    // and is freed separately.
    host::TableSlot<void (*)(void*)>("PDFEditRead", host::editread::kRelease)(element);
    dib.Free();
}

// ---- the seal's size and picture ----

struct ExtentCase {
    const char* name;
    // When set, the expected sizes no longer follow pixelsPerInch but depend on the major version.
    bool system;
    int major;
    int pixelsPerInch;
    int width, height;
    int expectWidth, expectHeight;
};
void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }
class DeviceExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(DeviceExtentTest, TheFactorComesFromTheHostPreferencesAndOneIsAdded) {
    const ExtentCase& c = GetParam();
    int w = 0, h = 0;
    PDFStampFigureCreatorV2::DeviceExtent(c.width, c.height, c.system, c.major, c.pixelsPerInch, w, h);
    EXPECT_EQ(w, c.expectWidth);
    EXPECT_EQ(h, c.expectHeight);
}

// With its own resolution the factor is pixelsPerInch / 144: at 72, a width of 241 gives 120.5,
// cut to 120, plus one is 121. The system cases also pass 144, yet expect a factor of one half on
// major 5 and two thirds on major 20, where 241 gives 160 plus one. Odd sizes are used to show
// that the fraction is dropped before the one is added.
INSTANTIATE_TEST_SUITE_P(Preferences, DeviceExtentTest,
                         ::testing::Values(ExtentCase{"Own144PixelsPerInch", false, 20, 144, 240, 90, 241, 91},
                                           ExtentCase{"Own72PixelsPerInch", false, 20, 72, 241, 91, 121, 46},
                                           ExtentCase{"SystemOnMajor5", true, 5, 144, 240, 91, 121, 46},
                                           ExtentCase{"SystemOnLaterHosts", true, 20, 144, 241, 91, 161, 61}),
                         [](const ::testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

struct SlotCase {
    const char* name;
    int faceType;
    bool transparent, semi;
    const char* bitmap;
};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }
class SealSlotTest : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SealSlotTest, TheSemiTransparentPictureNeedsBothSettings) {
    const SlotCase& c = GetParam();
    // The slot is compared by its resource name, so the expectations do not depend on how the
    // slots are numbered.
    EXPECT_STREQ(BitmapManager::SlotName(PDFStampFigureCreatorV2::SealSlot(c.faceType, c.transparent, c.semi)),
                 c.bitmap);
}

// Face type 0 maps to the TYPE3 pictures and 1 to TYPE2. Either flag alone falls back to the
// opaque picture.
INSTANTIATE_TEST_SUITE_P(Settings, SealSlotTest,
                         ::testing::Values(SlotCase{"Face0Both", 0, true, true, "TYPE3_SEMI_TRANSPARENT_BMP"},
                                           SlotCase{"Face0TransparentOnly", 0, true, false, "TYPE3_OPAQUE_BMP"},
                                           SlotCase{"Face0SemiOnly", 0, false, true, "TYPE3_OPAQUE_BMP"},
                                           SlotCase{"Face1Both", 1, true, true, "TYPE2_SEMI_TRANSPARENT_BMP"},
                                           SlotCase{"Face1Neither", 1, false, false, "TYPE2_OPAQUE_BMP"}),
                         [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

// ---- the seal bitmaps of the image library ----

class SealBitmapsTest : public ::testing::Test {
protected:
    // The library is loaded once for the suite. A failed load is not reported here, so each test
    // asserts the handle before using it.
    static void SetUpTestSuite() { library_ = LoadLibraryA(SEAL_IMAGES); }
    static void TearDownTestSuite() {
        // LoadAll fills slots that outlive the test calling it, so they are emptied here, before
        // the library is unloaded.
        BitmapManager::FreeAll();
        if (library_ != nullptr) FreeLibrary(library_);
        library_ = nullptr;
    }
    static HMODULE library_;
};
HMODULE SealBitmapsTest::library_ = nullptr;

TEST_F(SealBitmapsTest, EveryNamedSealIsLoadedAsABottomUp24BitDibWithPaddedRows) {
    ASSERT_NE(library_, nullptr);
    for (int slot = 0; slot < BitmapManager::kSlotCount; ++slot) {
        ImageInfo image;
        ASSERT_TRUE(BitmapTools::LoadNamedBitmap(library_, BitmapManager::SlotName(slot), image))
            << BitmapManager::SlotName(slot);
        const BITMAPINFOHEADER& h = image.GetHeader();
        EXPECT_EQ(h.biBitCount, 24);
        EXPECT_GT(h.biWidth, 0);
        EXPECT_GT(h.biHeight, 0);
        // The same row rounding as in MakeDib, counted in bytes: a width of 5 gives (15 + 3) / 4 *
        // 4 = 16 per row.
        EXPECT_EQ(image.GetImageSize(), ((static_cast<unsigned>(h.biWidth) * 3 + 3) / 4) * 4 * h.biHeight);
        image.Free();
    }
}

TEST_F(SealBitmapsTest, AMissingNameLeavesTheImageAsItWas) {
    ASSERT_NE(library_, nullptr);
    // One image serves both failed loads, so a partial result left by the first would show as
    // well.
    ImageInfo image;
    EXPECT_FALSE(BitmapTools::LoadNamedBitmap(library_, "NO_SUCH_BMP", image));
    EXPECT_TRUE(image.IsEmpty());
    // A picture resource that is not a bitmap is refused too.
    EXPECT_FALSE(BitmapTools::LoadNamedBitmap(library_, "TYPE3_OPAQUE_PDF", image));
    EXPECT_TRUE(image.IsEmpty());
}

TEST_F(SealBitmapsTest, TheManagerLendsItsSlotsWithoutGivingThemAway) {
    ASSERT_NE(library_, nullptr);
    BitmapManager::LoadAll();
    ImageInfo first, second;
    BitmapManager::Get(BitmapManager::kType3Opaque, first);
    BitmapManager::Get(BitmapManager::kType3Opaque, second);
    ASSERT_FALSE(first.IsEmpty());
    // Equal pointers show that Get hands out the slot's own buffer, so a caller must not free what
    // it received.
    EXPECT_EQ(first.GetBits(), second.GetBits());
    ImageInfo outside;
    // An index without a slot is not an error: the image stays empty, and callers have to test for
    // that.
    BitmapManager::Get(5, outside);
    EXPECT_TRUE(outside.IsEmpty());
    // A figure keeps a copy of its own: it may free it while the slot lives on.
    ImageInfo copy;
    // The copy needs its own buffer with equal bytes; both are checked, since a shared pointer
    // would pass the comparison of contents alone.
    CopyImage(first, copy);
    ASSERT_FALSE(copy.IsEmpty());
    EXPECT_NE(copy.GetBits(), first.GetBits());
    EXPECT_EQ(std::memcmp(copy.GetBits(), first.GetBits(), first.GetImageSize()), 0);
    copy.Free();
    // Borrowed images are cleared, not freed: the slots still own the memory until FreeAll runs at
    // the end of the suite.
    first.Clear();
    second.Clear();
}

// ---- the face text ----

struct TextCase {
    const char* name;
    int faceType;
    int offsetSeconds; // the manual zone: 0 "UTC", 32400 "+09:00"
    // The right edge has no column because it equals the width of 200 passed in for each case.
    int left, top, bottom, fontHeight;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
class FaceTextTest : public ::testing::TestWithParam<TextCase> {
protected:
    // The format tables are built once, before the first test asks for date and time texts.
    static void SetUpTestSuite() { LVTimeUtil::BuildFormatTables(); }
};

TEST_P(FaceTextTest, TheTextBoxFollowsTheFaceTypeAndTheZoneLength) {
    const TextCase& c = GetParam();
    SettingTimeFormat format;
    // With the short name switched off, the manual offset decides the zone text: 32400 seconds are
    // nine hours, hence "+09:00".
    format.SetSetTimeZoneByShortName(false);
    format.SetManualOffset(c.offsetSeconds);
    PDFStampFigureCreatorV2 creator;
    // The face type and the time format reach the creator here, so this has to come before
    // MakeFaceTexts.
    creator.SetOptions(true, c.faceType, false, false, false, format);
    std::string date, time, zone;
    PDFStampFigureCreatorV2::TextBox box;
    creator.MakeFaceTexts(date, time, zone, 200, 0, box);
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.right, 200);
    EXPECT_EQ(box.bottom, c.bottom);
    EXPECT_EQ(box.fontHeight, c.fontHeight);
    // Placeholders only: no digit of the real time is shown.
    EXPECT_EQ((date + time).find_first_of("0123456789"), std::string::npos) << date << " " << time;
    EXPECT_NE(zone.find(c.offsetSeconds == 0 ? "UTC" : "+09:00"), std::string::npos) << zone;
}

// On face type 1 the two zones share top, bottom and font height, and the left edge alone moves,
// from 4 for UTC to 9 for the longer "+09:00".
INSTANTIATE_TEST_SUITE_P(Faces, FaceTextTest,
                         ::testing::Values(TextCase{"Face0", 0, 0, 80, 10, 45, 20},
                                           TextCase{"Face1OddZoneUTC", 1, 0, 4, 60, 110, 18},
                                           TextCase{"Face1EvenZonePlusNine", 1, 32400, 9, 60, 110, 18}),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

} // namespace
