// Validation through the host: acrohost loads the signature-handler plug-in beside the probe, the
// probe presses the host's validate command (DigSigHFT 16) on every signature field, and each
// field's answer and stored result are read from the transcript. Files are stamped with the
// system's layout by the test maker (as the library writes them), or by the plug-in itself, and
// the library's own verdict on the same file is the reference.
#include "LegacySealPdf.h"
#include "LibraryVerification.h"
#include "PdfFixtureBuilder.h"
#include "PluginRun.h"
#include "PngImage.h"
#include "StampTestSupport.h"
#include "TempDir.h"
#include "TestNames.h"
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kConfirmed = "1 2513 2515";
using stamptest::kMakerSigningTime;

struct Outcome : lvtest::PluginRunOutcome {
    // The probe's first "Event" line that starts with `what`, without the prefix.
    std::string Event(const std::string& what) const {
        const std::string prefix = "Event: StamperProbe " + what;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.compare(0, prefix.size(), prefix) == 0) return l.substr(prefix.size() - what.size());
        return "(no " + what + ")";
    }
    bool Shows(const std::string& part) const { return text.find(part) != std::string::npos; }
};

class ValidationFlowTest : public ::testing::Test {
public:
    static stamptest::Authority& Authority() { return stamptest::SharedAuthority(); }

    // Tokens of the authority's TSA, whose certificate's revocation lists the server hands out.
    static lvtest::TsaResponder& Responder() {
        static lvtest::TsaResponder responder(Authority().pki.tsa, {&Authority().pki.inter});
        responder.Options().genTime = kMakerSigningTime;
        return responder;
    }

protected:
    void SetUp() override { stamptest::TrustPki(stores_, Authority().pki); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.File(name);
        lvtest::WriteFileText(path, bytes);
        return path;
    }

    // One stamp of the given options on a two-page document.
    std::string Stamped(const std::string& name, const lvtest::StampOptions& options,
                        const std::function<void(lvtest::StampedPdfMaker&)>& after = {}) {
        lvtest::StampedPdfMaker maker(Responder());
        maker.AddStamp(options);
        if (after) after(maker);
        return Write(name, maker.Pdf());
    }

    // The settings: a TSA for the plug-in's own signing, the plain RFC 3161 road.
    void Configure() {
        const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
        fs::create_directories(settings);
        lvtest::WriteFileText((settings / "lumivane_KAVELMOR.ini").string(),
                              "[Init]\nFirstInit=0\n[Action]\nTSServer=" + Authority().server.Url() +
                                  "\nProtocol=1\n[BASE]\nSaveOverWrite=1\nReadOnly=0\n[SealFace]\nVisible=0\n");
    }

    // Opens the file, runs the script lines and closes it again.
    Outcome Run(const std::string& open, const std::vector<std::string>& lines,
                const std::vector<std::string>& answers = {}) {
        const fs::path plugins = lvtest::NewPluginFolder(dir_, runs_);
        lvtest::PlaceDigSig(plugins, DIGSIG_PLUGIN, DIGSIG_IMAGES, DIGSIG_ZONES);
        lvtest::PlacePlugin(DIGSIG_PROBE, plugins, "StamperProbe.so");
        std::vector<std::string> script{open};
        script.insert(script.end(), lines.begin(), lines.end());
        script.push_back("close");
        const lvtest::PluginRunRequest request{plugins, "", false, {}, answers, script, {}};
        Outcome out;
        static_cast<lvtest::PluginRunOutcome&>(out) = lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
        return out;
    }
    Outcome Validate(const std::string& path, const std::vector<std::string>& before = {}) {
        std::vector<std::string> lines = before;
        lines.push_back("press probe:Validate");
        return Run("open " + path, lines);
    }

    // A one-page document stamped with a visible seal of the kind by `lvpdf stamp`.
    std::string LibrarySeal(int kind) {
        lvtest::PdfFixtureBuilder b("1.4");
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
        b.EndRevision({}, "/Root 1 0 R");
        const std::string in = Write("in.pdf", b.Bytes());
        const std::string out = dir_.File("seal" + std::to_string(kind) + ".pdf");
        const lvtest::ToolResult r = lvtest::RunTool({lvtest::BuildTool("lvpdf"),
                                                      "stamp",
                                                      in,
                                                      out,
                                                      "--url",
                                                      Authority().server.Url(),
                                                      "--check",
                                                      "2",
                                                      "--zone",
                                                      "1:540",
                                                      "--seal",
                                                      std::to_string(kind),
                                                      "--page",
                                                      "0",
                                                      "--x",
                                                      "20",
                                                      "--y",
                                                      "30",
                                                      "--unit",
                                                      "mm",
                                                      "--origin",
                                                      "top",
                                                      "--background",
                                                      "3",
                                                      "--date-format",
                                                      "1",
                                                      "--time-format",
                                                      "1"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return out;
    }

    lvtest::TempDir dir_;
    lvtest::CertStoreSandbox stores_;
    int runs_ = 0;
};

// Every byte of a file's last "/Contents <...>" digits in lower case.
std::string LowerCaseContents(std::string bytes) {
    const std::size_t at = bytes.rfind("/Contents <") + 11;
    for (std::size_t i = at; i < bytes.size() && bytes[i] != '>'; ++i)
        bytes[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i])));
    return bytes;
}

