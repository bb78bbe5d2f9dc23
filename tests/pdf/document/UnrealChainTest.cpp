// Cross-reference chains no real file has: a trailer or cross-reference stream that is a bare
// reference (once a double free), object numbers and /Size values past the format's limit. Each is
// refused as a structural fault (3400) in both profiles, and the limits themselves still open.
#include "PDFDocumentFile.h"

#include "KELDORException.h"
#include "LVResultCodes.h"
#include "PdfFixtureBuilder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using lvtest::PdfFixtureBuilder;

namespace {

int OpenCode(const std::string& path, PDFEngineProfile profile) {
    PDFDocumentFile f;
    try {
        return f.Open(path, PDDocExPassword(), profile);
    } catch (const KELDORException& e) {
        return e.GetCode();
    }
}

std::string OneObjectFile(PdfFixtureBuilder::XRefKind kind) {
    PdfFixtureBuilder b;
    b.AddObject(1, "<< /Type /Catalog >>");
    PdfFixtureBuilder::XRefOptions o;
    o.kind = kind;
    b.EndRevision(o, "/Root 1 0 R");
    return b.Bytes();
}

// The file with the first `from` replaced by `to`.
std::string Edited(PdfFixtureBuilder::XRefKind kind, const std::string& from, const std::string& to) {
    std::string s = OneObjectFile(kind);
    const std::size_t at = s.find(from);
    if (at == std::string::npos) return "missing " + from;
    return s.replace(at, from.size(), to);
}

using Kind = PdfFixtureBuilder::XRefKind;

struct Case {
    const char* name;
    std::string (*make)();
    int code;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UnrealChain : public ::testing::TestWithParam<Case> {};

TEST_P(UnrealChain, AnswersAlikeInBothProfiles) {
    lvtest::TempDir dir;
    const std::string path = dir.File("f.pdf");
    const std::string bytes = GetParam().make();
    ASSERT_EQ(bytes.rfind("missing ", 0), std::string::npos) << bytes;
    ASSERT_TRUE(lvtest::WriteFileText(path, bytes));
    for (PDFEngineProfile profile : {PDFEngineProfile::Library, PDFEngineProfile::PlugIn})
        EXPECT_EQ(OpenCode(path, profile), GetParam().code) << static_cast<int>(profile);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnrealChain,
    ::testing::Values(
        // The two files the fuzzer found (kept as seeds of its pdf_document corpus as well).
        Case{"TrailerIsAReference",
             [] { return std::string("%PDF-1.4\nxref\n0 0\ntrailer 1 0 R\nstartxref\n9\n%%EOF\n"); },
             lv::kErrPdfSyntax},
        Case{"XRefStreamIsAReference", [] { return std::string("%PDF-1.4\n1 0 obj 1 0 R\nstartxref\n9\n%%EOF\n"); },
             lv::kErrPdfSyntax},
        Case{"SizeNegative", [] { return Edited(Kind::Table, "/Size 2", "/Size -3"); }, lv::kErrPdfSyntax},
        Case{"SizeIntMax", [] { return Edited(Kind::Table, "/Size 2", "/Size 2147483647"); }, lv::kErrPdfSyntax},
        Case{"SizeReal", [] { return Edited(Kind::Table, "/Size 2", "/Size 2.0"); }, lv::kErrPdfSyntax},
        Case{"SubsectionNearIntMax", [] { return Edited(Kind::Table, "0 2\n", "2147483640 2\n"); }, lv::kErrPdfSyntax},
        Case{"SubsectionPastTheLimit", [] { return Edited(Kind::Table, "0 2\n", "8388607 2\n"); }, lv::kErrPdfSyntax},
        Case{"StreamSizeIntMax", [] { return Edited(Kind::Stream, "/Size 3", "/Size 2147483647"); }, lv::kErrPdfSyntax},
        Case{"StreamIndexNearIntMax", [] { return Edited(Kind::Stream, "/Index [", "/Index [2147483640 1 "); },
             lv::kErrPdfSyntax},
        // The limits themselves: object 8,388,607 and /Size 8,388,608 can be.
        Case{"SizeAtTheLimit", [] { return Edited(Kind::Table, "/Size 2", "/Size 8388608"); }, lv::kOk},
        Case{"SubsectionEndsAtTheLimit",
             [] { return Edited(Kind::Table, "trailer", "8388607 1\r\n0000000000 00001 f\r\ntrailer"); }, lv::kOk}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
