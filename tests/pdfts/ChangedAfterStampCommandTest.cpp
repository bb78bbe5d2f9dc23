// What lvpdf verify says about a file the library stamped (invisibly and with a seal, over a
// classic and an object-stream source) after a later writer appended an update by hand: a change
// of what the page shows is "not allowed" and fails, before and after anyone extends the file's
// validity; honest additions pass. Also: a stamp too damaged to list is still reported.
#include "CertStoreSandbox.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "PdfFixtureBuilder.h"
#include "PdfValueAccess.h"
#include "StampTestSupport.h"
#include "StampedPdfMaker.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using keldorpdf::AsArray;
using keldorpdf::AsDict;

// The object numbers an attacker needs, read from the stamped file.
struct Numbers {
    int font = 0;
    int frame = 0; // the seal's layer form, 0 without a seal
    std::string stamped;
};

// The newest definition's body of an object written as plain text ("N 0 obj ... endobj").
std::string NewestBody(const std::string& pdf, int number) {
    const std::string head = "\n" + std::to_string(number) + " 0 obj";
    const std::size_t at = pdf.rfind(head);
    if (at == std::string::npos) return std::string();
    const std::size_t start = at + head.size();
    return pdf.substr(start, pdf.find("endobj", start) - start);
}

std::string WithEntry(const std::string& dictBody, const std::string& entry) {
    std::string out = dictBody;
    out.insert(out.find("<<") + 2, " " + entry + " ");
    return out;
}

struct Attack {
    const char* name;
    bool sealOnly;
    std::function<std::map<int, std::string>(const Numbers&)> objects;
    bool allowed;
};

int CatalogNumber(const std::string& pdf) {
    const std::size_t at = pdf.rfind("/Root");
    return std::atoi(pdf.c_str() + at + 5);
}

const std::vector<Attack>& Attacks() {
    static const std::vector<Attack> attacks = {
        {"font_base_font", false,
         [](const Numbers& n) {
             return std::map<int, std::string>{{n.font, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}};
         },
         false},
        {"font_differences", false,
         [](const Numbers& n) {
             return std::map<int, std::string>{
                 {n.font,
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences "
                  "[49 /nine] >> >>"}};
         },
         false},
        {"layers_shown", false,
         [](const Numbers& n) {
             const int root = CatalogNumber(n.stamped);
             return std::map<int, std::string>{
                 {root, WithEntry(NewestBody(n.stamped, root), "/OCProperties << /OCGs [] /D << /ON [] >> >>")}};
         },
         false},
        {"seal_forged", true,
         [](const Numbers& n) {
             return std::map<int, std::string>{
                 {n.frame,
                  "<< /Type /XObject /Subtype /Form /BBox [0 0 100 40] /Length 17 >>\nstream\n"
                  "BT (FORGED) Tj ET\nendstream"}};
         },
         false},
        // The seal's result layer swapped for a new form that is no result mark: another date.
        {"seal_result_layer_swapped", true,
         [](const Numbers& n) {
             const std::string frame = NewestBody(n.stamped, n.frame);
             const std::string swapped = std::regex_replace(frame, std::regex("/n1\\s*[0-9]+\\s+[0-9]+\\s+R"),
                                                            "/n1 902 0 R", std::regex_constants::format_first_only);
             EXPECT_NE(swapped, frame) << "the seal's form has no result layer";
             return std::map<int, std::string>{
                 {n.frame, swapped},
                 {902,
                  "<< /Type /XObject /Subtype /Form /BBox [0 0 100 40] /Length 21 >>\nstream\n"
                  "BT (2020-01-01) Tj ET\nendstream"}};
         },
         false},
        {"need_appearances", false,
         [](const Numbers& n) {
             const std::string catalog = NewestBody(n.stamped, CatalogNumber(n.stamped));
             const int form = std::atoi(catalog.c_str() + catalog.find("/AcroForm") + 9);
             return std::map<int, std::string>{{form, WithEntry(NewestBody(n.stamped, form), "/NeedAppearances true")}};
         },
         false},
        {"metadata", false,
         [](const Numbers& n) {
             const int root = CatalogNumber(n.stamped);
             return std::map<int, std::string>{
                 {root, WithEntry(NewestBody(n.stamped, root), "/Metadata 901 0 R")},
                 {901, "<< /Type /Metadata /Subtype /XML /Length 12 >>\nstream\n<x:xmpmeta/>\nendstream"}};
         },
         false},
        // Alone in an update, what draws nothing is still an edit.
        {"unreferenced_object", false,
         [](const Numbers&) {
             return std::map<int, std::string>{{900, "<< /Producer (a later tool) >>"}};
         },
         false},
    };
    return attacks;
}