using stamptest::FlipSignedByte;

using stamptest::DocumentTimeStamp;

// ---- stamps of the system's layout, as the library lays them out ----

struct StampCase {
    std::string name;
    std::function<lvtest::StampOptions()> options;
    std::function<std::string(std::string)> tamper; // applied to the stamped file's bytes
    std::function<void(lvtest::StampedPdfMaker&)> after;
    std::string result; // stored status and TSA checks
    int state;          // the host's validity state
    bool libraryAgrees; // the library's verdict on the file is the same status
};
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class LibraryLayoutTest : public ValidationFlowTest, public ::testing::WithParamInterface<StampCase> {};

TEST_P(LibraryLayoutTest, IsJudgedAsTheLibraryJudgesIt) {
    const StampCase& c = GetParam();
    lvtest::StampedPdfMaker maker(Responder());
    maker.AddStamp(c.options());
    if (c.after) c.after(maker);
    const std::string path = Write("stamped.pdf", c.tamper ? c.tamper(maker.Pdf()) : maker.Pdf());
    Outcome out = Validate(path);
    const std::string field = c.options().fieldName;
    EXPECT_EQ(out.Event("validate"), "validate " + field + " state " + std::to_string(c.state) + " result " + c.result)
        << out.output;
    if (c.libraryAgrees) {
        EXPECT_EQ(std::to_string(VerifyNewestWithLibrary(Authority().pki, path)), c.result.substr(0, 4));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, LibraryLayoutTest,
    ::testing::Values(StampCase{"InHouseStamp",
                                [] { return stamptest::OwnStamp("Own"); },
                                {},
                                {},
                                std::string("2501 ") + kConfirmed,
                                4,
                                true},
                      StampCase{"DocumentTimeStampOfAnotherWriter",
                                [] { return DocumentTimeStamp("Archive"); },
                                {},
                                {},
                                std::string("2501 ") + kConfirmed,
                                4,
                                true},
                      StampCase{"Md5Token",
                                [] {
                                    lvtest::StampOptions o = stamptest::OwnStamp("Own");
                                    o.hash = "md5";
                                    return o;
                                },
                                {},
                                {},
                                std::string("2501 ") + kConfirmed,
                                4,
                                false},
                      StampCase{"LowerCaseContents",
                                [] { return stamptest::OwnStamp("Own"); },
                                &LowerCaseContents,
                                {},
                                std::string("2501 ") + kConfirmed,
                                4,
                                true},
                      StampCase{"FlippedSignedByte",
                                [] { return stamptest::OwnStamp("Own"); },
                                &FlipSignedByte,
                                {},
                                std::string("2508 ") + kConfirmed,
                                2,
                                true},
                      StampCase{"LaterContentChange",
                                [] { return stamptest::OwnStamp("Own"); },
                                {},
                                [](lvtest::StampedPdfMaker& m) { m.ChangeContentStream(0); },
                                std::string("2509 ") + kConfirmed,
                                4,
                                true},
                      // A build older than the one that writes document time stamps is no stamp of the system.
                      StampCase{"DocumentTimeStampOfBuild18",
                                [] {
                                    lvtest::StampOptions o = DocumentTimeStamp("Archive");
                                    o.buildName = "lumi_VESKO.KAVELMOR";
                                    o.filterRevision = 18;
                                    return o;
                                },
                                {},
                                {},
                                std::string("2508 ") + kConfirmed,
                                2,
                                false},
                      StampCase{"SubFilterAsString",
                                [] {
                                    lvtest::StampOptions o = DocumentTimeStamp("Archive");
                                    o.subFilter = "(ETSI.RFC3161)";
                                    return o;
                                },
                                {},
                                {},
                                std::string("2508 ") + kConfirmed,
                                2,
                                true}),
    [](const auto& info) { return lvtest::TestNamePart(info.param.name); });

// ---- visible seals stamped by the library's tool ----

// Every "Event: StamperProbe <what>" line, without the prefix, in order.
std::vector<std::string> Events(const Outcome& out, const std::string& what) {
    std::vector<std::string> all;
    const std::string prefix = "Event: StamperProbe " + what;
    std::istringstream in(out.text);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, prefix.size(), prefix) == 0) all.push_back(l.substr(prefix.size() - what.size()));
    return all;
}

