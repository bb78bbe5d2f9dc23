// Object streams as the document reads them: the members its own header parse finds.
#include "PDBDict.h"
#include "PDBNumber.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PdfFixtureBuilder.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

using lvtest::PdfFixtureBuilder;

namespace {

PdfFixtureBuilder::XRefOptions StreamXRef() {
    PdfFixtureBuilder::XRefOptions o;
    o.kind = PdfFixtureBuilder::XRefKind::Stream;
    return o;
}

std::string Members(PDDocEx* doc, int streamNumber, int revision) {
    std::string out;
    for (const PDDocEx::ObjectStreamMember& m : doc->ObjectStreamMembers(streamNumber, revision))
        out += std::to_string(m.objNum) + "@" + std::to_string(m.index) + " ";
    return out;
}

TEST(ObjectStreamMembers, TheHeadersNumbersAsEachStateDefinesTheStream) {
    lvtest::TempDir dir;
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.AddObject(3, "(three)");
    b.AddObject(4, "[4]");
    b.Compress(2);
    b.Compress(3);
    b.Compress(4);
    b.EndRevision(StreamXRef(), "/Root 1 0 R"); // object stream 5, cross-reference stream 6
    b.AddObject(3, "(three again)");
    b.AddObject(7, "(seven)");
    b.Compress(3);
    b.Compress(7);
    b.EndRevision(StreamXRef(), "/Root 1 0 R"); // object stream 8
    const std::string path = dir.File("members.pdf");
    ASSERT_TRUE(b.WriteTo(path));
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        PDFDocumentFile f;
        PDDocExPassword none;
        ASSERT_EQ(f.Open(path, none, profile), lv::kOk);
        PDDocEx* doc = f.GetDocument();
        EXPECT_EQ(Members(doc, 5, 1), "2@0 3@1 4@2 ");
        EXPECT_EQ(Members(doc, 5, 0), "2@0 3@1 4@2 ") << "the older stream is still in use in the newest state";
        EXPECT_EQ(Members(doc, 8, 0), "3@0 7@1 ");
        EXPECT_EQ(Members(doc, 8, 1), "") << "not yet written in the older state";
        EXPECT_EQ(Members(doc, 42, 0), "");
        // Asking about the members reads the same stream the objects come from.
        PDBaseObj* seven = doc->GetObject(7, 0, false, -1);
        ASSERT_NE(seven, nullptr);
        EXPECT_EQ(seven->GetType(), PDBTypeString);
        EXPECT_EQ(Members(doc, 8, 0), "3@0 7@1 ");
        // An object that is no object stream is refused as reading its members would be.
        EXPECT_THROW(doc->ObjectStreamMembers(6, 0), KELDORPDFException);
    }
}

} // namespace