class ChangedAfterStampCommand : public testing::Test, protected lvtest::StoredPki {
protected:
    ChangedAfterStampCommand() : lvtest::StoredPki(false) { authority.SetSigner(pki.tsa, {&pki.inter}); }

    static std::string Lvpdf() { return lvtest::ShellQuote(lvtest::BuildTool("lvpdf")); }

    int Shell(const std::string& command, std::string& output) { return lvtest::RunShell(command + " 2>&1", output); }

    std::string Path(const std::string& name) { return dir.File(name); }

    // The demo sample stamped by the library: an object-stream copy made by qpdf when asked, and
    // a visible seal when asked.
    std::string Stamped(bool objectStreams, bool seal) {
        const std::string name = std::string(objectStreams ? "stream" : "classic") + (seal ? "_seal" : "");
        std::string source = Path(name + "_source.pdf");
        std::string output;
        EXPECT_EQ(
            Shell(lvtest::ShellQuote(lvtest::BuildTool("lvdemopdf")) + " sample " + lvtest::ShellQuote(source), output),
            0)
            << output;
        if (objectStreams) {
            const std::string packed = Path(name + "_packed.pdf");
            EXPECT_EQ(lvtest::RunTool({"qpdf", "--object-streams=generate", source, packed}).exitCode, 0);
            source = packed;
        }
        const std::string stamped = Path(name + ".pdf");
        std::string command = Lvpdf() + " stamp " + lvtest::ShellQuote(source) + " " + lvtest::ShellQuote(stamped) +
                              " --url " + lvtest::ShellQuote(authority.Url());
        if (seal) command += " --seal 2 --page 0 --x 100 --y 100";
        EXPECT_EQ(Shell(command, output), 0) << output;
        return stamped;
    }

    Numbers Read(const std::string& path) {
        Numbers n;
        n.stamped = lvtest::ReadFileText(path);
        PDFDocumentFile file;
        PDDocExPassword none;
        EXPECT_EQ(file.Open(path, none, PDFEngineProfile::Library), 1);
        PDDocEx* doc = file.GetDocument();
        PDBDict* root = AsDict(doc->GetTrailerValue("Root"));
        PDBDict* pages = AsDict(root->GetValue("Pages"));
        PDBDict* page = AsDict(AsArray(pages->GetValue("Kids"))->GetAt(0));
        PDBDict* fonts = AsDict(AsDict(page->GetValue("Resources"))->GetValue("Font"));
        n.font = fonts->GetValue("F1")->GetObjNum();
        PDBArray* fields = AsArray(AsDict(root->GetValue("AcroForm"))->GetValue("Fields"));
        PDBDict* widget = AsDict(fields->GetAt(0));
        PDBDict* ap = AsDict(widget->GetValue("AP"));
        if (ap != nullptr) {
            PDBaseObj* normal = ap->GetValue("N");
            PDBDict* normalDict =
                keldorpdf::AsStream(normal) != nullptr ? keldorpdf::AsStream(normal)->GetDict() : nullptr;
            PDBDict* resources = normalDict != nullptr ? AsDict(normalDict->GetValue("Resources")) : nullptr;
            PDBDict* xobjects = resources != nullptr ? AsDict(resources->GetValue("XObject")) : nullptr;
            PDBaseObj* frame = xobjects != nullptr ? xobjects->GetValue("FRM") : nullptr;
            if (frame != nullptr) n.frame = frame->GetObjNum();
        }
        return n;
    }

    lvtest::TestTsaServer authority;
};

struct Source {
    const char* name;
    bool objectStreams;
    bool seal;
};
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class ChangedAfterStampSource : public ChangedAfterStampCommand, public testing::WithParamInterface<Source> {};