// "marks <T> n1 <a> n3 <b>" as {a, b}.
std::pair<std::string, std::string> Layers(const std::string& marks) {
    const std::size_t n1 = marks.find(" n1 ") + 4;
    const std::size_t n3 = marks.find(" n3 ");
    return {marks.substr(n1, n3 - n1), marks.substr(n3 + 4)};
}

class SealKindTest : public ValidationFlowTest, public ::testing::WithParamInterface<int> {};

TEST_P(SealKindTest, AValidSealShowsTheValidPictureOverItsOwnFirstLayer) {
    const std::string path = LibrarySeal(GetParam());
    Outcome out = Validate(path);
    EXPECT_EQ(out.Event("validate"), std::string("validate lumivane KAVELMOR3161_1 state 4 result 2501 ") + kConfirmed)
        << out.output;
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), 2501);
    // After the validation: a new object behind "n1", the seal's own "n3".
    Outcome again = Run("open " + path, {"press probe:Marks", "press probe:Validate", "press probe:Marks"});
    std::vector<std::string> both = Events(again, "marks");
    ASSERT_EQ(both.size(), 2u) << again.output;
    const auto before = Layers(both[0]);
    const auto after = Layers(both[1]);
    EXPECT_NE(after.first, before.first) << again.output;
    EXPECT_NE(after.first, "none");
    EXPECT_EQ(after.second, before.second);
}

TEST_P(SealKindTest, AChangedSealTextIsAlteredAndShowsTheInvalidPictureOverItsOwnThirdLayer) {
    std::string bytes = lvtest::ReadFileText(LibrarySeal(GetParam()));
    // The seal's time text (its layer stream, /ImprintInfo 7, at offset /ImprintInfo 13) is
    // written after the token: a changed digit is seen only by the comparison with the token's
    // time, never by the digest.
    std::vector<long long> imprint;
    std::istringstream numbers(bytes.substr(bytes.find('[', bytes.rfind("/ImprintInfo")) + 1));
    for (long long v; imprint.size() < 17 && numbers >> v;)
        imprint.push_back(v);
    ASSERT_EQ(imprint.size(), 17u);
    const std::size_t layer = bytes.rfind("\n" + std::to_string(imprint[7]) + " 0 obj");
    ASSERT_NE(layer, std::string::npos);
    const std::size_t data = bytes.find("stream", layer) + 6;
    const std::size_t at = data + (bytes[data] == '\r' ? 2 : 1) + static_cast<std::size_t>(imprint[13]);
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(bytes[at]))) << bytes.substr(at, 8);
    bytes[at] = bytes[at] == '0' ? '1' : '0';
    const std::string path = Write("changed.pdf", bytes);
    Outcome out = Run("open " + path, {"press probe:Marks", "press probe:Validate", "press probe:Marks"});
    EXPECT_EQ(out.Event("validate").substr(0, 56), "validate lumivane KAVELMOR3161_1 state 2 result 2508 1 2")
        << out.output;
    EXPECT_EQ(std::to_string(VerifyNewestWithLibrary(Authority().pki, path)), "2508");
    std::vector<std::string> both = Events(out, "marks");
    ASSERT_EQ(both.size(), 2u) << out.output;
    EXPECT_EQ(Layers(both[1]).first, Layers(both[0]).first);
    EXPECT_NE(Layers(both[1]).second, Layers(both[0]).second);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SealKindTest, ::testing::Values(2, 3),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

// ---- the plug-in's own stamp ----

TEST_F(ValidationFlowTest, ADocumentTimeStampOfThePluginVerifiesAsTheLibraryJudgesIt) {
    Configure();
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>");
    b.AddStream(4, "", "BT /F1 12 Tf 72 720 Td (Stamp me) Tj ET");
    b.AddObject(5, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Stamp1) /F 4 /P 3 0 R /Rect [0 0 0 0] >>");
    b.EndRevision({}, "/Root 1 0 R");
    const std::string path = dir_.File("road.pdf");
    ASSERT_TRUE(b.WriteTo(path));
    Outcome signedRun = Run("open " + path, {"press probe:Sign"});
    ASSERT_EQ(signedRun.Event("sign"), "sign 1 flags 2|4|8 failure 0") << signedRun.output;
    Outcome out = Validate(path);
    EXPECT_EQ(out.Event("validate"), std::string("validate Stamp1 state 4 result 2501 ") + kConfirmed) << out.output;
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), 2501);
}

// ---- stamps with validation data, extended by a document time stamp ----

