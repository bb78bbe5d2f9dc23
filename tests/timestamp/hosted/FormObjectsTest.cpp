// Objects the system makes in the open document: the image form, its rotation matrix and the
// replacement of a seal's text layer.
#include "HostCalls.h"
#include "HostedDocument.h"
#include "LVException.h"
#include "LVPDFTools.h"
#include "QpdfFixtures.h"
#include "SealLayerUpdate.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The object the stub below hands out as the image. A test must set it before it asks for a form,
// since the stub does not look at its argument.
host::CosObj gImage;
host::CosObj ImageCos(void*) { return gImage; }

// Opens a fresh one-page document for each test and keeps its Cos document, in which the helpers
// and tests make their objects.
class FormObjects : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lvtest::WriteFileText(path_, lvtest::MakeBasePdf(1)));
        hosted_ = std::make_unique<lvtest::HostedDocument>(path_);
        ASSERT_TRUE(hosted_->Opened());
        doc_ = lvhost::DocCosDoc(hosted_->Doc());
    }
    // Wraps the bytes in a memory stream, makes a document stream from them with the given
    // attributes and closes the memory stream again. The memory stream reads the caller's string,
    // which therefore has to live until the close.
    host::CosObj Stream(const std::string& data, host::CosObj attributes) {
        host::Stream s = lvhost::OpenMemoryStream(data.data(), data.size());
        host::CosObj out = lvhost::NewStream(doc_, s, true, attributes, static_cast<std::int32_t>(data.size()));
        lvhost::CloseStream(s);
        return out;
    }
    static std::string Data(host::CosObj stream) { return lvhost::StreamDecodedData(stream); }
    lvtest::TempDir dir_;
    std::string path_ = dir_.File("doc.pdf");
    std::unique_ptr<lvtest::HostedDocument> hosted_;
    host::CosDoc doc_ = nullptr;
};

TEST_F(FormObjects, AnImageFormHasItsBoxItsDrawingAndARotationMatrix) {
    static void* edit[53] = {};
    static const host::Table table{"PDFEditRead", 1, 53, edit};
    // With this slot replaced, the form can be built around a plain stream and needs no real image
    // element. That is why the address of an int is enough for the element argument below.
    edit[33] = reinterpret_cast<void*>(&ImageCos);
    host::InstallTable(&table);
    gImage = Stream("pixels", lvhost::NewDict(doc_));
    // Width and height. The cm operator scales the unit square an image is drawn in, so 200 and
    // 100 must appear as its first and fourth numbers and as the upper right corner of the BBox.
    const int size[2] = {200, 100};
    int element = 0;
    host::CosObj form = LVPDFTools::CreateImageFormXObject(doc_, &element, size, 0);
    ASSERT_EQ(lvhost::CosType(form), host::kCosStream);
    EXPECT_EQ(Data(form), "q\n200 0 0 100 0 0 cm\n/Im0 Do\nQ\n");
    host::CosObj dict = lvhost::StreamDict(form);
    host::CosObj bbox = lvhost::DictGet(dict, "BBox");
    ASSERT_EQ(lvhost::ArrayLength(bbox), 4);
    EXPECT_EQ(lvhost::IntegerValue(lvhost::ArrayGet(bbox, 2)), 200);
    EXPECT_EQ(lvhost::IntegerValue(lvhost::ArrayGet(bbox, 3)), 100);
    EXPECT_EQ(lvhost::NameValue(lvhost::DictGet(dict, "Subtype")), "Form");
    // An unturned form carries no Matrix at all: looking up the absent key gives a null object.
    EXPECT_EQ(lvhost::CosType(lvhost::DictGet(dict, "Matrix")), host::kCosNull);

    host::CosObj turned = LVPDFTools::CreateImageFormXObject(doc_, &element, size, 90);
    host::CosObj matrix = lvhost::DictGet(lvhost::StreamDict(turned), "Matrix");
    ASSERT_EQ(lvhost::ArrayLength(matrix), 6);
    // The angle is worked out in float with this short value of pi, and the expected entries
    // follow from it.
    const float angle = 90.0f * 3.141592f / 180.0f;
    // Fixed numbers have 16 fraction bits. At 90 degrees the cosine is about 0.0000003, which
    // times 65536 rounds to 0, while the sine gives 65536, which is 1.0.
    const auto fixedOf = [](double v) { return static_cast<host::Fixed>(std::lround(v * 65536.0)); };
    EXPECT_EQ(host::Call<host::cos::kFixedValue>(lvhost::ArrayGet(matrix, 0)), fixedOf(std::cos(angle)));
    EXPECT_EQ(host::Call<host::cos::kFixedValue>(lvhost::ArrayGet(matrix, 1)), fixedOf(std::sin(angle)));
}

