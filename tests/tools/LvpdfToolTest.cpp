#include "LegacySealPdf.h"
#include "QpdfFixtures.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>

using lvtest::QpdfCrypt;

namespace {
std::string Lvpdf() { return lvtest::BuildTool("lvpdf"); }
} // namespace

TEST(LvpdfTool, InfoOnEveryQpdfFixtureWithEitherPassword) {
    lvtest::TempDir dir;
    const std::string base = dir.File("base.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(base, lvtest::MakeBasePdf(2)));
    const std::string expectR[] = {"R=2 V=1", "R=3 V=2", "R=4 V=4", "R=4 V=4", "R=5 V=5", "R=6 V=5"};
    int k = 0;
    for (QpdfCrypt kind : lvtest::AllQpdfCrypts()) {
        const std::string enc = dir.File(std::string(lvtest::QpdfCryptName(kind)) + ".pdf");
        ASSERT_TRUE(lvtest::QpdfEncrypt(base, enc, kind, "user", "owner"));
        for (const std::vector<std::string>& pw :
             {std::vector<std::string>{"--user", "user"}, std::vector<std::string>{"--owner", "owner"}}) {
            std::vector<std::string> argv{Lvpdf(), "info", enc};
            argv.insert(argv.end(), pw.begin(), pw.end());
            lvtest::ToolResult r = lvtest::RunTool(argv);
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find("pages: 2\n"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("header-offset: 0\n"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("encryption: " + expectR[k] + " P=-4\n"), std::string::npos) << r.output;
        }
        lvtest::ToolResult wrong = lvtest::RunTool({Lvpdf(), "info", enc, "--user", "nope", "--owner", "bad"});
        EXPECT_EQ(wrong.exitCode, 1);
        EXPECT_NE(wrong.output.find("lvpdf: the password is not accepted: " + enc + " [3453]\n"), std::string::npos)
            << wrong.output;
        ++k;
    }
    lvtest::ToolResult plain = lvtest::RunTool({Lvpdf(), "info", base});
    EXPECT_NE(plain.output.find("encryption: none\n"), std::string::npos);
    lvtest::ToolResult obj = lvtest::RunTool({Lvpdf(), "object", base, "1"});
    EXPECT_EQ(obj.output, "1 0 obj<</Pages 2 0 R/Type/Catalog>>endobj\n");
    lvtest::ToolResult xref = lvtest::RunTool({Lvpdf(), "xref", base});
    EXPECT_EQ(xref.output.rfind("section rev=0", 0), 0u) << xref.output;
}

// A field name is printed as text a terminal shows as it is: a string that is no text (an
// enciphered hex string of an encrypted file, or one that carries control codes) comes out escaped.
TEST(LvpdfTool, FieldNamesArePrintedWithoutControlCodes) {
    lvtest::TempDir dir;
    const std::string path =
        stamptest::LegacySealPdf(dir.File("named.pdf"), "100 100 305 126", 2, "<1B5B324A4E616D65>");
    lvtest::ToolResult r = lvtest::RunTool({Lvpdf(), "stamps", path});
    EXPECT_NE(r.output.find("\\x1B[2JName"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\x1B'), std::string::npos) << r.output;
}

// A UTF-16 field name prints as UTF-8, whatever its script; its control codes (here ESC and the
// C1 CSI) stay escaped.
TEST(LvpdfTool, Utf16FieldNamesArePrintedAsUtf8) {
    struct Case {
        const char* name;
        const char* pdfString;
        const char* printed;
    };
    const Case cases[] = {
        {"Japanese", "<FEFF65E5672C8A9E>", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"Umlaut", "<FEFF00470072003F00FC00DF0065>",
         "Gr?\xC3\xBC\xC3\x9F"
         "e"},
        {"ControlCodes", "<FEFF001B005B009B0041>", "\\x1B[\\xC2\\x9BA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::TempDir dir;
        const std::string path = stamptest::LegacySealPdf(dir.File("named.pdf"), "100 100 305 126", 2, c.pdfString);
        lvtest::ToolResult r = lvtest::RunTool({Lvpdf(), "stamps", path});
        EXPECT_NE(r.output.find(std::string("\n") + c.printed + "\t"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\x1B'), std::string::npos) << r.output;
    }
}