TEST_F(ValidationFlowTest, AFailingExtensionLeavesTheStampItCoversUnconfirmed) {
    const lvtest::StandardPki& pki = Authority().pki;
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true; // the key of the whole /Contents, as the system computes it
    lvtest::StampedPdfMaker maker(Responder(), options);
    maker.AddStamp(stamptest::OwnStamp("Own"));
    maker.AddValidationData({pki.tsa.Der(), pki.inter.Der(), pki.root.Der()}, {pki.interCrl, pki.rootCrl});
    const std::string stamped = Write("stamped.pdf", maker.Pdf());
    // The library extends the stamp: validation data and a document time stamp over it.
    const std::string path = dir_.File("extended.pdf");
    PDFPasswordsEx3 passwords = stamptest::Passwords("", "");
    const int extended =
        stamptest::WriteFromTo(stamped, path, [&](KELDORPDFDocument* source, KELDORPDFDocument* output) {
            LTVTimeStampRequestEx request{};
            request.request.useHTTP3161 = 1;
            std::snprintf(request.request.tsaUrl, sizeof request.request.tsaUrl, "%s",
                          Authority().server.Url().c_str());
            request.request.timeoutSeconds = 5;
            request.request.checkMode = TimeStampCheckSignatureOnly;
            request.request.source.document = source;
            request.request.source.passwords = &passwords;
            request.request.output.output = output;
            request.connection.timeoutSeconds = 5;
            std::uint32_t status = 0;
            return KELDORPDFCreateLTVTimeStampEx2(CreationModeCreate, &request, &status, nullptr);
        });
    // 3002: made, with the validation data the document already held.
    ASSERT_TRUE(extended == 1 || extended == 3002) << extended;
    Outcome good = Validate(path);
    EXPECT_EQ(good.Event("validate Own"), std::string("validate Own state 4 result 2510 ") + kConfirmed) << good.output;
    // A digit of the extension's token (its signature, near the end) changed: the extension fails.
    std::string bytes = lvtest::ReadFileText(path);
    const std::size_t contents = bytes.find('<', bytes.rfind("/Contents")) + 1;
    std::size_t end = bytes.find('>', contents);
    while (end > contents && bytes[end - 1] == '0')
        --end;
    const std::size_t digit = end - 20;
    bytes[digit] = bytes[digit] == '1' ? '2' : '1';
    const std::string broken = Write("broken.pdf", bytes);
    Outcome out = Validate(broken);
    EXPECT_EQ(out.Event("validate Own"), "validate Own state 3 result 2512 1 2513 2515") << out.output;
}

// The properties view (the viewer's signature-properties command): the token dialog, with the
// stamp's certificates and revocation lists only when the document holds validation data for it.
TEST_F(ValidationFlowTest, PropertiesOfferTheChainOnlyWithValidationDataForTheStamp) {
    const lvtest::StandardPki& pki = Authority().pki;
    lvtest::StampedPdfOptions options;
    options.vriKeyOverContents = true;
    lvtest::StampedPdfMaker maker(Responder(), options);
    maker.AddStamp(stamptest::OwnStamp("Own"));
    maker.AddValidationData({pki.tsa.Der(), pki.inter.Der(), pki.root.Der()}, {pki.interCrl, pki.rootCrl});
    const std::string withData = Write("with-data.pdf", maker.Pdf());
    const std::string plain = Stamped("plain.pdf", stamptest::OwnStamp("Own"));
    const std::vector<std::string> ok{"CLICK 1|Time-Stamp Token Properties"};

    Outcome chain = Run("open " + withData, {"properties Own"}, ok);
    EXPECT_EQ(chain.exitCode, 0) << chain.output;
    EXPECT_EQ(chain.Count("Dialog: Time-Stamp Token Properties"), 1u) << chain.output;
    EXPECT_EQ(chain.Count("CA Certificate"), 1u) << chain.output;
    EXPECT_EQ(chain.Count("Certificate Revocation List"), 1u) << chain.output;

    Outcome alone = Run("open " + plain, {"properties Own"}, ok);
    EXPECT_EQ(alone.exitCode, 0) << alone.output;
    EXPECT_EQ(alone.Count("Dialog: Time-Stamp Token Properties"), 1u) << alone.output;
    EXPECT_EQ(alone.Count("CA Certificate"), 0u) << alone.output;

    Outcome none = Run("open " + plain, {"properties Other"});
    EXPECT_NE(none.exitCode, 0);
    EXPECT_EQ(none.Count("no signed field named Other"), 1u) << none.output;
}

// ---- what the document's state changes ----

TEST_F(ValidationFlowTest, ADocumentChangedInMemoryOnlyIsStoredAs2591AndReadAsEdited) {
    const std::string path = Stamped("memory.pdf", stamptest::OwnStamp("Own"));
    Outcome out = Validate(path, {"press probe:Touch"});
    // State 4: edited with a fully confirmed TSA certificate, as 2509 is.
    EXPECT_EQ(out.Event("validate"), std::string("validate Own state 4 result 2591 ") + kConfirmed) << out.output;
}

