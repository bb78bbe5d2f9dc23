#include "PdfFixtureBuilder.h"
#include "TempDir.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string Lvdemopdf() { return lvtest::BuildTool("lvdemopdf"); }
} // namespace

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
