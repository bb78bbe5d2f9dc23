// Text at the tools' edge: what a user types is UTF-8 and reads back as the same text in other
// readers (pdfinfo), and an encrypted document's strings are printed as the password opened them.
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string Lvpdf() { return lvtest::BuildTool("lvpdf"); }

// The value of pdfinfo's line "Key:   value".
std::string InfoLine(const std::string& info, const std::string& key) {
    const std::string text = "\n" + info;
    const std::size_t at = text.find("\n" + key + ":");
    if (at == std::string::npos) return "(no " + key + " line)";
    const std::size_t start = text.find_first_not_of(' ', at + key.size() + 2);
    return text.substr(start, text.find('\n', start) - start);
}

struct TextCase {
    const char* name;
    const char* text; // UTF-8
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class PropertyText : public testing::TestWithParam<TextCase> {};

// The value is stored as the text typed (pdfinfo reads it back so), and lvpdf prints it unchanged:
// a tool that read UTF-8 as code page 932 would show the same bytes and hide the fault, pdfinfo not.
TEST_P(PropertyText, RoundTripsAsUtf8) {
    const TextCase& c = GetParam();
    lvtest::TempDir dir;
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(in, lvtest::MakeBasePdf(1)));
    lvtest::ToolResult set = lvtest::RunTool({Lvpdf(), "property", in, "--set", std::string("Title=") + c.text, out});
    ASSERT_EQ(set.exitCode, 0) << set.output;
    std::string info;
    ASSERT_EQ(lvtest::RunShell("pdfinfo -enc UTF-8 " + lvtest::ShellQuote(out), info), 0) << info;
    EXPECT_EQ(InfoLine(info, "Title"), c.text) << info;
    lvtest::ToolResult get = lvtest::RunTool({Lvpdf(), "property", out, "--name", "Title"});
    EXPECT_EQ(get.exitCode, 0) << get.output;
    EXPECT_EQ(get.output, std::string("Title: ") + c.text + "\n");
    std::string check;
    EXPECT_EQ(lvtest::RunShell("qpdf --check " + lvtest::ShellQuote(out), check), 0) << check;
}

const TextCase kTexts[] = {
    {"Ascii", "Plain title"},
    {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE6\x9B\xB8"},
    {"HalfWidthKatakana", "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85"},
    // "\xE2\x91\xA0" is a circled digit one, which the code page holds as itself.
    {"MixedWithAsciiAndSymbols",
     "Report: \xE7\xAC\xAC"
     "1\xE7\xAB\xA0 (draft) \xE2\x91\xA0"},
};

INSTANTIATE_TEST_SUITE_P(Values, PropertyText, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct RefusedText {
    const char* name;
    const char* text;      // UTF-8
    const char* offending; // as the message names it
};
void PrintTo(const RefusedText& c, std::ostream* os) { *os << c.name; }

class PropertyTextRefused : public testing::TestWithParam<RefusedText> {};

// A text code page 932 cannot hold, or holds only as another character, is refused before anything
// is written: never stored garbled.
TEST_P(PropertyTextRefused, NamesTheCharacterAndWritesNothing) {
    const RefusedText& c = GetParam();
    lvtest::TempDir dir;
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(in, lvtest::MakeBasePdf(1)));
    lvtest::ToolRunOptions apart;
    apart.stderrApart = true;
    const std::string assignment = std::string("Title=") + c.text;
    lvtest::ToolResult r = lvtest::RunTool({Lvpdf(), "property", in, "--set", assignment, out}, apart);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(
        r.errors.substr(0, r.errors.find('\n')),
        std::string("lvpdf: the value holds a character the library's code page 932 cannot hold: ") + c.offending);
    EXPECT_FALSE(std::filesystem::exists(out));
}

const RefusedText kRefused[] = {
    {"UmlautOutsideTheCodePage",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xC3\xBC"
     "ber",
     "\xC3\xBC"},
    // The code page holds an em dash only as a horizontal bar.
    {"EmDashReadBackAsAnotherCharacter", "A \xE2\x80\x94 B", "\xE2\x80\x94"},
    {"NoUtf8", "Caf\xE9", "\\xE9"},
};

INSTANTIATE_TEST_SUITE_P(Values, PropertyTextRefused, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedText>& info) { return info.param.name; });