TEST_F(ValidationFlowTest, WithFlag8192TheResultIsStoredAllTheSame) {
    const std::string path = Stamped("quiet.pdf", stamptest::OwnStamp("Own"));
    ::setenv("LVPROBE_VALIDATE_FLAGS", "8192", 1);
    Outcome out = Validate(path);
    ::unsetenv("LVPROBE_VALIDATE_FLAGS");
    EXPECT_EQ(out.Event("validate"), std::string("validate Own state 4 result 2501 ") + kConfirmed) << out.output;
}

TEST_F(ValidationFlowTest, AFileTheReaderCannotOpenIsNotVerified) {
    std::string bytes = lvtest::ReadFileText(Stamped("good.pdf", stamptest::OwnStamp("Own")));
    // No "%PDF-" header: the host's reader still makes sense of the objects, the in-house one not.
    bytes.replace(0, 8, "%XYZ-1.7");
    const std::string path = Write("unreadable.pdf", bytes);
    Outcome out = Validate(path);
    EXPECT_TRUE(out.Shows("Unable to verify the time-stamp for this file")) << out.output;
    EXPECT_EQ(out.Event("validate"), "validate Own state 1 result 2500 0 0 0") << out.output;
}

TEST_F(ValidationFlowTest, ACancelledOpenPasswordEndsTheValidationAndChangesNothing) {
    const std::string plain = Stamped("plain.pdf", stamptest::OwnStamp("Own"));
    const std::string path = dir_.File("locked.pdf");
    lvtest::ToolResult enc =
        lvtest::RunTool({"qpdf", "--encrypt", "user1", "owner1", "128", "--use-aes=y", "--", plain, path});
    ASSERT_EQ(enc.exitCode, 0) << enc.output;
    const std::string before = lvtest::ReadFileText(path);
    // The password prompt is left unanswered: it counts as cancelled.
    Outcome out = Run("open " + path + " user1", {"press probe:Validate"});
    EXPECT_TRUE(out.Shows("Acrobat Standard Security must be disabled")) << out.output;
    EXPECT_EQ(out.Event("validate"), "validate Own state 1 result 2500 0 0 0") << out.output;
    EXPECT_EQ(lvtest::ReadFileText(path), before);
}

// ---- signed ranges that leave other bytes unsigned ----

// An in-house stamp re-signed over `ranges` (its /ByteRange rewritten in the same room): a correct
// token over whatever range list the signer chose.
std::string Resigned(const lvtest::StampedPdfMaker& maker, const lvtest::MadeStamp& made,
                     const std::vector<std::int64_t>& ranges) {
    std::string bytes = maker.Pdf();
    const std::size_t at = bytes.rfind("/ByteRange [") + 12;
    const std::size_t room = bytes.find(']', at) - at;
    std::string text;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        text += (i == 0 ? "" : " ") + std::to_string(ranges[i]);
    text.resize(room, ' ');
    bytes.replace(at, room, text);
    std::string signedBytes;
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        signedBytes += bytes.substr(static_cast<std::size_t>(ranges[i]), static_cast<std::size_t>(ranges[i + 1]));
    const lvtest::Bytes token =
        ValidationFlowTest::Responder().MakeTokenForData(lvtest::Bytes(signedBytes.begin(), signedBytes.end()));
    std::string digits = "0200000000000000";
    char two[3];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>((token.size() >> (8 * i)) & 0xFF));
        digits += two;
    }
    for (std::uint8_t b : token) {
        std::snprintf(two, sizeof two, "%02X", b);
        digits += two;
    }
    // The whole hole: the new token, then "0"s over whatever the old one left.
    const auto start = static_cast<std::size_t>(made.byteRange[2] + made.byteRange[3]);
    digits.resize(static_cast<std::size_t>(made.byteRange[4]) - start - 2, '0');
    bytes.replace(start + 1, digits.size(), digits);
    return bytes;
}

TEST_F(ValidationFlowTest, ARangeListThatLeavesOtherBytesUnsignedIsAltered) {
    lvtest::StampedPdfMaker maker(Responder());
    const lvtest::MadeStamp made = maker.AddStamp(stamptest::OwnStamp("Own"));
    const std::vector<std::int64_t>& r = made.byteRange; // [0, /M) [/M end, /Contents) [/Contents end, end)
    // The same three ranges re-signed: valid.
    const std::string whole = Write("whole.pdf", Resigned(maker, made, r));
    EXPECT_EQ(Validate(whole).Event("validate"), std::string("validate Own state 4 result 2501 ") + kConfirmed);
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, whole), 2501);
    // The last range split in two around 10 bytes nobody signed: the token is right, the file is
    // not what it covers.
    const std::int64_t half = r[5] / 2;
    const std::string path = Write(
        "gap.pdf", Resigned(maker, made, {r[0], r[1], r[2], r[3], r[4], half, r[4] + half + 10, r[5] - half - 10}));
    Outcome out = Validate(path);
    EXPECT_EQ(out.Event("validate"), std::string("validate Own state 2 result 2508 ") + kConfirmed) << out.output;
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), 2508);
}

