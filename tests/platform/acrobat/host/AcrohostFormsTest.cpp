// The form-layout service and the page-content editing tables, driven the way a seal's text
// layer is built: lay the text out, read the laid-out form's elements, move and clip them, and
// write them back as one form whose resources outside readers accept.
#include "Acrohost.h"
#include "HostAbi.h"
#include "HostSlots.h"
#include "HostState.h"

#include "QpdfFixtures.h"
#include "TempDir.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

namespace {

using namespace host;

template <typename Fn>
Fn Slot(const char* table, std::uint32_t selector, std::uint32_t version = 1) {
    const Table* t = FindTable(table, version);
    if (t == nullptr || selector >= t->slotCount || t->slots[selector] == nullptr) throw HostRaise{kErrGeneral};
    return reinterpret_cast<Fn>(t->slots[selector]);
}
template <typename Fn>
Fn FormsSlot(std::uint32_t selector) {
    return Slot<Fn>("Forms", selector, kFormsVersion);
}

// Opens a fresh one-page PDF in a session for each test. doc_ and cd_ are two handles on that same
// open document, and both stay null until the open has succeeded.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The script and transcript are not owned by the fixture, so whatever an earlier test left
        // in them is dropped before the session starts.
        lvui::ClearScript();
        lvui::ClearTranscript();
        session_ = std::make_unique<acrohost::Session>();
        base_ = dir_.File("base.pdf");
        ASSERT_TRUE(lvtest::WriteFileText(base_, lvtest::MakeBasePdf(1)));
        ASSERT_TRUE(session_->Run("open " + base_));
        doc_ = host::Call<view::kDocGetPDDoc>(session_->Active());
        cd_ = host::Call<pdmodel::kDocGetCosDoc>(doc_);
    }
    void TearDown() override {
        // Preferences belong to the Host singleton and outlive the test. Without this, the "0" set
        // by the WithoutFont case would still hold for the layouts of later tests.
        acrohost::Host::Get().preferences.erase("Forms/LayoutFont");
        session_->Finish();
    }
    QPDFObjectHandle H(CosObj o) { return acrohost::HandleOf(o); }
    // The seal text laid out in a 205 x 26 rectangle.
    CosObj Layout(const char* text) {
        // The rectangle is given as left, top, right, bottom in fixed point, so 26 comes before
        // 205 here although the form's /BBox reads [ 0 0 205 26 ].
        FixedRect rect{0, 26 * kFixedOne, 205 * kFixedOne, 0};
        FormLayout l = host::Call<forms::kNewLayout>(&rect, 0, cd_);
        unsigned char attrs[kTextAttrSize], border[kBorderRecordSize];
        FormField field = host::Call<forms::kFieldOfCos>(host::Call<cos::kDocGetRoot>(cd_));
        // The text attributes are read from a field made of the document's root and must be filled
        // in before kLayoutText, which takes them as input.
        host::Call<forms::kTextAttributes>(field, attrs);
        host::Call<forms::kLayoutText>(l, 0, 0, border, attrs, text, 1.0, 144.0);
        // The stream is taken while the layout still exists. Callers go on using it after the
        // release, so it has to be an object of the document and not part of the layout.
        CosObj s = host::Call<forms::kLayoutStream>(l);
        host::Call<forms::kReleaseLayout>(l);
        return s;
    }
    // Gives an empty string when qpdf accepts the saved file and qpdf's own output otherwise, so
    // comparing the result with "" prints the complaint on failure.
    std::string SaveAndCheck() {
        std::string out = dir_.File("out.pdf"), text;
        EXPECT_TRUE(session_->Run("save " + out));
        int rc = lvtest::RunQpdf({"--check", out}, &text);
        return rc == 0 ? std::string() : text;
    }

    lvtest::TempDir dir_;
    std::string base_;
    std::unique_ptr<acrohost::Session> session_;
    PDDoc doc_ = nullptr;
    CosDoc cd_ = nullptr;
};