// An attached file keeps its name as the user's system spells it (qpdf lists it so); the link the
// tool hands the library under that name in code page 932 is gone afterwards.
TEST(AttachText, AFileNameOutsideAsciiIsKeptAndNothingIsLeftBehind) {
    lvtest::TempDir dir;
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf");
    const std::string name = "\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8.txt";
    const std::filesystem::path tmp = dir.Path() / "tmp";
    std::filesystem::create_directory(tmp);
    ASSERT_TRUE(lvtest::WriteFileText(in, lvtest::MakeBasePdf(1)));
    ASSERT_TRUE(lvtest::WriteFileText(dir.File(name), "attached text"));
    std::string output;
    EXPECT_EQ(lvtest::RunShell("TMPDIR=" + lvtest::ShellQuote(tmp) + " " + lvtest::ShellQuote(Lvpdf()) + " attach " +
                                   lvtest::ShellQuote(in) + " " + lvtest::ShellQuote(out) + " " +
                                   lvtest::ShellQuote(dir.File(name)),
                               output),
              0)
        << output;
    std::string listed;
    EXPECT_EQ(lvtest::RunShell("qpdf --list-attachments " + lvtest::ShellQuote(out), listed), 0) << listed;
    EXPECT_EQ(listed.rfind(name + " -> ", 0), 0u) << listed;
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    std::string check;
    EXPECT_EQ(lvtest::RunShell("qpdf --check " + lvtest::ShellQuote(out), check), 0) << check;
}

TEST(AttachText, AFileNameTheCodePageCannotHoldIsRefused) {
    lvtest::TempDir dir;
    const std::string in = dir.File("in.pdf"), out = dir.File("out.pdf"),
                      file = dir.File(
                          "Gr\xC3\xBC\xC3\x9F"
                          "e.txt");
    ASSERT_TRUE(lvtest::WriteFileText(in, lvtest::MakeBasePdf(1)));
    ASSERT_TRUE(lvtest::WriteFileText(file, "text"));
    lvtest::ToolRunOptions apart;
    apart.stderrApart = true;
    const lvtest::ToolResult r = lvtest::RunTool({Lvpdf(), "attach", in, out, file}, apart);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.errors.substr(0, r.errors.find('\n')),
              "lvpdf: the file name holds a character the library's code page 932 cannot hold: \xC3\xBC in " + file);
    EXPECT_FALSE(std::filesystem::exists(out));
}

class EncryptedObject : public testing::TestWithParam<lvtest::QpdfCrypt> {};

// object --user prints the strings in the clear, as qpdf reads them with the same password.
TEST_P(EncryptedObject, PrintsItsStringsDeciphered) {
    lvtest::TempDir dir;
    const std::string base = dir.File("base.pdf"), enc = dir.File("enc.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(base, lvtest::MakeBasePdf(1)));
    ASSERT_TRUE(lvtest::QpdfEncrypt(base, enc, GetParam(), "user", "owner"));
    std::smatch m;
    const std::string trailer = lvtest::QpdfShowObject(enc, "trailer", "user");
    ASSERT_TRUE(std::regex_search(trailer, m, std::regex("/Info ([0-9]+) 0 R"))) << trailer;
    for (const std::vector<std::string>& pw :
         {std::vector<std::string>{"--user", "user"}, std::vector<std::string>{"--owner", "owner"}}) {
        std::vector<std::string> argv{Lvpdf(), "object", enc, m[1].str()};
        argv.insert(argv.end(), pw.begin(), pw.end());
        const lvtest::ToolResult r = lvtest::RunTool(argv);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.rfind(m[1].str() + " 0 obj", 0), 0u) << r.output;
        // Literal or hex, as the writer of the file chose.
        EXPECT_TRUE(r.output.find("(Fixture title)") != std::string::npos ||
                    r.output.find("<46697874757265207469746C65>") != std::string::npos)
            << r.output;
        EXPECT_TRUE(r.output.find("(lvtest)") != std::string::npos ||
                    r.output.find("<6C7674657374>") != std::string::npos)
            << r.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Crypts, EncryptedObject, testing::ValuesIn(lvtest::AllQpdfCrypts()),
                         [](const testing::TestParamInfo<lvtest::QpdfCrypt>& info) {
                             return std::string(lvtest::QpdfCryptName(info.param));
                         });

} // namespace
