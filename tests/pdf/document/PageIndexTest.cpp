// A page's index and the page at an index, found by the nodes' /Count and the page's /Parent chain,
// are the walk's answers: on honest trees and on trees whose counts or parents lie.
#include "PDBDict.h"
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
