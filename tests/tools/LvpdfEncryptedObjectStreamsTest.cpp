// lvpdf's writing commands on encrypted files whose /Info lives in an object stream: the /Info
// they write again (with its new /ModDate) keeps its UTF-16 strings readable for an outside reader,
// and the result takes a second stamp.
#include "CertStoreSandbox.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using lvtest::ShellQuote;

// Builds a small PDF with UTF-16 strings in its /Info, has qpdf encrypt it with object streams,
// runs one lvpdf command on it and reads the strings back with pdfinfo. Each test pairs a cipher
// with a command, six in all. The files follow one another: base, encrypted, stamped where the
// command needs a stamp, out, and again, which is out with one more stamp. The local authority and
// its certificates have to be set up before the first command that stamps.
std::string Utf16Hex(const std::string& ascii) {
    static const char digits[] = "0123456789ABCDEF";
    // FEFF is the big-endian byte order mark by which a PDF reader tells a UTF-16 text string from
    // one in PDFDocEncoding.
    std::string out = "<FEFF";
    // Each ASCII character becomes a 16-bit unit with a zero high byte: 'C' is 0x43 and gives
    // 0043. The unsigned type keeps the shift from producing a negative index into digits.
    for (unsigned char c : ascii) {
        out += "00";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// A page, and an /Info whose /Creator and /Producer are UTF-16 hex strings.
std::string Utf16InfoPdf() {
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    b.AddStream(4, "", "0 0 m 100 100 l S");
    b.AddObject(5, "<< /Creator " + Utf16Hex("Creator app") + " /Producer " + Utf16Hex("Producer lib") +
                       " /Title (Plain title) >>");
    // The standard security handler of revision 3 mixes the first /ID string into the key; a fixed
    // /ID keeps the source file the same on every run.
    b.EndRevision({},
                  "/Root 1 0 R /Info 5 0 R /ID [<00112233445566778899aabbccddeeff> "
                  "<00112233445566778899aabbccddeeff>]");
    return b.Bytes();
}

std::string PdfInfo(const fs::path& pdf) {
    lvtest::ToolRunOptions options;
    // Keeps pdfinfo's warnings out of the text that is searched. The exit status is not looked at:
    // if pdfinfo fails, the expected lines are missing and the test fails on that.
    options.stderrApart = true;
    return lvtest::RunTool({"pdfinfo", "-enc", "UTF-8", pdf.string()}, options).output;
}

struct Cipher {
    const char* name;
    lvtest::QpdfCrypt kind;
};
void PrintTo(const Cipher& c, std::ostream* os) { *os << c.name; }

struct Command {
    const char* name;
    bool stampedSource; // IN must carry a time stamp
};
void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

// Makes the shell command for one lvpdf call. property contacts no authority and takes OUT last,
// after --set; the other verbs take IN and OUT first and then the address. Paths are quoted
// because the line goes through a shell.
std::string Line(const char* verb, const fs::path& in, const fs::path& out, const std::string& url) {
    // Copied into a std::string so that the comparison below is of text, not of pointers.
    const std::string v = verb;
    if (v == "property")
        return lvtest::BuildTool("lvpdf") + " property " + ShellQuote(in) + " --set Operator=someone " +
               ShellQuote(out);
    return lvtest::BuildTool("lvpdf") + " " + v + " " + ShellQuote(in) + " " + ShellQuote(out) + " --url " + url +
           " --check 2";
}

class EncryptedObjectStreams : public ::testing::TestWithParam<std::tuple<Cipher, Command>> {};

TEST_P(EncryptedObjectStreams, InfoStringsStayReadableAndTheFileTakesASecondStamp) {
    const auto& [cipher, command] = GetParam();
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    // The certificates are made with the server's base address, so the server has to exist before
    // them.
    lvtest::StandardPki pki{dir.Path() / "pki", tsa.Http().BaseUrl()};
    tsa.SetSigner(pki.tsa, {&pki.inter});
    tsa.ServeLists(pki);
    stores.Trust(pki);

    const fs::path base = dir.Path() / "base.pdf";
    const fs::path encrypted = dir.Path() / "encrypted.pdf";
    ASSERT_TRUE(lvtest::WriteFileText(base.string(), Utf16InfoPdf()));
    // The user password is empty, so pdfinfo, qpdf and lvpdf all open the file without being given
    // one.
    ASSERT_TRUE(lvtest::QpdfEncrypt(base.string(), encrypted.string(), cipher.kind, "", "owner", true));
    // A file with object streams needs a cross-reference stream. Without this check the test could
    // pass on a file whose /Info is a plain object, and the case it is meant for would go
    // untested.
    ASSERT_NE(lvtest::QpdfShowObject(encrypted.string(), "trailer").find("/Type /XRef"), std::string::npos)
        << "qpdf wrote object streams";
    const std::string before = PdfInfo(encrypted);
    ASSERT_NE(before.find("Creator:         Creator app"), std::string::npos) << before;

    fs::path in = encrypted;
    std::string output;
    // Only extend needs this step: its input is stamped.pdf, while stamp and property start from
    // encrypted.pdf itself.
    if (command.stampedSource) {
        in = dir.Path() / "stamped.pdf";
        ASSERT_EQ(lvtest::RunShell(Line("stamp", encrypted, in, tsa.Url()), output), 0) << output;
    }
    const fs::path out = dir.Path() / "out.pdf";
    ASSERT_EQ(lvtest::RunShell(Line(command.name, in, out, tsa.Url()), output), 0) << output;
    const std::string after = PdfInfo(out);
    // The newline makes the whole value count: stray characters after "Creator app" would fail the
    // match.
    EXPECT_NE(after.find("Creator:         Creator app\n"), std::string::npos) << after;
    EXPECT_NE(after.find("Producer:        Producer lib\n"), std::string::npos) << after;
    const lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", out.string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;

    // The result is used as input once more, which shows that what the command wrote can itself be
    // read and updated, with /Info still readable afterwards.
    const fs::path again = dir.Path() / "again.pdf";
    EXPECT_EQ(lvtest::RunShell(Line("stamp", out, again, tsa.Url()), output), 0) << output;
    const std::string last = PdfInfo(again);
    EXPECT_NE(last.find("Producer:        Producer lib\n"), std::string::npos) << last;
}

const Cipher kCiphers[] = {{"Aes256", lvtest::QpdfCrypt::R6}, {"Rc4128", lvtest::QpdfCrypt::R3}};
const Command kCommands[] = {{"stamp", false}, {"extend", true}, {"property", false}};

INSTANTIATE_TEST_SUITE_P(Commands, EncryptedObjectStreams,
                         ::testing::Combine(::testing::ValuesIn(kCiphers), ::testing::ValuesIn(kCommands)),
                         [](const auto& info) {
                             // Joins both names, as in Aes256_stamp, so that each of the six
                             // combinations has a unique one.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
