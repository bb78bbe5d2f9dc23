// A page's index and the page at an index, found by the nodes' /Count and the page's /Parent chain,
// are the walk's answers: on honest trees and on trees whose counts or parents lie.
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBIndirectRefFactory.h"
#include "PDBaseObjManager.h"
#include "PDDocEx.h"
#include "PDDocExPassword.h"
#include "PDFDocumentFile.h"
#include "PDRPageTree.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PdfFixtureBuilder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using lvtest::PdfFixtureBuilder;

// A tree of `pages` pages under nodes of `fanout` kids; objects numbered from 3 on, the root node is
// 2. edit(number, body) may rewrite any body before it is written.
std::string TreePdf(int pages, int fanout, const std::function<void(int, std::string&)>& edit = {}) {
    struct Node {
        int number;
        std::vector<int> kids;
        int count;
        int parent;
        bool page;
    };
    std::vector<Node> nodes;
    int next = 3;
    std::vector<int> level;
    for (int i = 0; i < pages; ++i) {
        nodes.push_back({next, {}, 1, 0, true});
        level.push_back(static_cast<int>(nodes.size()) - 1);
        ++next;
    }
    while (level.size() > static_cast<std::size_t>(fanout)) {
        std::vector<int> up;
        for (std::size_t i = 0; i < level.size(); i += static_cast<std::size_t>(fanout)) {
            Node parent{next++, {}, 0, 0, false};
            for (std::size_t j = i; j < level.size() && j < i + static_cast<std::size_t>(fanout); ++j) {
                parent.kids.push_back(level[j]);
                parent.count += nodes[static_cast<std::size_t>(level[j])].count;
            }
            nodes.push_back(parent);
            const int at = static_cast<int>(nodes.size()) - 1;
            for (int kid : nodes[static_cast<std::size_t>(at)].kids)
                nodes[static_cast<std::size_t>(kid)].parent = nodes[static_cast<std::size_t>(at)].number;
            up.push_back(at);
        }
        level = up;
    }
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string rootKids;
    for (int kid : level) {
        rootKids += std::to_string(nodes[static_cast<std::size_t>(kid)].number) + " 0 R ";
        nodes[static_cast<std::size_t>(kid)].parent = 2;
    }
    std::string root = "<< /Type /Pages /Kids [" + rootKids + "] /Count " + std::to_string(pages) + " >>";
    if (edit) edit(2, root);
    b.AddObject(2, root);
    for (const Node& n : nodes) {
        std::string body;
        if (n.page) {
            body = "<< /Type /Page /Parent " + std::to_string(n.parent) + " 0 R /MediaBox [0 0 612 792] >>";
        } else {
            std::string kids;
            for (int kid : n.kids)
                kids += std::to_string(nodes[static_cast<std::size_t>(kid)].number) + " 0 R ";
            body = "<< /Type /Pages /Parent " + std::to_string(n.parent) + " 0 R /Kids [" + kids + "] /Count " +
                   std::to_string(n.count) + " >>";
        }
        if (edit) edit(n.number, body);
        b.AddObject(n.number, body);
    }
    b.EndRevision({}, "/Root 1 0 R");
    return b.Bytes();
}

void ExpectAsTheWalkIn(const std::string& path, int pages, PDFEngineProfile profile);

// Every page number of the tree (3 .. pages + 2) asked both ways, each answer against the walk.
void ExpectAsTheWalk(const std::string& pdf, int pages) {
    lvtest::TempDir dir;
    const std::string path = dir.File("tree.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, pdf));
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn})
        ExpectAsTheWalkIn(path, pages, profile);
}

