#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

std::string Lvdemopdf() { return lvtest::BuildTool("lvdemopdf"); }

const char kChanged[] = "This page was changed after the time stamp";

// A document of `pages` pages, each drawing `strokes` lines, written with the given
// cross-reference form; pages are plain objects.
std::string GeneratedPages(int pages, int strokes, lvtest::PdfFixtureBuilder::XRefKind kind) {
    lvtest::PdfFixtureBuilder b("1.7");
    std::string drawing;
    for (int s = 0; s < strokes; ++s)
        drawing += std::to_string(s % 500) + " 100 m " + std::to_string(s % 500) + " 700 l S\n";
    b.AddPages(pages, [&](int) { return drawing; });
    lvtest::PdfFixtureBuilder::XRefOptions options;
    options.kind = kind;
    b.EndRevision(options, "/Root 1 0 R");
    return b.Bytes();
}

struct DocumentCase {
    const char* name;
    // Writes the document to `path` (scratch files beside it); false when it could not be made.
    bool (*make)(const std::string& path);
    bool streamSection; // the update must be a cross-reference stream too
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

// A few MB, rewritten by qpdf as a plain file with its streams left uncompressed.
bool Large(const std::string& path) {
    const std::string generated = path + ".generated";
    return lvtest::WriteFileText(generated, GeneratedPages(60, 4000, lvtest::PdfFixtureBuilder::XRefKind::Table)) &&
           lvtest::RunQpdf({"--object-streams=disable", "--compress-streams=n", generated, path}) == 0;
}

// qpdf puts every page dictionary into an object stream.
bool ObjectStream(const std::string& path) {
    const std::string generated = path + ".generated";
    return lvtest::WriteFileText(generated, GeneratedPages(3, 2, lvtest::PdfFixtureBuilder::XRefKind::Table)) &&
           lvtest::RunQpdf({"--object-streams=generate", generated, path}) == 0;
}

bool CrossReferenceStream(const std::string& path) {
    return lvtest::WriteFileText(path, GeneratedPages(3, 2, lvtest::PdfFixtureBuilder::XRefKind::Stream));
}

int Revisions(const std::string& path) {
    const lvtest::ToolResult r = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "info", path});
    const std::size_t at = r.output.find("revisions: ");
    return r.exitCode == 0 && at != std::string::npos ? std::stoi(r.output.substr(at + 11)) : -1;
}

class ChangePage : public testing::TestWithParam<DocumentCase> {};

// The update is appended (the original bytes stay the prefix), outside readers and our engine
// read it, and the first page shows the new content.
TEST_P(ChangePage, AppendsAnUpdateThatReadersSeeOnTheFirstPage) {
    const DocumentCase& c = GetParam();
    lvtest::TempDir dir;
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    ASSERT_TRUE(c.make(in));
    const std::string original = lvtest::ReadFileText(in);

    const lvtest::ToolResult r = lvtest::RunTool({Lvdemopdf(), "change-page", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string changed = lvtest::ReadFileText(out);
    ASSERT_GT(changed.size(), original.size());
    EXPECT_EQ(changed.compare(0, original.size(), original), 0) << "the original bytes are kept";
    const std::string update = changed.substr(original.size());
    EXPECT_EQ(update.find("/Type /XRef") != std::string::npos, c.streamSection) << update;

    const lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::string qdf;
    ASSERT_EQ(lvtest::RunQpdf({"--qdf", "--object-streams=disable", out, "-"}, &qdf), 0);
    const std::size_t firstContents = qdf.find("%% Contents for page 1");
    ASSERT_NE(firstContents, std::string::npos);
    EXPECT_EQ(qdf.find(kChanged), qdf.find(kChanged, firstContents)) << "the new text is the first page's";
    EXPECT_NE(qdf.find(kChanged), std::string::npos);
    EXPECT_LT(qdf.find(kChanged), qdf.find("%% Contents for page 2")) << "and not a later page's";
    EXPECT_EQ(lvtest::QpdfPageCount(out), lvtest::QpdfPageCount(in));
    EXPECT_EQ(Revisions(out), Revisions(in) + 1) << "our engine reads the appended update";
}

INSTANTIATE_TEST_SUITE_P(Documents, ChangePage,
                         testing::Values(DocumentCase{"LargeFile", &Large, false},
                                         DocumentCase{"PageInAnObjectStream", &ObjectStream, true},
                                         DocumentCase{"CrossReferenceStream", &CrossReferenceStream, true}),
                         [](const testing::TestParamInfo<DocumentCase>& info) { return info.param.name; });

// The fixture really keeps its first page in an object stream.
TEST(ChangePageFixture, ObjectStreamHoldsTheFirstPage) {
    lvtest::TempDir dir;
    const std::string path = dir.File("objstm.pdf");
    ASSERT_TRUE(ObjectStream(path));
    std::string xref;
    ASSERT_EQ(lvtest::RunQpdf({"--show-xref", path}, &xref), 0);
    std::string pages;
    ASSERT_EQ(lvtest::RunQpdf({"--show-pages", path}, &pages), 0);
    const std::size_t object = pages.find("page 1: ");
    ASSERT_NE(object, std::string::npos) << pages;
    const std::string number = pages.substr(object + 8, pages.find(' ', object + 8) - object - 8);
    EXPECT_NE(xref.find(number + "/0: compressed"), std::string::npos) << xref;
}

// A damaged file is refused with a message and an existing OUT is left as it was.
TEST(ChangePageRefusal, ADamagedFileLeavesOutAlone) {
    lvtest::TempDir dir;
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    std::string pdf = lvtest::MakeBasePdf(1);
    pdf = pdf.substr(0, pdf.rfind("startxref")) + "startxref\n20\n%%EOF\n";
    ASSERT_TRUE(lvtest::WriteFileText(in, pdf));
    ASSERT_TRUE(lvtest::WriteFileText(out, "keep me"));
    const lvtest::ToolResult r = lvtest::RunTool({Lvdemopdf(), "change-page", in, out});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.rfind("lvdemopdf: not a PDF qpdf can read without repairing it", 0), 0u) << r.output;
    EXPECT_EQ(lvtest::ReadFileText(out), "keep me");
}

// The changed page is the page as it stands in the newest revision, so that a widget added by a
// later update (a stamp's seal) stays on it; only its contents are new.
TEST(LvdemopdfTool, ChangePageKeepsWhatALaterUpdateAddedToThePage) {
    lvtest::TempDir dir;
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.AddStream(4, "", "BT /F1 12 Tf 72 720 Td (Before) Tj ET");
    b.EndRevision({}, "/Root 1 0 R");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>");
    b.AddObject(5, "<< /Type /Annot /Subtype /Widget /Rect [10 10 60 30] /P 3 0 R >>");
    b.EndRevision({}, "/Root 1 0 R");
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    ASSERT_TRUE(b.WriteTo(in));

    lvtest::ToolResult r = lvtest::RunTool({Lvdemopdf(), "change-page", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    lvtest::ToolResult page = lvtest::RunTool({"qpdf", "--show-object=3", out});
    EXPECT_NE(page.output.find("/Annots [ 5 0 R ]"), std::string::npos) << page.output;
    EXPECT_EQ(page.output.find("/Contents 4 0 R"), std::string::npos) << page.output;
}

} // namespace