TEST_F(FormObjects, ASealLayerIsReplacedUnderN2WithTheLayersAttributes) {
    // widget /AP /N (stream) /Resources /XObject /FRM (stream) /Resources /XObject /n2 (stream)
    host::CosObj n2Attributes = lvhost::NewDict(doc_);
    // This entry marks the old layer's attributes. Finding it on the new stream further down
    // proves that they were carried over.
    lvhost::DictPut(n2Attributes, "Subtype", lvhost::NewName(doc_, "Form"));
    host::CosObj oldLayer = Stream("old", n2Attributes);
    host::CosObj holder = lvhost::NewDict(doc_);
    lvhost::DictPut(holder, "n2", oldLayer);
    // The tree is built from the innermost layer outwards, because each stream is created with an
    // attribute dictionary that already holds its resources.
    host::CosObj frmResources = lvhost::NewDict(doc_);
    lvhost::DictPut(frmResources, "XObject", holder);
    host::CosObj frmAttributes = lvhost::NewDict(doc_);
    lvhost::DictPut(frmAttributes, "Resources", frmResources);
    host::CosObj frm = Stream("frm", frmAttributes);
    host::CosObj nX = lvhost::NewDict(doc_);
    lvhost::DictPut(nX, "FRM", frm);
    host::CosObj nResources = lvhost::NewDict(doc_);
    lvhost::DictPut(nResources, "XObject", nX);
    host::CosObj nAttributes = lvhost::NewDict(doc_);
    lvhost::DictPut(nAttributes, "Resources", nResources);
    host::CosObj n = Stream("n", nAttributes);
    host::CosObj ap = lvhost::NewDict(doc_);
    lvhost::DictPut(ap, "N", n);
    host::CosObj widget = lvhost::NewDict(doc_, true);
    lvhost::DictPut(widget, "AP", ap);

    const std::string text = "4142>";
    // The text goes in as a pointer and a length, here 5 bytes, so no terminating zero is counted.
    SealLayerUpdate update(widget, oldLayer, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    SealLayerUpdate copy = update;
    EXPECT_EQ(copy.GetBytes(), update.GetBytes());
    host::CosObj fresh = update.WriteLayerStream(doc_);
    ASSERT_EQ(lvhost::CosType(fresh), host::kCosStream);
    // The holder is the same dictionary the update reaches by walking down from the widget, so a
    // look at its n2 entry shows whether the replacement landed in the document.
    EXPECT_TRUE(lvhost::CosEqual(lvhost::DictGet(holder, "n2"), fresh));
    EXPECT_FALSE(lvhost::CosEqual(fresh, oldLayer));
    EXPECT_EQ(lvhost::NameValue(lvhost::DictGet(lvhost::StreamDict(fresh), "Subtype")), "Form");
    EXPECT_EQ(Data(fresh), text);
    EXPECT_TRUE(update.SetLayerObject()); // the old layer back in its place
    EXPECT_TRUE(lvhost::CosEqual(lvhost::DictGet(holder, "n2"), oldLayer));

    // An update without bytes can be constructed; it is the writing of the layer that throws.
    SealLayerUpdate empty(widget, oldLayer, nullptr, 0);
    EXPECT_THROW(empty.WriteLayerStream(doc_), LVException);
}

} // namespace