void ExpectAsTheWalkIn(const std::string& path, int pages, PDFEngineProfile profile) {
    SCOPED_TRACE(static_cast<int>(profile));
    PDFDocumentFile f;
    ASSERT_EQ(f.Open(path, PDDocExPassword{}, profile), lv::kOk);
    PDDocEx* doc = f.GetDocument();
    auto* root = static_cast<PDBDict*>(doc->GetObject(2, 0, false, -1));
    ASSERT_NE(root, nullptr);
    for (int number = 3; number < pages + 3; ++number) {
        PDRPageTree tree(root);
        int walked = 0;
        tree.Walk(walked, nullptr, number, 0);
        EXPECT_EQ(doc->GetPageIndex(number, 0), walked) << "object " << number;
    }
    for (int index = 0; index <= pages; ++index) {
        PDRPageTree tree(root);
        int counter = index;
        PDBDict* walked = tree.Walk(counter, nullptr, -1, 0);
        EXPECT_EQ(doc->GetPage(index), walked) << "index " << index;
    }
}

TEST(PageIndex, HonestTreesOfEveryShape) {
    ExpectAsTheWalk(TreePdf(1, 4), 1);
    ExpectAsTheWalk(TreePdf(40, 100), 40); // flat
    ExpectAsTheWalk(TreePdf(200, 3), 200); // deep
    ExpectAsTheWalk(TreePdf(97, 10), 97);
}

// Finding the last page of a flat tree reads every page before it: those read only to be counted
// are given back after, while a page something held already stays as it was.
TEST(PageIndex, PagesReadOnlyToBeCountedAreGivenBackAndHeldOnesStay) {
    constexpr int kPages = 50; // objects 3 .. 52, one flat /Kids
    lvtest::TempDir dir;
    const std::string path = dir.File("flat.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, TreePdf(kPages, 100)));
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        PDFDocumentFile f;
        ASSERT_EQ(f.Open(path, PDDocExPassword{}, profile), lv::kOk);
        PDDocEx* doc = f.GetDocument();
        auto* held = static_cast<PDBDict*>(doc->GetObject(10, 0, false, -1));
        ASSERT_NE(held, nullptr);
        PDBDict* last = doc->GetPage(kPages - 1);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->GetObjNum(), kPages + 2);
        EXPECT_TRUE(doc->HoldsCurrent(kPages + 2, 0)) << "the page found stays";
        EXPECT_EQ(doc->GetObject(10, 0, false, -1), held) << "a page held before stays the same object";
        EXPECT_NE(held->GetValue("Parent"), nullptr);
        EXPECT_FALSE(doc->HoldsCurrent(20, 0)) << "a page only counted is given back";
        EXPECT_EQ(doc->GetPageIndex(kPages + 1, 0), kPages - 2);
        EXPECT_FALSE(doc->HoldsCurrent(30, 0));
        EXPECT_EQ(doc->GetPage(17)->GetObjNum(), 20) << "and read again when asked for";
    }
}

// The index a walk of the tree as the file holds it, without what earlier walks learnt.
int WalkedIndex(PDDocEx* doc, int number) {
    PDRPageTree tree(static_cast<PDBDict*>(doc->GetObject(2, 0, false, -1)));
    int walked = 0;
    tree.Walk(walked, nullptr, number, 0);
    return walked;
}

