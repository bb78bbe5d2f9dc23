// The time stamp's signature field in a document the host program opened: its name, its widget
// and its entry in /AcroForm /Fields.
#include "AcrobatDocumentInfo.h"
#include "HostCalls.h"
#include "HostedDocument.h"
#include "PdfFixtureBuilder.h"
#include "StampField.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds a small PDF for each case, opens it through the hosted document and has CreateStampField
// add a signature field to its first page. Each FieldCase gives the /AcroForm entry and page
// rotation to start from, and the outcome, name and /Fields length to expect. The fixture turns
// the case into a file, and the one parameterized test then reads the result back from three
// places: the page's annotations, the widget dictionary and the catalogue's form.
struct FieldCase {
    const char* name;
    const char* acroForm; // the catalogue's /AcroForm entry ("" for none)
    int rotation;
    bool created;
    const char* fieldName; // the new field's /T
    int fieldCount;        // /Fields length afterwards
};
// gtest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class StampFieldTest : public ::testing::TestWithParam<FieldCase> {
protected:
    // A one-page document whose page holds one widget (5 0 R), with generated field names
    // _1 and _3 and a field "Other" as objects 6, 7 and 8 for /Fields to name.
    std::string Document(const FieldCase& c) {
        lvtest::PdfFixtureBuilder b("1.7");
        // An empty acroForm leaves the key out altogether, which is a different input from an
        // /AcroForm of the wrong type such as "[1 2]".
        b.AddObject(1, std::string("<< /Type /Catalog /Pages 2 0 R ") +
                           (*c.acroForm != '\0' ? std::string("/AcroForm ") + c.acroForm : "") + " >>");
        b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(c.rotation) +
                           " /Contents 4 0 R /Annots [5 0 R] >>");
        b.AddStream(4, "", "BT /F1 12 Tf 72 720 Td (Page) Tj ET");
        b.AddObject(5, "<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] /P 3 0 R >>");
        // Objects 6 to 8 are always written, but they count as taken names only when a case lists
        // them in /Fields.
        b.AddObject(6, "<< /FT /Sig /T (lumivane KAVELMOR3161_1) >>");
        b.AddObject(7, "<< /FT /Sig /T (lumivane KAVELMOR3161_3) >>");
        b.AddObject(8, "<< /FT /Tx /T (Other) >>");
        b.EndRevision({}, "/Root 1 0 R");
        const std::string path = dir_.File("doc.pdf");
        EXPECT_TRUE(b.WriteTo(path));
        return path;
    }
    lvtest::TempDir dir_;
};

TEST_P(StampFieldTest, TheFieldIsAWidgetFirstOnThePageAndTheLastEntryOfFields) {
    const FieldCase& c = GetParam();
    lvtest::HostedDocument hosted(Document(c));
    ASSERT_TRUE(hosted.Opened());
    host::PDDoc doc = hosted.Doc();
    host::PDPage page = lvhost::AcquirePage(doc, 0);
    host::CosObj widget{}, fields{};
    host::PDAnnot annot{};
    const bool created = CreateStampField(doc, page, host::FixedRect{0, 0, 0, 0}, &widget, &fields, &annot);
    host::CosObj annots = lvhost::DictGet(lvhost::PageCos(page), "Annots");
    ASSERT_EQ(created, c.created);
    // In the refused case the out parameters are not looked at, and the page acquired above has to
    // be released on this path as well.
    if (!created) {
        // Nothing added: the page keeps its one annotation.
        EXPECT_EQ(lvhost::ArrayLength(annots), 1);
        lvhost::ReleasePage(page);
        return;
    }
    // Index 0 with a length of 2 means the new widget went in front of the existing annotation
    // rather than replacing it.
    EXPECT_EQ(lvhost::PageAnnotIndex(page, annot), 0);
    EXPECT_EQ(lvhost::ArrayLength(annots), 2);
    lvhost::ReleasePage(page);
    EXPECT_EQ(lvhost::NameValue(lvhost::DictGet(widget, "Subtype")), "Widget");
    EXPECT_EQ(lvhost::NameValue(lvhost::DictGet(widget, "FT")), "Sig");
    // 4 is the Print flag of an annotation, so the field appears on paper too.
    EXPECT_EQ(lvhost::IntegerValue(lvhost::DictGet(widget, "F")), 4);
    EXPECT_EQ(lvhost::StringValue(lvhost::DictGet(widget, "T")), c.fieldName);
    EXPECT_STREQ(hosted.Record()->GetNewFieldName(), c.fieldName);
    EXPECT_EQ(lvhost::CosType(lvhost::DictGet(widget, "P")), host::kCosDict);
    host::CosObj mk = lvhost::DictGet(widget, "MK");
    // /MK is written only for a turned page, where its /R repeats the page's /Rotate.
    if (c.rotation == 0) {
        EXPECT_TRUE(lvhost::IsNull(mk));
    } else {
        EXPECT_EQ(lvhost::IntegerValue(lvhost::DictGet(mk, "R")), c.rotation);
    }
    host::CosObj inForm = lvhost::DictGet(lvhost::DictGet(lvhost::DocRoot(doc), "AcroForm"), "Fields");
    // This has to stop the test on a mismatch, because the next check indexes the array with
    // fieldCount - 1.
    ASSERT_EQ(lvhost::ArrayLength(inForm), c.fieldCount);
    EXPECT_TRUE(lvhost::CosEqual(lvhost::ArrayGet(inForm, c.fieldCount - 1), widget));
    EXPECT_TRUE(lvhost::CosEqual(inForm, fields));
}

// The new name takes the lowest free number: with _1 and _3 listed it is _2, and the three entries
// become four. A missing or wrongly typed /AcroForm still gives a field, while a /Fields that is a
// dictionary is refused.
INSTANTIATE_TEST_SUITE_P(
    Documents, StampFieldTest,
    ::testing::Values(FieldCase{"NoAcroForm", "", 0, true, "lumivane KAVELMOR3161_1", 1},
                      FieldCase{"AcroFormWithoutFields", "<< /SigFlags 3 >>", 0, true, "lumivane KAVELMOR3161_1", 1},
                      FieldCase{"AcroFormNotADictionary", "[1 2]", 0, true, "lumivane KAVELMOR3161_1", 1},
                      FieldCase{"NamesOneAndThreeTaken", "<< /Fields [6 0 R 8 0 R 7 0 R] >>", 0, true,
                                "lumivane KAVELMOR3161_2", 4},
                      FieldCase{"NameOneTaken", "<< /Fields [6 0 R] >>", 0, true, "lumivane KAVELMOR3161_2", 2},
                      FieldCase{"PageTurned90", "<< /Fields [] >>", 90, true, "lumivane KAVELMOR3161_1", 1},
                      FieldCase{"PageTurned270", "<< /Fields [8 0 R] >>", 270, true, "lumivane KAVELMOR3161_1", 2},
                      FieldCase{"FieldsADictionary", "<< /Fields << /A 1 >> >>", 0, false, "", 0}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

} // namespace
