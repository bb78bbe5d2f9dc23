// Two layouts of later updates that honest writers make and that must read as they are: a peer's
// extension written as store, document time stamp, store again under new numbers (the stamp it
// covers reads 2510, the extension 2501), and a long reference list written again with a comment
// at an item boundary (every revision of it reads).
#include "CertStoreSandbox.h"
#include "LaterUpdateFixtures.h"
#include "LibraryVerification.h"
#include "PDBArray.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "PdfValueAccess.h"
#include "QpdfFixtures.h"
#include "StampTestSupport.h"
#include "StampedPdfMaker.h"
#include "ToolProcess.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class LaterUpdateLayout : public testing::Test, protected lvtest::StoredPki {
protected:
    LaterUpdateLayout() : lvtest::StoredPki(false) {
        responder.SetSigner(pki.tsa, {&pki.inter});
        responder.Options().genTime = stamptest::kMakerSigningTime;
    }
    void TearDown() override { KELDORPDFSetVerifyTarget(1); }

    std::string Save(const std::string& bytes, const std::string& name) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(lvtest::WriteFileText(path, bytes));
        std::string output;
        EXPECT_EQ(lvtest::RunQpdf({"--check", path}, &output), 0) << output;
        lvtest::KeepFixture(path, name);
        return path;
    }

    static int Lvpdf(const std::string& arguments, std::string& output) {
        return lvtest::RunShell(lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " " + arguments + " 2>&1", output);
    }

    lvtest::TsaResponder responder;
};