// ---- byte-range lists shorter than the stamp's layout ----

// The last pairs of the stamp's /ByteRange blanked out, so that `keep` numbers remain.
std::string KeepRangeNumbers(std::string bytes, int keep) {
    const std::size_t at = bytes.rfind("/ByteRange [") + 12;
    const std::size_t end = bytes.find(']', at);
    std::size_t cut = at;
    for (int i = 0; i < keep; ++i)
        cut = bytes.find(' ', cut + 1);
    for (std::size_t i = cut; i < end; ++i)
        bytes[i] = ' ';
    return bytes;
}

struct ShortRangeCase {
    std::string name;
    bool documentTimeStamp;
    int keep;
    bool collected; // the stamp is read at all (else the collection's failure is only logged)
};
void PrintTo(const ShortRangeCase& c, std::ostream* os) { *os << c.name; }

class ShortRangeTest : public ValidationFlowTest, public ::testing::WithParamInterface<ShortRangeCase> {};

TEST_P(ShortRangeTest, IsNeverReadPastItsEnd) {
    const ShortRangeCase& c = GetParam();
    const lvtest::StampOptions o = c.documentTimeStamp ? DocumentTimeStamp("Short") : stamptest::OwnStamp("Short");
    const std::string path = Write("short.pdf", KeepRangeNumbers(lvtest::ReadFileText(Stamped("full.pdf", o)), c.keep));
    Outcome out = Validate(path);
    EXPECT_EQ(out.Shows("An unexpected error occurred while verification."), c.collected) << out.output;
    const fs::path logPath = lvtest::PluginSettingsFolder(dir_, 20) / "log" / "ErrorLog.txt";
    const std::string log = fs::exists(logPath) ? lvtest::ReadFileText(logPath.string()) : std::string();
    EXPECT_NE(log.find("<00109>An unknown exception occurred."), std::string::npos) << log;
    EXPECT_EQ(out.Event("validate"),
              "validate Short state 1 result " + std::string(c.collected ? "2500 0 0 0" : "none"))
        << out.output;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShortRangeTest,
                         ::testing::Values(ShortRangeCase{"InHouseStampWithTwoRanges", false, 4, true},
                                           ShortRangeCase{"DocumentTimeStampWithOneRange", true, 2, false}),
                         [](const auto& info) { return lvtest::TestNamePart(info.param.name); });

// ---- tokens over a digest the plug-in does not know ----

TEST_F(ValidationFlowTest, AnUnknownDigestIsAnUnexpectedErrorAndInABatchAskForANewerVersion) {
    lvtest::StampOptions o = stamptest::OwnStamp("Own");
    o.hash = "sha224";
    const std::string path = Stamped("sha224.pdf", o);
    Outcome single = Validate(path);
    EXPECT_TRUE(single.Shows("An unexpected error occurred while verification.")) << single.output;
    // The stamp keeps what it held when the exception came: not verified.
    EXPECT_EQ(single.Event("validate"), "validate Own state 1 result 2500 0 0 0") << single.output;
    // The Verifier's run over all stamps (flag 256): the field is the last own one, shown at once.
    ::setenv("LVPROBE_VALIDATE_FLAGS", "256", 1);
    Outcome batch = Validate(path);
    ::unsetenv("LVPROBE_VALIDATE_FLAGS");
    EXPECT_TRUE(batch.Shows("This document contains a time-stamp using an unsupported hash algorithm."))
        << batch.output;
}

TEST_F(ValidationFlowTest, InABatchAWarningForAnEarlierFieldWaitsAndIsNotShown) {
    lvtest::StampedPdfMaker maker(Responder());
    lvtest::StampOptions first = stamptest::OwnStamp("First");
    first.hash = "sha224";
    maker.AddStamp(first);
    maker.AddStamp(stamptest::OwnStamp("Last"));
    const std::string path = Write("two.pdf", maker.Pdf());
    ::setenv("LVPROBE_VALIDATE_FLAGS", "256", 1);
    Outcome batch = Validate(path);
    ::unsetenv("LVPROBE_VALIDATE_FLAGS");
    // The first field is not the last own field: its warning becomes the pending one.
    EXPECT_FALSE(batch.Shows("unsupported hash algorithm")) << batch.output;
    EXPECT_EQ(Events(batch, "validate").size(), 2u) << batch.output;
    // Asked for that field alone, the warning is shown at once.
    Outcome single = Validate(path);
    EXPECT_TRUE(single.Shows("An unexpected error occurred while verification.")) << single.output;
}