// What walks learnt holds for the tree as it stood: a changed tree is walked again.
TEST(PageIndex, AChangedTreeIsWalkedAsItNowStands) {
    lvtest::TempDir dir;
    const std::string path = dir.File("flat.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, TreePdf(10, 100))); // pages 3 .. 12
    PDFDocumentFile f;
    ASSERT_EQ(f.Open(path, PDDocExPassword{}, PDFEngineProfile::Library), lv::kOk);
    PDDocEx* doc = f.GetDocument();
    EXPECT_EQ(doc->GetPageIndex(12, 0), 9);
    EXPECT_EQ(doc->GetPageIndex(5, 0), 2);
    auto* root = static_cast<PDBDict*>(doc->GetObject(2, 0, false, -1));
    auto* kids = static_cast<PDBArray*>(root->GetValue("Kids"));
    kids->Insert(0, doc->GetObjectManager()->GetRefFactory()->GetRef(12, 0));
    kids->MarkModified();
    EXPECT_EQ(doc->GetPageIndex(12, 0), 0) << "now listed first";
    EXPECT_EQ(doc->GetPageIndex(5, 0), 3);
    EXPECT_EQ(doc->GetPage(0)->GetObjNum(), 12);
    EXPECT_EQ(doc->GetPageIndex(99, 0), 11) << "not in the tree: every page counted";
}

// A tree that cannot be walked past one kid answers for the pages before it as the walk does,
// however often asked, and refuses the pages after it as the walk does.
TEST(PageIndex, ATreeBrokenPastAPageAnswersForThePagesBeforeIt) {
    const std::string pdf = TreePdf(12, 100, [](int number, std::string& body) {
        if (number == 8) body = "42"; // the sixth kid is no dictionary
    });
    lvtest::TempDir dir;
    const std::string path = dir.File("broken.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, pdf));
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn}) {
        SCOPED_TRACE(static_cast<int>(profile));
        PDFDocumentFile f;
        ASSERT_EQ(f.Open(path, PDDocExPassword{}, profile), lv::kOk);
        PDDocEx* doc = f.GetDocument();
        for (int number : {4, 6, 3, 7, 4}) {
            EXPECT_EQ(doc->GetPageIndex(number, 0), number - 3) << "object " << number;
            EXPECT_EQ(doc->GetPageIndex(number, 0), WalkedIndex(doc, number));
        }
        for (int number : {10, 14}) {
            EXPECT_THROW(doc->GetPageIndex(number, 0), KELDORPDFException) << "object " << number;
            EXPECT_THROW(WalkedIndex(doc, number), KELDORPDFException);
        }
        EXPECT_EQ(doc->GetPageIndex(6, 0), 3);
    }
}

TEST(PageIndex, LyingCountsKeepTheWalksAnswer) {
    // A node that claims more pages than it holds, one that claims fewer, a negative count.
    for (const char* lie : {"/Count 99", "/Count 1", "/Count -4"}) {
        SCOPED_TRACE(lie);
        bool done = false;
        ExpectAsTheWalk(TreePdf(50, 4,
                                [&](int, std::string& body) {
                                    const std::size_t at = body.find("/Type /Pages /Parent");
                                    const std::size_t count = body.find("/Count ");
                                    if (done || at == std::string::npos || count == std::string::npos) return;
                                    body = body.substr(0, count) + lie + " >>";
                                    done = true;
                                }),
                        50);
    }
    // The root's own count lies.
    ExpectAsTheWalk(TreePdf(30, 4,
                            [](int number, std::string& body) {
                                if (number == 2) body.replace(body.find("/Count 30"), 9, "/Count 31");
                            }),
                    30);
}

// The body with its "/Parent N 0 R" replaced.
std::string WithParent(const std::string& body, const std::string& parent) {
    const std::size_t at = body.find("/Parent");
    const std::size_t end = body.find(" R", at) + 2;
    return body.substr(0, at) + parent + body.substr(end);
}

TEST(PageIndex, AParentThatLiesKeepsTheWalksAnswer) {
    // The first page names the root as its parent; another page has no /Parent at all.
    ExpectAsTheWalk(TreePdf(20, 4,
                            [](int number, std::string& body) {
                                if (number == 3) body = WithParent(body, "/Parent 2 0 R");
                                if (number == 10) body = WithParent(body, "");
                            }),
                    20);
}

TEST(PageIndex, AKidThatIsNoPageStillReadsAsTheWalkReadsIt) {
    // A kid of another type after the page asked for: the walk never reaches it, the counts do.
    const std::string pdf = TreePdf(12, 4, [](int number, std::string& body) {
        if (number == 14) body = "<< /Type /Annot /Parent 2 0 R >>";
    });
    lvtest::TempDir dir;
    const std::string path = dir.File("tree.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, pdf));
    PDFDocumentFile f;
    ASSERT_EQ(f.Open(path, PDDocExPassword{}, PDFEngineProfile::Library), lv::kOk);
    PDDocEx* doc = f.GetDocument();
    EXPECT_NE(doc->GetPage(0), nullptr);
    EXPECT_EQ(doc->GetPageIndex(3, 0), 0);
    try {
        doc->GetPage(11);
        FAIL() << "the walk refuses the kid on its way";
    } catch (const KELDORPDFException& e) {
        EXPECT_EQ(e.GetCode(), lv::kErrPdfSyntax);
    }
}

} // namespace
