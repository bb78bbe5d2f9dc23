// Names written with #xx escapes read as the names they stand for, as readers read them: a file
// whose own objects, whose later update or whose signature dictionary spells its names so is
// stamped, verified and extended as the plainly spelled file is; and what the engine writes again
// of odd names passes qpdf --check and reads as the same names.
#include "CertStoreSandbox.h"
#include "LaterUpdateFixtures.h"
#include "LibraryUpdateSupport.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDDocEx.h"
#include "PdfFixtureBuilder.h"
#include "PdfValueAccess.h"
#include "QpdfFixtures.h"
#include "StampTestSupport.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using Spellings = std::vector<std::pair<std::string, std::string>>;

// A TSA and CRL server without a request limit, its PKI trusted through the user's stores.
struct EscapedAuthority {
    // Members are built in the order they are declared, and each needs the ones above it: the PKI
    // writes its files under dir and takes the server's base URL, and the responder signs with the
    // PKI's TSA certificate. Moving one up would hand it an object that is not built yet.
    lvtest::TempDir dir;
    lvtest::TestTsaServer server{lvtest::LoopbackHttpServer::Limits{0, std::chrono::milliseconds(0), 0}};
    lvtest::StandardPki pki{dir.Path() / "pki", server.Http().BaseUrl()};
    lvtest::TsaResponder responder{pki.tsa, {&pki.inter}};
    EscapedAuthority() {
        server.SetSigner(pki.tsa, {&pki.inter});
        server.ServeLists(pki);
        // A fixed signing time gives every token from this responder the same time, so the reports
        // of two separately made files can be compared as whole strings.
        responder.Options().genTime = stamptest::kMakerSigningTime;
    }
};

// Built on first use and kept until the process ends, so all the tests here share one server and
// one PKI.
EscapedAuthority& Authority() {
    static EscapedAuthority authority;
    return authority;
}