// ---- the deferred result dialog ----

constexpr char kResultDialog[] = "Dialog: Signature Properties";

// The result is shown from the message loop after the validation; while another window holds the
// host's modal state it is dropped: its block is freed (the sanitiser's leak check fails the run
// otherwise) and the stamp keeps its stored result.
TEST_F(ValidationFlowTest, AResultArrivingWhileTheHostIsModalIsDroppedAndFreed) {
    const std::string path = Stamped("stamped.pdf", stamptest::OwnStamp("Own"));
    const std::string valid = std::string("validate Own state 4 result 2501 ") + kConfirmed;

    Outcome shown = Run("open " + path, {"press probe:Validate"});
    EXPECT_EQ(shown.Count(kResultDialog), 1u) << shown.output;

    Outcome held = Run("open " + path, {"press probe:EnterModal", "press probe:Validate", "press probe:LeaveModal"});
    EXPECT_EQ(held.exitCode, 0) << held.output;
    EXPECT_EQ(held.Count("modal left"), 1u) << held.output;
    EXPECT_EQ(held.Count(kResultDialog), 0u) << held.output;
    EXPECT_EQ(held.Event("validate"), valid) << held.output;
    EXPECT_EQ(held.Count("LeakSanitizer"), 0u) << held.output;
}

// The stamping time of the result dialog is shown in the stamp's own zone only when that zone is
// one the dialogs know: a table key (2 to 23) or key 1 with an offset within a day.
struct ZoneCase {
    std::string name;
    std::string timeZoneInfo; // the stamp's /TimeZoneInfo
    std::string time;         // the dialog's time line
};
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.name; }

class ResultZoneTest : public ValidationFlowTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ResultZoneTest, TheStampingTimeIsShownInTheStampsZoneOnlyWhenItIsValid) {
    const ZoneCase& c = GetParam();
    lvtest::StampOptions o = stamptest::OwnStamp("Own");
    o.timeZoneInfo = c.timeZoneInfo;
    const std::string path = Stamped("zone.pdf", o);
    Outcome out = Validate(path);
    ASSERT_EQ(out.Count(kResultDialog), 1u) << out.output;
    EXPECT_EQ(out.Line("edit 1019:"), "edit 1019:  " + c.time) << out.output;
}

// The tokens' time: 2025-03-01 12:00:00 UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, ResultZoneTest,
    ::testing::Values(ZoneCase{"KeyZeroIsLeftOut", "[0 0 (UTC)]", "Unknown"},
                      ZoneCase{"Key23AtTheWidestOffset", "[23 1439 (KST)]", "2025/03/01 21:00:00 KST"},
                      ZoneCase{"Key1AtTheWidestOffset", "[1 -1439 (W)]", "2025/02/28 12:01:00 -23:59"},
                      ZoneCase{"Key1PastADay", "[1 1440 (E)]", "Unknown"},
                      ZoneCase{"KeyPastTheTable", "[24 0 (X)]", "Unknown"}),
    [](const auto& info) { return lvtest::TestNamePart(info.param.name); });

// ---- the properties view of stamps it cannot show ----

// The first byte of the stamp's token (its DER sequence tag) changed: the token no longer parses.
std::string BreakTokenTag(std::string bytes) {
    const std::size_t at = bytes.rfind("/Contents <") + 11 + 24; // past the kind and length digits
    bytes[at + 1] = bytes[at + 1] == '0' ? '1' : '0';
    return bytes;
}

class PropertiesTest;
struct PropertiesCase {
    std::string name;
    std::function<std::string(PropertiesTest&)> file;
    std::string field;
    std::string shown;  // a line of what the user is shown
    std::string answer; // the user's answer to it
};
void PrintTo(const PropertiesCase& c, std::ostream* os) { *os << c.name; }

class PropertiesTest : public ValidationFlowTest, public ::testing::WithParamInterface<PropertiesCase> {
public:
    std::string Legacy(int minor) {
        return stamptest::LegacySealPdf(dir_.File("legacy.pdf"), "100 600 300 650", minor);
    }
    std::string BrokenToken() {
        return Write("broken.pdf",
                     BreakTokenTag(lvtest::ReadFileText(Stamped("good.pdf", stamptest::OwnStamp("Own")))));
    }
};