TEST_F(LaterUpdateLayout, StoreStampStoreOfAPeerExtendsTheStamp) {
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true;
    lvtest::StampOptions archive = stamptest::ForeignDocTimeStamp("Archive");
    archive.onPage = false;
    const std::vector<lvtest::Bytes> material{pki.tsa.Der(), pki.inter.Der(), pki.root.Der()};
    {
        // The same extension without the store written again reads as one.
        lvtest::StampedPdfMaker control(responder, options);
        control.AddStamp(stamptest::OwnStamp("Own"));
        control.AddValidationData(material, {pki.interCrl, pki.rootCrl});
        control.AddStamp(archive);
        const std::string path = Save(control.Pdf(), "store_stamp.pdf");
        std::string output;
        EXPECT_EQ(Lvpdf("verify --ltv --target 0 " + lvtest::ShellQuote(path), output), 0) << output;
        EXPECT_EQ(output.rfind("stamp 1: status 2510 (valid, extended by a later time stamp) Own\n", 0), 0u) << output;
        ASSERT_EQ(LongTermStatuses(path), (std::vector<int>{2510, 2501, 2501}));
    }
    lvtest::StampedPdfMaker maker(responder, options);
    maker.AddStamp(stamptest::OwnStamp("Own"));
    lvtest::AppendStoreStampStore(maker, material, {pki.interCrl, pki.rootCrl}, archive);
    const std::string path = Save(maker.Pdf(), "store_stamp_store.pdf");
    // The layout: own stamp, store, extension, the store under a new number.
    EXPECT_EQ(maker.Revisions(), 5);
    EXPECT_NE(lvtest::QpdfShowObject(path, std::to_string(maker.CatalogNumber()))
                  .find("/DSS " + std::to_string(maker.ValidationDataNumber()) + " 0 R"),
              std::string::npos);

    std::string output;
    // The extension itself is followed by the store written again: as any stamp with an update
    // after it, it reads 2509 outside mode 2, and 2501 where updates are judged.
    EXPECT_EQ(Lvpdf("verify --ltv --target 0 " + lvtest::ShellQuote(path), output), 1) << output;
    EXPECT_EQ(output.rfind("stamp 1: status 2510 (valid, extended by a later time stamp) Own\n", 0), 0u) << output;
    EXPECT_NE(output.find("stamp 2: status 2509 (the document was edited after the time stamp) Archive\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(LongTermStatuses(path), (std::vector<int>{2510, 2509, 2509}));
    EXPECT_EQ(Lvpdf("verify --ltv --target 0 --mode 2 " + lvtest::ShellQuote(path), output), 0) << output;
    EXPECT_EQ(output.rfind("stamp 1: status 2510 (valid, extended by a later time stamp) Own\n", 0), 0u) << output;
    EXPECT_NE(output.find("stamp 2: status 2501 (valid) Archive\n"), std::string::npos) << output;
}

// The judge reads the list in the signed revision and in the later one in one run, in whichever
// order; the comment stands in either.
TEST_F(LaterUpdateLayout, ALongReferenceListWithACommentAtAnItemBoundaryReads) {
    for (const bool commentInLater : {true, false}) {
        SCOPED_TRACE(commentInLater ? "comment in the later revision" : "comment in the signed revision");
        const lvtest::LongListFixture fixture = lvtest::LongReferenceListWithComment(responder, 70, 40, commentInLater);
        const std::string path =
            Save(fixture.pdf, commentInLater ? "long_list_comment_later.pdf" : "long_list_comment_signed.pdf");
        EXPECT_NE(lvtest::QpdfShowObject(path, std::to_string(fixture.object)).find("/Annots"), std::string::npos);
        EXPECT_NE(fixture.pdf.find("%a comment at an item boundary\n"), std::string::npos);

        // Each revision alone.
        std::string output;
        EXPECT_EQ(Lvpdf("object " + lvtest::ShellQuote(path) + " " + std::to_string(fixture.object), output), 0)
            << output;
        EXPECT_EQ(Lvpdf("info " + lvtest::ShellQuote(path), output), 0) << output;
        // Both revisions in one run: the stamp's and the later one, judged against each other.
        const int verified = Lvpdf("verify " + lvtest::ShellQuote(path), output);
        EXPECT_EQ(output.find("unknown object"), std::string::npos) << output;
        EXPECT_EQ(output.rfind("stamp 1: status 2509 (the document was edited after the time stamp) Stamp\n", 0), 0u)
            << output;
        EXPECT_NE(output.find("later updates: "), std::string::npos) << output;
        EXPECT_TRUE(verified == 0 || verified == 1) << output;
        EXPECT_EQ(Lvpdf("stamps " + lvtest::ShellQuote(path), output), 0) << output;
        EXPECT_EQ(output.find("unknown object"), std::string::npos) << output;
        const int judged = JudgeUpdatesAfterFirstStamp(pki, path);
        EXPECT_TRUE(judged == 1 || judged == 3901) << judged;
    }
}

// The /Annots count of the object as one revision defines it (-1: not defined there; -2: the read
// failed), each revision read in the order given by one opened document.
std::vector<int> AnnotCounts(const std::string& path, int object, std::vector<int> revisions) {
    PDFDocumentFile file;
    PDDocExPassword none;
    if (file.Open(path, none, PDFEngineProfile::Library) != 1) return {};
    PDDocEx* doc = file.GetDocument();
    std::vector<int> counts(static_cast<std::size_t>(doc->GetRevisionCount()), -1);
    for (int revision : revisions) {
        try {
            PDBDict* page = keldorpdf::AsDict(doc->GetObjectDefinedIn(object, 0, false, revision));
            PDBArray* annots = page != nullptr ? keldorpdf::AsArray(page->GetValue("Annots")) : nullptr;
            if (annots != nullptr) counts.at(static_cast<std::size_t>(revision)) = static_cast<int>(annots->GetCount());
        } catch (...) {
            counts.at(static_cast<std::size_t>(revision)) = -2;
        }
    }
    return counts;
}

// The engine reads the list of every revision of the page in one document, newest first and oldest
// first, as it reads that revision alone.
TEST_F(LaterUpdateLayout, EveryRevisionOfALongReferenceListReadsAsItDoesAlone) {
    for (const bool commentInLater : {true, false}) {
        SCOPED_TRACE(commentInLater ? "comment in the later revision" : "comment in the signed revision");
        const lvtest::LongListFixture fixture = lvtest::LongReferenceListWithComment(responder, 70, 40, commentInLater);
        const std::string path = Save(fixture.pdf, "long_list.pdf");
        PDFDocumentFile file;
        PDDocExPassword none;
        ASSERT_EQ(file.Open(path, none, PDFEngineProfile::Library), 1);
        const int revisions = file.GetDocument()->GetRevisionCount();
        std::vector<int> alone;
        for (int revision = 0; revision < revisions; ++revision)
            alone.push_back(AnnotCounts(path, fixture.object, {revision}).at(static_cast<std::size_t>(revision)));
        EXPECT_EQ(alone.front(), static_cast<int>(fixture.items));
        EXPECT_EQ(std::count(alone.begin(), alone.end(), -2), 0);
        std::vector<int> newestFirst(static_cast<std::size_t>(revisions));
        for (int revision = 0; revision < revisions; ++revision)
            newestFirst[static_cast<std::size_t>(revision)] = revision;
        std::vector<int> oldestFirst(newestFirst.rbegin(), newestFirst.rend());
        EXPECT_EQ(AnnotCounts(path, fixture.object, newestFirst), alone);
        EXPECT_EQ(AnnotCounts(path, fixture.object, oldestFirst), alone);
    }
}

} // namespace
