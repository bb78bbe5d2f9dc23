// The incremental-update exports over documents with one stamp of the library followed by updates
// of every kind the analysis has to judge.
#include "LocalAuthority.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Each case builds a PDF in memory, stamps it once, applies one kind of later change and writes
// the result to a temporary file. Judge then reopens that file, asks the library for the updates
// that follow the stamp matched by its token, and has them judged as acceptable (1) or not (3901).
// A separate test covers a stamp with nothing after it, together with null arguments and an
// unknown token. The stamp has to be added before the change, since only what follows it is
// listed.
lvtest::LocalAuthority& SharedAuthority() { return lvtest::SharedLocalAuthority(); }

lvtest::StampOptions Stamp(const std::string& name, lvtest::StampKind kind = lvtest::StampKind::Token) {
    lvtest::StampOptions o;
    o.fieldName = name;
    o.kind = kind;
    o.imprintInfo = "[1 1 100 200 1 2 0 0 0 9 0 0 3 0 0 0 0]";
    if (kind == lvtest::StampKind::DocTimeStamp) {
        o.filter = "Adobe.PPKLite";
        o.buildName.clear();
    }
    return o;
}

// update runs on a maker that already holds the stamp "Own", so whatever it appends counts as
// later than that stamp.
struct Case {
    const char* name;
    std::function<void(lvtest::StampedPdfMaker&)> update;
    int expected; // KELDORPDFCheckIncUpd
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Updates : public testing::TestWithParam<Case> {
protected:
    // The setters take no document, so a changed value would carry over into later tests of the
    // same process; TearDown also runs after a failed ASSERT.
    void TearDown() override {
        KELDORPDFSetVerifyTarget(1);
        KELDORPDFSetVerifyMode(0);
    }
    lvtest::TempDir dir;
};

// The updates after the stamp, judged; also checks the array's shape.
int Judge(const std::string& path, const lvtest::Bytes& token, int* updateCount = nullptr) {
    KELDORPDFDocument* doc = nullptr;
    EXPECT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc), 1);
    PDFDocumentRequestEx3 request{doc, nullptr};
    // The struct only borrows the token's bytes, so the vector must outlive the calls; the cast is
    // needed because its pointer is not const.
    TimeStampToken t{const_cast<std::uint8_t*>(token.data()), static_cast<std::uint32_t>(token.size())};
    IncrementalUpdate* updates = nullptr;
    std::int32_t count = -1;
    EXPECT_EQ(KELDORPDFGetIncUpdates(&request, &t, &updates, &count), 1);
    // Copied out before the check below, which receives the address of count and could write to
    // it.
    if (updateCount != nullptr) *updateCount = count;
    for (std::int32_t i = 0; i < count; ++i)
        for (std::int32_t k = 0; k < updates[i].count; ++k)
            EXPECT_EQ(updates[i].entries[k].revision, i);
    const int rc = KELDORPDFCheckIncUpd(&request, updates, &count);
    EXPECT_EQ(KELDORPDFFreeIncUpdate(&updates, count), 1);
    KELDORPDFDocClose(doc);
    return rc;
}

TEST_P(Updates, AreJudged) {
    KELDORPDFSetVerifyTarget(0);
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    const lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Own"));
    GetParam().update(maker);
    const std::string path = dir.File("doc.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    int count = 0;
    EXPECT_EQ(Judge(path, stamp.token, &count), GetParam().expected);
    // Makes sure the verdict was reached on at least one listed update, not on an empty list.
    EXPECT_GE(count, 1);
}

// The case name becomes the test's suffix, as in Kinds/Updates.AreJudged/TwoPages, so names must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Updates,
    testing::Values(Case{"SecondOwnStamp", [](lvtest::StampedPdfMaker& m) { m.AddStamp(Stamp("Second")); }, 1},
                    Case{"ValidationDataAndDocumentTimeStamp",
                         [](lvtest::StampedPdfMaker& m) {
                             m.AddValidationData(SharedAuthority().tsa.Der(), lvtest::Bytes{0x30, 0x00});
                             m.AddStamp(Stamp("Archive", lvtest::StampKind::DocTimeStamp));
                         },
                         1},
                    Case{"ContentStream", [](lvtest::StampedPdfMaker& m) { m.ChangeContentStream(0); }, 3901},
                    Case{"JavaScript", [](lvtest::StampedPdfMaker& m) { m.AddJavaScript(); }, 3901},
                    Case{"EmbeddedFile", [](lvtest::StampedPdfMaker& m) { m.AddEmbeddedFile(); }, 3901},
                    Case{"OutlineItem", [](lvtest::StampedPdfMaker& m) { m.AddOutlineItem(); }, 3901},
                    Case{"TwoPages", [](lvtest::StampedPdfMaker& m) { m.RotateTwoPages(); }, 3901}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Uses the fixture for its directory and TearDown only; GetParam has no value in a TEST_F.
TEST_F(Updates, NoUpdateAfterTheStamp) {
    lvtest::StampedPdfMaker maker(SharedAuthority().responder);
    const lvtest::MadeStamp stamp = maker.AddStamp(Stamp("Own"));
    const std::string path = dir.File("doc.pdf");
    ASSERT_TRUE(maker.WriteTo(path));
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead, &doc), 1);
    PDFDocumentRequestEx3 request{doc, nullptr};
    TimeStampToken t{const_cast<std::uint8_t*>(stamp.token.data()), static_cast<std::uint32_t>(stamp.token.size())};
    // Starts as a non-null dummy, and count as -1, so the checks for null and 0 prove that the
    // call wrote both outputs.
    IncrementalUpdate* updates = reinterpret_cast<IncrementalUpdate*>(&request);
    std::int32_t count = -1;
    EXPECT_EQ(KELDORPDFGetIncUpdates(&request, &t, &updates, &count), 1);
    EXPECT_EQ(updates, nullptr);
    EXPECT_EQ(count, 0);
    IncrementalUpdate none{};
    // With a count of 0, a non-null array is accepted, while a null one is refused with 1006.
    EXPECT_EQ(KELDORPDFCheckIncUpd(&request, &none, &count), 1);
    EXPECT_EQ(KELDORPDFCheckIncUpd(&request, nullptr, &count), 1006);
    EXPECT_EQ(KELDORPDFGetIncUpdates(&request, nullptr, &updates, &count), 1006);
    EXPECT_EQ(KELDORPDFFreeIncUpdate(&updates, 0), 1);
    // A token no stamp carries.
    std::uint8_t other[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    TimeStampToken stranger{other, sizeof other};
    EXPECT_EQ(KELDORPDFGetIncUpdates(&request, &stranger, &updates, &count), 1004);
    KELDORPDFDocClose(doc);
}

} // namespace