TEST_P(PropertiesTest, TellWhatTheyCannotShow) {
    const PropertiesCase& c = GetParam();
    const std::string path = c.file(*this);
    Outcome out = Run("open " + path, {"properties " + c.field}, {c.answer});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(c.shown), 1u) << out.output;
    EXPECT_EQ(out.Count("%d"), 0u) << out.output;
    EXPECT_EQ(out.Count("%s"), 0u) << out.output;
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, PropertiesTest,
    ::testing::Values(PropertiesCase{"LegacyRecordOfTheSupportedVersion", [](PropertiesTest& t) { return t.Legacy(2); },
                                     "Older seal", "label 6011:  1.2", "CLICK 1|Signature Properties"},
                      PropertiesCase{"LegacyRecordOfANewerVersion", [](PropertiesTest& t) { return t.Legacy(3); },
                                     "Older seal", "This time-stamp's version number: 1.3",
                                     "OK|The information cannot be displayed"},
                      PropertiesCase{"TokenThatDoesNotParse", [](PropertiesTest& t) { return t.BrokenToken(); }, "Own",
                                     "Failed to get time-stamp information",
                                     "OK|Failed to get time-stamp information"}),
    [](const auto& info) { return lvtest::TestNamePart(info.param.name); });

// ---- the result mark as the user sees it ----

enum class Colour { Green, Orange, Red };
const char* ColourName(Colour c) { return c == Colour::Green ? "green" : c == Colour::Orange ? "orange" : "red"; }

// How many pixels of the picture are near each mark colour (the marks of RFC 3161 seals).
std::map<Colour, int> MarkPixels(const std::string& png) {
    std::map<Colour, int> counts{{Colour::Green, 0}, {Colour::Orange, 0}, {Colour::Red, 0}};
    for (const std::uint32_t px : lvtest::PngImage::Load(png).pixels) {
        const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        if (r < 60 && g > 110 && b < 70) ++counts[Colour::Green];
        if (r > 200 && g > 110 && g < 170 && b < 50) ++counts[Colour::Orange];
        if (r > 170 && g < 50 && b < 50) ++counts[Colour::Red];
    }
    return counts;
}

// The header's version digit changed: a signed byte that no reader minds.
std::string ChangeHeaderVersion(std::string bytes) {
    bytes[7] = bytes[7] == '6' ? '5' : '6';
    return bytes;
}

struct MarkCase {
    std::string name;
    std::function<std::string(std::string)> tamper; // on the stamped file's bytes
    std::vector<std::string> before;                // script lines before the validation
    std::string result;                             // the stored status
    bool firstLayer;                                // the mark replaces "n1" (else "n3")
    Colour colour;
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class ResultMarkTest : public ValidationFlowTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ResultMarkTest, TheSealShowsTheResultInItsCorner) {
    const MarkCase& c = GetParam();
    const std::string sealed = LibrarySeal(2);
    const std::string path = c.tamper ? Write("tampered.pdf", c.tamper(lvtest::ReadFileText(sealed))) : sealed;
    const std::string png = dir_.File("page.png");
    std::vector<std::string> lines = c.before;
    for (const char* line : {"press probe:Marks", "press probe:Validate", "press probe:Marks"})
        lines.push_back(line);
    lines.push_back("snapshot 0 " + png);
    const std::string marked = dir_.File("marked.pdf");
    lines.push_back("save " + marked);
    Outcome out = Run("open " + path, lines, {"CLICK 1|Signature Properties"});
    EXPECT_NE(out.Event("validate").find(" result " + c.result + " "), std::string::npos) << out.output;
    std::vector<std::string> both = Events(out, "marks");
    ASSERT_EQ(both.size(), 2u) << out.output;
    const auto before = Layers(both[0]);
    const auto after = Layers(both[1]);
    EXPECT_EQ(after.first != before.first, c.firstLayer) << out.output;
    EXPECT_EQ(after.second != before.second, !c.firstLayer) << out.output;
    const std::map<Colour, int> pixels = MarkPixels(png);
    for (const auto& [colour, count] : pixels) {
        if (colour == c.colour)
            EXPECT_GT(count, 20) << ColourName(colour);
        else
            EXPECT_EQ(count, 0) << ColourName(colour);
    }
    // Saved alone (the plug-in never does so itself), the mark's update has no purpose: an edit.
    const lvtest::ToolResult verified = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "verify", marked});
    EXPECT_NE(verified.output.find("later updates: not allowed\n"), std::string::npos) << verified.output;
}

INSTANTIATE_TEST_SUITE_P(
    Results, ResultMarkTest,
    ::testing::Values(MarkCase{"Valid", {}, {}, "2501", true, Colour::Green},
                      MarkCase{"EditedInMemory", {}, {"press probe:Touch"}, "2591", true, Colour::Orange},
                      MarkCase{"ChangedSignedByte", &ChangeHeaderVersion, {}, "2508", false, Colour::Red}),
    [](const auto& info) { return lvtest::TestNamePart(info.param.name); });

} // namespace
