// The seal figure model and its removal from a page through the document record.
#include "AcrobatDocumentInfo.h"
#include "HostCalls.h"
#include "HostedDocument.h"
#include "LocalAuthority.h"
#include "PDFStampFigure.h"
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// Exercises PDFStampFigure first by itself and then inside a document record. Host functions whose
// calls matter are replaced by small tables whose entries bump global counters, so a test sets a
// counter to zero, makes its calls and compares. The first test covers the stacking of part
// images, the release of the page element and the crop box check. The second opens a PDF that
// really carries a stamp, gives the record a figure, and compares the length of the page's /Annots
// before and after the removal.
int gReleased = 0;
void ReleaseElement(void*) { ++gReleased; }
int gClearPlacing = 0;
void ClearPlacing() { ++gClearPlacing; }

// The page-content interface's release and the Stamper's placement reset, counted.
void InstallCountingTables() {
    // The table refers to this array by pointer, so both are static and stay valid after the
    // function returns. Entries other than 52, the last of the 53, are null, so code under test
    // that called one of them would crash.
    static void* edit[53] = {};
    static const host::Table editTable{"PDFEditRead", 1, 53, edit};
    edit[52] = reinterpret_cast<void*>(&ReleaseElement);
    host::InstallTable(&editTable);
    static void* stamper[6] = {};
    static const host::Table stamperTable{"LVStamperHFT", 1, 6, stamper};
    stamper[4] = reinterpret_cast<void*>(&ClearPlacing);
    host::InstallTable(&stamperTable);
}

// Makes an image that has a header but no bitmap, enough for code that only asks for its size. The
// sign of the height is kept: a negative biHeight means a top-down bitmap in Windows.
ImageInfo ImageOfHeight(int height) {
    ImageInfo image;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 10;
    header.biHeight = height;
    image.Attach(nullptr, false, header, 0);
    return image;
}

// Turns whole points into the host's fixed-point numbers, so F(612) is 612 * kFixedOne.
constexpr host::Fixed F(int v) { return v * host::kFixedOne; }

TEST(SealFigure, PartsStackDownwardsAndTheElementIsReleasedOnce) {
    lvtest::TempDir dir;
    const std::string path = dir.File("doc.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, lvtest::MakeBasePdf(1)));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    InstallCountingTables();
    PDFStampFigure figure;
    EXPECT_EQ(figure.GetPageNumber(), -1);
    EXPECT_EQ(figure.GetAnnotationIndex(), -1);
    // The second height is negative on purpose: stacking has to use its absolute value.
    ImageInfo top = ImageOfHeight(40), middle = ImageOfHeight(-25);
    figure.SetImage(0, top);
    figure.SetImage(1, middle);
    // SetImage takes the image over and leaves the caller's object empty.
    EXPECT_TRUE(top.IsEmpty());
    LVPoint at;
    // The offset of part 2 is the sum of the heights above it: 40 for part 0 plus 25 for part 1
    // gives 65. Adding the signed heights would give 15.
    figure.GetPartOffset(2, at);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 65);
    int element = 0;
    gReleased = 0;
    // Any address will do as the element, since the counting release ignores its argument. The
    // second release must find nothing left to release.
    figure.SetImageElement(&element);
    figure.ReleaseImageElement();
    figure.ReleaseImageElement();
    EXPECT_EQ(gReleased, 1);

    host::PDPage page = host::Call<host::pdmodel::kDocAcquirePage>(hosted.Doc(), 0);
    // The rectangle is given as left, top, right, bottom. One that matches the crop box exactly
    // counts as inside; each of the four that follow moves a single edge out by one point and must
    // fail.
    EXPECT_TRUE(PDFStampFigure::IsInsidePageCropBox(page, host::FixedRect{F(0), F(792), F(612), F(0)}));
    EXPECT_FALSE(PDFStampFigure::IsInsidePageCropBox(page, host::FixedRect{F(-1), F(792), F(612), F(0)}));
    EXPECT_FALSE(PDFStampFigure::IsInsidePageCropBox(page, host::FixedRect{F(0), F(793), F(612), F(0)}));
    EXPECT_FALSE(PDFStampFigure::IsInsidePageCropBox(page, host::FixedRect{F(0), F(792), F(613), F(0)}));
    EXPECT_FALSE(PDFStampFigure::IsInsidePageCropBox(page, host::FixedRect{F(0), F(792), F(612), F(-1)}));
    host::Call<host::pdmodel::kPageRelease>(page);
}

TEST(SealFigure, RemovingTheLastFigureTakesItsAnnotationOffAndResetsThePlacement) {
    lvtest::TempDir dir;
    lvtest::StampedPdfMaker maker(lvtest::SharedLocalAuthority().responder);
    lvtest::MadeStamp made = maker.AddStamp({});
    const std::string path = dir.File("doc.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    lvtest::HostedDocument hosted(path);
    ASSERT_TRUE(hosted.Opened());
    InstallCountingTables();
    AcrobatDocumentInfo* record = hosted.Record();
    host::PDPage page = host::Call<host::pdmodel::kDocAcquirePage>(hosted.Doc(), 0);
    host::CosObj pageCos = host::Call<host::pdmodel::kPageGetCos>(page);
    // The array is looked up again at each call, so the count shows the page as it is after a
    // removal.
    auto annots = [&] { return lvhost::ArrayLength(lvhost::DictGet(pageCos, "Annots")); };
    const int before = annots();
    ASSERT_GE(before, 1);

    // A figure whose place is not set is left alone.
    auto* unplaced = new PDFStampFigure;
    // The test does not delete the figure; from here on it is reached through the record.
    record->SetStampFigure(unplaced);
    record->RemoveStampFigure(page);
    EXPECT_EQ(record->GetStampFigure(), unplaced);
    EXPECT_TRUE(record->AnyDocumentHasStampFigure());

    // The same figure is now tied to the stamp's widget, found by its object number, so the next
    // removal has an annotation to take off.
    unplaced->SetAnnotation(lvhost::AnnotFromCos(lvhost::ObjByNum(lvhost::DocCosDoc(hosted.Doc()), made.widget, 0)), 0,
                            0);
    // Reset here so that only the second removal is counted, not anything called while the
    // document was opened or the unplaced figure was tried.
    gClearPlacing = 0;
    record->RemoveStampFigure(page);
    EXPECT_EQ(record->GetStampFigure(), nullptr);
    EXPECT_FALSE(record->AnyDocumentHasStampFigure());
    EXPECT_EQ(annots(), before - 1);
    EXPECT_EQ(gClearPlacing, 1);
    EXPECT_FALSE(record->IsBusy());
    host::Call<host::pdmodel::kPageRelease>(page);
}

} // namespace