// withFont says whether the laid-out form should carry a /Font resource; false also makes the test
// switch the font off through the preference.
struct FontCase {
    const char* name;
    bool withFont;
};
void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }
class LayoutFontTest : public FormsTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(LayoutFontTest, TheLaidOutFormHasItsBoxMatrixAndTheChosenResources) {
    // Has to be set before Layout runs, since the choice shows in the resources of the form it
    // returns. TearDown removes it again.
    if (!GetParam().withFont) acrohost::Host::Get().preferences["Forms/LayoutFont"] = "0";
    QPDFObjectHandle form = H(Layout("2026/12/17\r12:00:00\rUTC"));
    ASSERT_TRUE(form.isStream());
    QPDFObjectHandle d = form.getDict();
    EXPECT_EQ(d.getKey("/BBox").unparse(), "[ 0 0 205 26 ]");
    EXPECT_EQ(d.getKey("/Matrix").unparse(), "[ 1 0 0 1 0 0 ]");
    QPDFObjectHandle res = d.getKey("/Resources");
    ASSERT_TRUE(res.isDictionary());
    // Only the resources differ between the two cases. The content names /T1_0 either way, which
    // is why the check on the content below has no condition.
    EXPECT_EQ(res.hasKey("/Font"), GetParam().withFont);
    if (GetParam().withFont) {
        EXPECT_EQ(res.getKey("/Font").getKey("/T1_0").getKey("/BaseFont").getName(), "/Courier");
    }
    auto data = form.getStreamData();
    std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    EXPECT_NE(content.find("/T1_0"), std::string::npos);
    // Each "\r" in the text starts a new line with a show operator of its own, so the middle line
    // must appear alone as "(12:00:00) Tj".
    EXPECT_NE(content.find("(12:00:00) Tj"), std::string::npos) << content;
}
INSTANTIATE_TEST_SUITE_P(Forms, LayoutFontTest,
                         ::testing::Values(FontCase{"WithCourierT1_0", true}, FontCase{"WithoutFont", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows the whole path: the laid-out form is read into an edit object, its one text element is
// moved and clipped, that element is put in new content, and the content is written as a second
// form.
TEST_F(FormsTest, AFlattenedLayoutKeepsItsRunsMovedAndClippedInAHexEncodedForm) {
    CosObj laid = Layout("DATE\rTIME");
    CosObj resources = host::Call<cos::kDictGet>(host::Call<cos::kStreamDict>(laid), AtomFromString("Resources"));
    EditObject item = host::Call<editread::kContentFromForm>(laid, resources);
    // Two lines of text make one element with two runs, not two elements. The loop below and the
    // single kSetClip call both rely on this.
    ASSERT_EQ(host::Call<editread::kElementCount>(item), 1);
    EditObject text = host::Call<editread::kElementAt>(item, 0);
    ASSERT_EQ(host::Call<editread::kElementType>(text), 1);
    ASSERT_EQ(host::Call<editread::kTextRunCount>(text), 2);
    // Every run moves 10 points right.
    for (std::int32_t i = 0; i < 2; ++i) {
        // The matrix is read, changed and written back, so scale and vertical position survive and
        // only h grows by 10.
        FixedMatrix m{};
        host::Call<editread::kTextRunMatrix>(text, i, &m);
        m.h += 10 * kFixedOne;
        host::Call<editwrite::kSetRunMatrix>(text, i, &m);
    }
    EditObject path = host::Call<editwrite::kNewPath>();
    // The last four values come out as the corners 0 0, 205 0, 205 26 and 0 26 in the content
    // checked below. Five 32-bit values make the 20 bytes passed with them.
    std::int32_t rect[5] = {5, 0, 0, 205 * kFixedOne, 26 * kFixedOne};
    host::Call<editwrite::kAddSegment>(path, rect, 20);
    EditObject clip = host::Call<editwrite::kNewClip>();
    host::Call<editwrite::kClipAddPath>(clip, 2147483647, path);
    // The clip is attached to the text element before that element joins the content, and must
    // reach the written form as operators.
    host::Call<editwrite::kSetClip>(text, clip);
    EditObject content = host::Call<editwrite::kNewContent>();
    host::Call<editwrite::kAddElement>(content, 2147483647, text);

    FixedRect box{0, 26 * kFixedOne, 205 * kFixedOne, 0};
    FixedMatrix identity{kFixedOne, 0, 0, kFixedOne, 0, 0};
    Atom filter = AtomFromString("ASCIIHexDecode");
    CosObj res{};
    // One filter is passed, with its count of 1. The resources come back through res as well as in
    // the form, because the content's font names mean nothing without them.
    CosObj form = host::Call<editwrite::kContentToForm>(content, 2, &box, &identity, &filter, 1, cd_, &res);
    QPDFObjectHandle f = H(form);
    EXPECT_EQ(f.getDict().getKey("/Filter").getName(), "/ASCIIHexDecode");
    EXPECT_EQ(f.getDict().getKey("/Matrix").unparse(), "[ 1 0 0 1 0 0 ]");
    EXPECT_EQ(f.getDict().getKey("/BBox").unparse(), "[ 0 0 205 26 ]");
    EXPECT_TRUE(H(res).getKey("/Font").getKey("/T1_0").isDictionary());
    auto data = f.getStreamData();
    std::string text2(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // "W n" makes the rectangle the clip and ends the path without painting it, so no box is drawn
    // around the text.
    EXPECT_NE(text2.find("0 0 m\n205 0 l\n205 26 l\n0 26 l\nh\nW n"), std::string::npos) << text2;
    EXPECT_NE(text2.find("/T1_0"), std::string::npos);
    EXPECT_NE(text2.find("(DATE) Tj"), std::string::npos);
    // The original first run sat at x = 2: moved by 10.
    EXPECT_NE(text2.find(" 12 "), std::string::npos) << text2;

    // Used by the page, the form passes an outside reader's check.
    QPDFObjectHandle page = doc_->qpdf->getAllPages().front();
    // The page's resources are replaced by a dictionary that names the form, so a reader going
    // through the page's resources comes to it.
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Seal", f);
    QPDFObjectHandle pageResources = QPDFObjectHandle::newDictionary();
    pageResources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", pageResources);
    EXPECT_EQ(SaveAndCheck(), "");
}

TEST_F(FormsTest, AnImageElementFromRgbDataBecomesAnImageXObjectOfTheForm) {
    // Two pixels in one row, three bytes each for red, green and blue, give the 6 bytes passed as
    // the data length.
    const unsigned char rgb[6] = {10, 20, 30, 40, 50, 60};
    // Thirteen 32-bit values take 52 bytes, the size given to kNewImage. The nine not listed here
    // are zero.
    std::int32_t attrs[13] = {1, 2, 1, 8};
    Stream data = host::Call<support::kMemoryStreamOpen>(reinterpret_cast<const char*>(rgb), 6);
    EditObject cs = host::Call<editwrite::kColourSpace>(AtomFromString("DeviceRGB"));
    // An image fills the unit square, so this matrix draws it 2 wide and 1 high, exactly the box
    // of the form made below.
    FixedMatrix m{2 * kFixedOne, 0, 0, kFixedOne, 0, 0};
    EditObject image = host::Call<editwrite::kNewImage>(attrs, 52, &m, 1, cs, nullptr, nullptr, data, nullptr, 6);
    // The stream is closed before the image is used. The byte comparison further down therefore
    // also shows that the image no longer needs it.
    host::Call<support::kStreamClose>(data);
    CosObj obj = host::Call<editread::kElementCos>(image);
    EXPECT_EQ(H(obj).getDict().getKey("/Width").getIntValue(), 2);
    EditObject content = host::Call<editwrite::kNewContent>();
    host::Call<editwrite::kAddElement>(content, 2147483647, image);
    FixedRect box{0, kFixedOne, 2 * kFixedOne, 0};
    CosObj res{};
    // Null for the matrix and the filter, with a filter count of 0, is accepted: both are
    // optional.
    CosObj form = host::Call<editwrite::kContentToForm>(content, 2, &box, nullptr, nullptr, 0, cd_, &res);
    QPDFObjectHandle im = H(res).getKey("/XObject").getKey("/Im0");
    ASSERT_TRUE(im.isStream());
    auto bytes = im.getStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize()),
              std::string(reinterpret_cast<const char*>(rgb), 6));
    // Comparing object numbers shows that the resources handed back and those inside the form name
    // the same image object, not two equal copies.
    EXPECT_EQ(H(form).getDict().getKey("/Resources").getKey("/XObject").getKey("/Im0").getObjGen(), im.getObjGen());
}

TEST_F(FormsTest, APageOfAnotherDocumentBecomesAFormOfThisOne) {
    std::string other = dir_.File("other.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(other, lvtest::MakeBasePdf(1)));
    PDDoc src = host::Call<pdmodel::kDocOpen>(other.c_str());
    PDPage page = host::Call<pdmodel::kDocAcquirePage>(src, 0);
    CosObj form = host::Call<forms::kPageToForm>(page, cd_);
    // The page goes before the document it came from, and both are gone before the form is looked
    // at, so nothing read below can depend on the source.
    host::Call<pdmodel::kPageRelease>(page);
    host::Call<pdmodel::kDocClose>(src);
    QPDFObjectHandle f = H(form); // still readable: it lives in this document
    EXPECT_EQ(f.getDict().getKey("/Subtype").getName(), "/Form");
    EXPECT_TRUE(f.getDict().getKey("/BBox").isArray());
    // Hanging the form on the document's root gives the saved file a reference to it, so qpdf's
    // check covers the copied objects.
    doc_->qpdf->getRoot().replaceKey("/LVForm", f);
    EXPECT_EQ(SaveAndCheck(), "");
}

} // namespace