TEST_P(ChangedAfterStampSource, LaterUpdatesBeforeAndAfterAnExtension) {
    const Source& source = GetParam();
    const std::string stamped = Stamped(source.objectStreams, source.seal);
    const Numbers numbers = Read(stamped);
    ASSERT_NE(numbers.font, 0);
    if (source.seal) {
        ASSERT_NE(numbers.frame, 0);
    }
    for (const Attack& attack : Attacks()) {
        if (attack.sealOnly && !source.seal) continue;
        SCOPED_TRACE(attack.name);
        const std::string changed = Path(std::string("changed_") + attack.name + ".pdf");
        ASSERT_TRUE(lvtest::WriteFileText(changed, lvtest::AppendUpdate(numbers.stamped, attack.objects(numbers))));
        const lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", changed});
        EXPECT_EQ(check.exitCode, 0) << check.output;

        std::string output;
        EXPECT_EQ(Shell(Lvpdf() + " verify " + lvtest::ShellQuote(changed), output), attack.allowed ? 0 : 1) << output;
        EXPECT_NE(output.find(attack.allowed ? "later updates: allowed\n" : "later updates: not allowed\n"),
                  std::string::npos)
            << output;

        // Anyone may extend the file's validity; the change must still show.
        const std::string extended = Path(std::string("extended_") + attack.name + ".pdf");
        ASSERT_EQ(Shell(Lvpdf() + " extend " + lvtest::ShellQuote(changed) + " " + lvtest::ShellQuote(extended) +
                            " --url " + lvtest::ShellQuote(authority.Url()),
                        output),
                  0)
            << output;
        EXPECT_EQ(Shell(Lvpdf() + " verify --ltv " + lvtest::ShellQuote(extended), output), attack.allowed ? 0 : 1)
            << output;
        EXPECT_EQ(output.rfind(attack.allowed ? "stamp 1: status 2510 " : "stamp 1: status 2511 ", 0), 0u) << output;
        if (!attack.allowed) {
            EXPECT_NE(output.find("(valid through its long-term data, but the document was changed after "
                                  "the time stamp) "),
                      std::string::npos)
                << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ChangedAfterStampSource,
                         testing::Values(Source{"classic_invisible", false, false}, Source{"classic_seal", false, true},
                                         Source{"object_streams_invisible", true, false},
                                         Source{"object_streams_seal", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two stamps of the library and nothing else: the first is 2509 by the plain verification's rule,
// and its later update is the second stamp, which the library judges allowed.
TEST_F(ChangedAfterStampCommand, TwoOwnStampsPass) {
    for (bool seals : {false, true}) {
        SCOPED_TRACE(seals ? "seals" : "invisible");
        const std::string first = Stamped(false, seals);
        const std::string second = Path("second.pdf");
        std::string output;
        ASSERT_EQ(Shell(Lvpdf() + " stamp " + lvtest::ShellQuote(first) + " " + lvtest::ShellQuote(second) + " --url " +
                            lvtest::ShellQuote(authority.Url()) + (seals ? " --seal 3 --page 0 --x 300 --y 300" : ""),
                        output),
                  0)
            << output;
        EXPECT_EQ(Shell(Lvpdf() + " verify " + lvtest::ShellQuote(second), output), 0) << output;
        EXPECT_EQ(output.rfind("stamp 1: status 2509 ", 0), 0u) << output;
        EXPECT_NE(output.find("later updates: allowed\nstamp 2: status 2501 "), std::string::npos) << output;
    }
}

// A first stamp whose /ByteRange holds a name instead of its first number (of the same length):
// it reads damaged, and the stamps after it still get their notes.
TEST_F(ChangedAfterStampCommand, ADamagedByteRangeLeavesTheOtherStampsNotes) {
    lvtest::TsaResponder responder;
    responder.SetSigner(pki.tsa, {&pki.inter});
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(stamptest::DocumentTimeStamp("First"));
    const std::size_t range = maker.Pdf().find("/ByteRange [0000000000 ");
    ASSERT_NE(range, std::string::npos);
    maker.Builder().Patch(static_cast<std::int64_t>(range + 12) - maker.Builder().HeaderOffset(), "/Z00000000");
    maker.AddStamp(stamptest::DocumentTimeStamp("Second"));
    maker.AddStamp(stamptest::DocumentTimeStamp("Third"));
    const std::string path = Path("damaged-range.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, maker.Pdf()));
    std::string output;
    EXPECT_EQ(Shell(Lvpdf() + " verify " + lvtest::ShellQuote(path), output), 1) << output;
    EXPECT_NE(
        output.find(
            "stamp 2: status 2509 (the document was edited after the time stamp) Second\nlater updates: allowed\n"),
        std::string::npos)
        << output;
}

// A document time stamp whose /Contents lost a digit (an odd number of them): the stamp still gets
// its own line, damaged, and nothing goes to stderr.
TEST_F(ChangedAfterStampCommand, StampTooDamagedToListGetsItsOwnLine) {
    lvtest::TsaResponder responder;
    responder.SetSigner(pki.tsa, {&pki.inter});
    lvtest::StampedPdfMaker maker(responder);
    maker.AddStamp(stamptest::DocumentTimeStamp("Archive"));
    std::string pdf = maker.Pdf();
    // The first digit dropped, the bracket moved in: every offset stays, the token's bytes shift.
    const std::size_t open = pdf.rfind("/Contents <") + 10;
    pdf[open] = ' ';
    pdf[open + 1] = '<';
    const std::string path = Path("odd.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, pdf));
    lvtest::ToolResult r =
        lvtest::RunTool({lvtest::BuildTool("lvpdf"), "verify", path}, lvtest::ToolRunOptions{true, std::string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output,
              "stamp 1: status 2508 (the time stamp is damaged: its token does not match the signed bytes, "
              "or its signature dictionary is not as this system writes it) Archive\n");
    EXPECT_EQ(r.errors, "");
}

} // namespace