// Applies the pairs one after the other, each to the result of the one before, so an earlier pair
// can hide text from a later one. The search goes on behind the inserted text, which keeps a
// replacement that contains its own pattern from being replaced again. The first string of a pair
// must not be empty, since an empty pattern matches at every position and the loop would not end.
std::string Respelled(std::string text, const Spellings& spellings) {
    for (const auto& [from, to] : spellings)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

// A two-page document, each object spelled as given (Spellings applied to every body).
std::string SourcePdf(const Spellings& spellings) {
    // The spellings reach the object bodies passed through add. The two content streams and the
    // trailer entries go to the builder directly and stay plain in both variants.
    lvtest::PdfFixtureBuilder b("1.7");
    const auto add = [&](int number, const std::string& body) { b.AddObject(number, Respelled(body, spellings)); };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // /MediaBox stands on the page tree node alone, so both pages inherit it through /Parent. In
    // the escaped variant a reader has to understand the escaped spelling of both keys to find the
    // page size.
    add(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    add(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
    b.AddStream(4, "", "BT /F1 24 Tf 72 700 Td (Pay 100 EUR) Tj ET");
    add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The second page differs from the first on purpose: it has empty resources and an explicit
    // /Rotate 0, which gives the comparison of rewritten pages a value to check.
    add(6, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << >> /Rotate 0 >>");
    b.AddStream(7, "", "0 0 m 100 100 l S");
    // A constant /ID keeps the source bytes the same from run to run, so the plain and the escaped
    // document differ in their spellings alone.
    b.EndRevision({}, "/Root 1 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
    return b.Bytes();
}

// Every key and /Type value of the source written with escapes, in upper and lower case hex.
const Spellings kObjectSpellings = {
    {"/Type /Catalog", "/T#79pe /C#61talog"},
    {"/Type /Pages", "/Typ#65 /P#61ges"},
    {"/Type /Page ", "/#54ype /Pag#65 "},
    {"/Type /Font", "/T#79pe /F#6fnt"},
    {"/Pages ", "/P#61ges "},
    {"/Kids", "/K#69ds"},
    {"/Count", "/C#6Funt"},
    {"/MediaBox", "/Media#42ox"},
    {"/Parent", "/P#61rent"},
    {"/Contents", "/Cont#65nts"},
    {"/Resources", "/R#65sources"},
    {"/Font <<", "/F#6Fnt <<"},
    {"/Rotate", "/Rot#61te"},
    {"/Subtype /Type1", "/Sub#74ype /Type#31"},
    {"/BaseFont /Helvetica", "/BaseF#6Fnt /Helvetic#61"},
};

class EscapedNames : public testing::Test {
protected:
    // Adds the test PKI to the sandboxed user stores before each test. Without it the chains of
    // the stamps would not end at a trusted root.
    void SetUp() override { stamptest::TrustPki(stores_, Authority().pki); }
    // The verify target is a setting of the whole library, so it goes back to 1 after each test
    // and cannot leak into the next one.
    void TearDown() override { KELDORPDFSetVerifyTarget(1); }

    // Runs the lvpdf tool through the shell and returns its exit code. Standard error is joined to
    // the output, so a failing assertion can print the reason. The callers test how the output
    // begins, which relies on it holding the text of the latest call alone.
    static int Lvpdf(const std::string& arguments, std::string& output) {
        return lvtest::RunShell(lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " " + arguments + " 2>&1", output);
    }
    std::string File(const std::string& name) const { return dir_.File(name); }
    // For names that go into an Lvpdf command line. File gives the bare path, for calls that do
    // not pass through a shell.
    std::string Q(const std::string& name) const { return lvtest::ShellQuote(dir_.File(name)); }
    std::string Url() const { return " --url " + Authority().server.Url() + " --check 2"; }
    static void ExpectQpdfCheck(const std::string& path) {
        // qpdf exits with 0 when it finds neither errors nor warnings, so a file that qpdf merely
        // has to repair fails here too.
        const lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path});
        EXPECT_EQ(check.exitCode, 0) << path << "\n" << check.output;
    }

    lvtest::TempDir dir_;
    lvtest::CertStoreSandbox stores_;
};

// The page a stamp writes again, the seal drawn on it and the extension: each as on the plainly
// spelled document.
TEST_F(EscapedNames, ADocumentSpelledWithEscapesIsStampedVerifiedAndExtended) {
    // The plain document runs through the same steps as a control: if both variants fail, the
    // escapes are not the cause.
    const std::string plain = SourcePdf({});
    const std::string escaped = SourcePdf(kObjectSpellings);
    // Respelled says nothing when a pattern does not match. This makes sure that the escapes
    // really are in the file and that the test does not compare two plain documents.
    ASSERT_NE(escaped.find("/Cont#65nts 4 0 R"), std::string::npos);
    ASSERT_TRUE(lvtest::WriteFileText(File("escaped.pdf"), escaped));
    ASSERT_TRUE(lvtest::WriteFileText(File("plain.pdf"), plain));
    ExpectQpdfCheck(File("escaped.pdf"));

    // The three cases make the engine touch different pages: no visible seal, a seal on the first
    // page (index 0), and a band on the last one, which --page -1 selects.
    const struct {
        const char* name;
        std::string options;
    } stamps[] = {
        {"invisible", ""},
        {"seal", " --seal 2 --page 0 --x 300 --y 300"},
        {"band on the last page", " --seal 3 --page -1 --x 20 --y 20"},
    };
    for (const auto& s : stamps) {
        SCOPED_TRACE(s.name);
        std::string output;
        for (const char* source : {"plain", "escaped"}) {
            const std::string in = std::string(source) + ".pdf";
            const std::string out = std::string(source) + "-stamped.pdf";
            // An assertion rather than an expectation, because verify and extend below read the
            // file this step writes.
            ASSERT_EQ(Lvpdf("stamp " + Q(in) + " " + Q(out) + Url() + s.options, output), 0) << source << output;
            ExpectQpdfCheck(File(out));
            EXPECT_EQ(Lvpdf("verify " + Q(out), output), 0) << source << output;
            // rfind with position 0 looks at the start of the string alone, so this asks whether
            // the report begins with the given text.
            EXPECT_EQ(output.rfind("stamp 1: status 2501 ", 0), 0u) << source << output;
            const std::string extended = std::string(source) + "-extended.pdf";
            ASSERT_EQ(Lvpdf("extend " + Q(out) + " " + Q(extended) + Url(), output), 0) << source << output;
            ExpectQpdfCheck(File(extended));
            // The extended file is verified with --ltv and has to reach status 2510, where the
            // freshly stamped one gave 2501.
            EXPECT_EQ(Lvpdf("verify --ltv " + Q(extended), output), 0) << source << output;
            EXPECT_EQ(output.rfind("stamp 1: status 2510 ", 0), 0u) << source << output;
        }
        // The stamp's page as qpdf reads it: the same entries whatever the source's spelling.
        const lvtest::PdfStructure plainStamped(lvtest::ReadFileText(File("plain-stamped.pdf")));
        // The files of the latest case are compared, since each round of the outer loop writes
        // over the same output names.
        const lvtest::PdfStructure escapedStamped(lvtest::ReadFileText(File("escaped-stamped.pdf")));
        for (int page : {0, 1}) {
            const int p = plainStamped.Page(page), e = escapedStamped.Page(page);
            // For /Contents and /Annots the test compares whether the entry is there, not its
            // value, because the values may be references whose object numbers need not agree.
            // /Rotate is a plain number and is compared as it is.
            EXPECT_EQ(plainStamped.Value(p, "/Contents").empty(), escapedStamped.Value(e, "/Contents").empty());
            EXPECT_EQ(plainStamped.Value(p, "/Annots").empty(), escapedStamped.Value(e, "/Annots").empty()) << page;
            EXPECT_EQ(plainStamped.Value(p, "/Rotate"), escapedStamped.Value(e, "/Rotate")) << page;
        }
    }
}

// A later update writes the catalog again with escapes (the same entries): the stamp before it is
// still the system's, and lvpdf extend stamps the file again.
TEST_F(EscapedNames, ACatalogWrittenAgainWithEscapesKeepsTheStamp) {
    // The source is plain here. The escapes come in with the later update alone, after the stamp
    // has been made.
    ASSERT_TRUE(lvtest::WriteFileText(File("plain.pdf"), SourcePdf({})));
    std::string output;
    ASSERT_EQ(Lvpdf("stamp " + Q("plain.pdf") + " " + Q("stamped.pdf") + Url(), output), 0) << output;
    const std::string stamped = lvtest::ReadFileText(File("stamped.pdf"));
    const lvtest::PdfStructure structure(stamped);
    const int root = structure.Root();
    // The new catalog starts from the text of the stamped one, so it keeps the /AcroForm entry
    // that leads to the signature field. A catalog written by hand could lose that entry and the
    // stamp with it.
    const std::string body = structure.Body(root);
    const std::string respelled = Respelled(
        body, {{"/Type /Catalog", "/T#79pe /C#61talog"}, {"/AcroForm", "/A#63roForm"}, {"/Pages", "/P#61ges"}});
    // The patterns depend on how the body text is laid out, such as the single space in "/Type
    // /Catalog". The two checks stop the test if the layout no longer matches; the second names
    // /AcroForm, the key that matters most here.
    ASSERT_NE(respelled, body);
    ASSERT_NE(respelled.find("/A#63roForm"), std::string::npos) << body;
    lvtest::LaterUpdate update;
    // Using the same object number makes the appended object replace the catalog, since in a PDF
    // the newest revision of an object counts.
    update.objects[root] = respelled;
    ASSERT_TRUE(lvtest::WriteFileText(File("later.pdf"), lvtest::AppendLaterUpdate(stamped, update)));
    ExpectQpdfCheck(File("later.pdf"));

    EXPECT_EQ(Lvpdf("stamps " + Q("later.pdf"), output), 0) << output;
    // The listing separates its columns with tabs. The last one has to say that the stamp is
    // unchanged although a revision follows it.
    EXPECT_NE(output.find("KAVELMOR3161_1\tdoc-timestamp\t1\tunchanged\n"), std::string::npos) << output;
    // The catalog written again unchanged changes nothing a reader sees.
    EXPECT_EQ(Lvpdf("verify " + Q("later.pdf"), output), 0) << output;
    // With an update behind the stamp the status is 2509 instead of the 2501 of a file that ends
    // with its stamp, yet verify still exits with 0.
    EXPECT_EQ(output.rfind("stamp 1: status 2509 ", 0), 0u) << output;
    EXPECT_NE(output.find("later updates: allowed\n"), std::string::npos) << output;
    ASSERT_EQ(Lvpdf("extend " + Q("later.pdf") + " " + Q("extended.pdf") + Url(), output), 0) << output;
    ExpectQpdfCheck(File("extended.pdf"));
    EXPECT_EQ(Lvpdf("verify --ltv " + Q("extended.pdf"), output), 0) << output;
    EXPECT_EQ(output.rfind("stamp 1: status 2510 ", 0), 0u) << output;
}

// The signature dictionary and the field spelled with escapes: the stamp is read as the one
// spelled plainly (filter, sub-filter, /Type, the field's /FT, the build's name).
TEST_F(EscapedNames, SignatureDictionariesAndFieldsSpelledWithEscapes) {
    // One row per group of names, so a failure points to the name that was not understood. The
    // three helpers below start from a ready-made stamp and add the spellings to it.
    struct Row {
        const char* name;
        lvtest::StampOptions options;
        const char* verify; // lvpdf verify options
    };
    const auto own = [](Spellings spellings) {
        lvtest::StampOptions o = stamptest::OwnStamp("Own");
        o.spellings = std::move(spellings);
        return o;
    };
    const auto foreign = [](Spellings spellings) {
        lvtest::StampOptions o = stamptest::ForeignDocTimeStamp("Archive");
        o.spellings = std::move(spellings);
        return o;
    };
    const auto archive = [](Spellings spellings) {
        lvtest::StampOptions o = stamptest::DocumentTimeStamp("Archive");
        o.spellings = std::move(spellings);
        return o;
    };
    // Some patterns carry extra characters to stay exact: "/V " with its space does not match a
    // longer key that begins with /V, and "/T (" does not match /Type. The escapes keep the
    // meaning: #56 is V, #54 is T and #2E is the full stop.
    const Row rows[] = {
        {"own filter", own({{"/Filter /lumi_VESKO.KAVELMOR", "/F#69lter /lumi_VESKO#2EKAVELMOR"}}), ""},
        {"own sub-filter", own({{"/SubFilter /ETSI.RFC3161", "/Sub#46ilter /ETSI#2erfc3161"}}), ""},
        {"own field type", own({{"/FT /Sig", "/F#54 /S#69g"}, {"/Subtype /Widget", "/S#75btype /Widg#65t"}}), ""},
        {"own build and imprint", own({{"/Name /lumi", "/N#61me /lum#69"}, {"/ImprintInfo", "/Imprint#49nfo"}}), ""},
        {"own field value", own({{"/V ", "/#56 "}, {"/T (", "/#54 ("}}), ""},
        {"standard document time stamp",
         foreign({{"/Type /DocTimeStamp", "/Type /DocTim#65Stamp"},
                  {"/Filter /Adobe.PPKLite", "/Filter /Adobe#2EPPKLite"},
                  {"/SubFilter /ETSI.RFC3161", "/SubFilter /ETSI#2ERFC3161"}}),
         " --target 0"},
        {"own document time stamp",
         archive({{"/Type /DocTimeStamp", "/#54ype /#44ocTimeStamp"},
                  {"/Filter << /Name /lumi_VESKO.KAVELMOR", "/Filter << /Name /lumi_VESKO#2eKAVELMOR"}}),
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lvtest::StampedPdfMaker maker(Authority().responder);
        const std::string plainName = row.options.fieldName;
        lvtest::StampOptions plain = row.options;
        // The control stamp has the same options without the spellings, so its report is what the
        // escaped one has to produce.
        plain.spellings.clear();
        maker.AddStamp(plain);
        const std::string plainPath = File("plain-sig.pdf");
        ASSERT_TRUE(lvtest::WriteFileText(plainPath, maker.Pdf()));
        std::string expected;
        Lvpdf("verify " + lvtest::ShellQuote(plainPath) + row.verify, expected);
        // Checks that the control is valid and carries the expected field name. Otherwise two
        // equal error reports would pass the comparison below.
        ASSERT_EQ(expected.rfind("stamp 1: status 2501 (valid) " + plainName, 0), 0u) << expected;

        lvtest::StampedPdfMaker escapedMaker(Authority().responder);
        escapedMaker.AddStamp(row.options);
        const std::string path = File("escaped-sig.pdf");
        ASSERT_TRUE(lvtest::WriteFileText(path, escapedMaker.Pdf()));
        // Each replacement must be found in the finished file. A pattern that matched nothing
        // would leave the stamp plain and make its row prove nothing.
        for (const auto& [from, to] : row.options.spellings)
            ASSERT_NE(escapedMaker.Pdf().find(to), std::string::npos) << to;
        std::string output;
        EXPECT_EQ(Lvpdf("verify " + lvtest::ShellQuote(path) + row.verify, output), 0) << output;
        // The whole report is compared, not just the status, so a field name, filter or time that
        // reads differently shows up as well.
        EXPECT_EQ(output, expected);
        EXPECT_EQ(Lvpdf("stamps " + lvtest::ShellQuote(path), output), 0) << output;
    }
}

// Odd names written again by the engine: a valid file whose names qpdf reads as before.
TEST(EscapedNamesWriter, OddNamesWrittenAgainReadTheSameInQpdf) {
    lvtest::TempDir dir;
    // Keys and values: escaped white-space, delimiters and "#", upper and lower case hex, bytes
    // above 0x7E raw and escaped, an escape of a regular character.
    const std::string odd =
        "<< /Type /Odd#20Thing /A#20B (space) /a#28b#29 (parens) /Hash#23 (hash) "
        "/Slash#2fKey (slash) /Caf\xE9 (raw byte) /Caf#C3#A9 (utf-8) /N#61me (plain) "
        "/List [/x#5By#5D /#7Bz#7D /p#25q /Tab#09 /#C3#A9t#C3#A9] >>";
    lvtest::PdfFixtureBuilder b("1.7");
    // The catalog refers to the odd dictionary through /Odd, so object 4 is a reachable part of
    // the document.
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /Odd 4 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.AddObject(4, odd);
    b.EndRevision({}, "/Root 1 0 R");
    const std::string source = dir.File("odd.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(source, b.Bytes()));
    const lvtest::ToolResult sourceCheck = lvtest::RunTool({"qpdf", "--check", source});
    ASSERT_EQ(sourceCheck.exitCode, 0) << sourceCheck.output;
    // qpdf's own view of the object before the rewrite. Comparing it with the view afterwards
    // tests the meaning of the names, independently of how the engine spells them.
    const std::string before = lvtest::QpdfShowObject(source, "4");
    ASSERT_FALSE(before.empty());

    const std::string out = dir.File("rewritten.pdf");
    stamptest::WriteUpdate(source, out, nullptr, [](PDDocEx* document) {
        PDBDict* dict = keldorpdf::AsDict(document->GetObject(4, 0, false, -1));
        ASSERT_NE(dict, nullptr);
        // The keys are looked up in decoded form: /A#20B is found as "A B" and /Slash#2fKey as
        // "Slash/Key".
        EXPECT_NE(dict->GetValue("A B"), nullptr);
        EXPECT_NE(dict->GetValue("a(b)"), nullptr);
        EXPECT_NE(dict->GetValue("Hash#"), nullptr);
        EXPECT_NE(dict->GetValue("Slash/Key"), nullptr);
        // The byte E9 and the pair C3 A9 are two different keys. Names are compared byte by byte,
        // and an encoding that would show both as the same letter plays no part.
        EXPECT_NE(dict->GetValue("Caf\xE9"), nullptr);
        EXPECT_NE(dict->GetValue("Caf\xC3\xA9"), nullptr);
        EXPECT_NE(dict->GetValue("Name"), nullptr);
        EXPECT_TRUE(keldorpdf::NameIs(dict->GetValue("Type"), "Odd Thing"));
        // Marking the dictionary makes the engine write object 4 again. Its content does not
        // change, so any difference comes from the writing of names.
        dict->MarkModified();
    });
    const std::string written = lvtest::ReadFileText(out);
    // The update is appended behind the untouched source, so cutting off the source's length
    // leaves what the engine wrote. Searching the whole file would also find the names of the
    // source.
    const std::string update = written.substr(b.Bytes().size());
    EXPECT_NE(update.find("/A#20B"), std::string::npos) << update;
    // The writer has one form of its own: the raw byte E9 comes out as #E9, the lower case #2f as
    // #2F, and #61, which stands for an ordinary letter, as that letter.
    EXPECT_NE(update.find("/Caf#E9"), std::string::npos) << update;
    EXPECT_NE(update.find("/Caf#C3#A9"), std::string::npos) << update;
    EXPECT_NE(update.find("/Hash#23"), std::string::npos) << update;
    EXPECT_NE(update.find("/Slash#2FKey"), std::string::npos) << update;
    EXPECT_NE(update.find("/Name"), std::string::npos) << update;
    EXPECT_NE(update.find("/Tab#09"), std::string::npos) << update;
    const lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(lvtest::QpdfShowObject(out, "4"), before);
}

// Names of our own objects are written byte for byte as before: no escape where none is needed.
TEST(EscapedNamesWriter, OrdinaryNamesAreWrittenAsTheyAre) {
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>");
    // The last name collects punctuation that PDF counts as regular characters. None of these is
    // white-space, a delimiter or "#", so none needs an escape.
    b.AddObject(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Name /F1.a_b-c+d*e'f\"g!h@i$j^k&l~m >>");
    b.EndRevision({}, "/Root 1 0 R");
    lvtest::TempDir dir;
    ASSERT_TRUE(lvtest::WriteFileText(dir.File("plain.pdf"), b.Bytes()));
    stamptest::WriteUpdate(dir.File("plain.pdf"), dir.File("out.pdf"), nullptr,
                           [](PDDocEx* document) { document->GetObject(4, 0, false, -1)->MarkModified(); });
    const std::string update = lvtest::ReadFileText(dir.File("out.pdf")).substr(b.Bytes().size());
    // The expected text also fixes the layout: no spaces between the tokens and the keys in
    // alphabetical order, whereas the source begins with /Type.
    EXPECT_NE(update.find("<</BaseFont/Helvetica-Bold/Name/F1.a_b-c+d*e'f\"g!h@i$j^k&l~m/Subtype/Type1/Type/Font>>"),
              std::string::npos)
        << update;
}

} // namespace
