// The Verify button with the real signature handler: acrohost loads the three plug-ins, the button
// validates every stamp of the document, and what the user is shown (the result dialog, the seal's
// mark) is compared with the library's own verdict on the same file.
#include "CertStoreSandbox.h"
#include "LibraryVerification.h"
#include "PdfFixtureBuilder.h"
#include "PluginRun.h"
#include "QpdfFixtures.h"
#include "StampTestSupport.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "ThreadLogRun.h"
#include "ToolRunner.h"
#include "ToolProcess.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kVerify[] = "lumi:lumivane_KAVELMOR_Verifier";
constexpr char kResultDialog[] = "Dialog: Signature Properties";
using stamptest::kMakerSigningTime;

class VerifyEndToEndTest : public ::testing::Test {
public:
    static stamptest::Authority& Authority() { return stamptest::SharedAuthority(); }

public:
    static lvtest::TsaResponder& SharedResponder() {
        static lvtest::TsaResponder responder(Authority().pki.tsa, {&Authority().pki.inter});
        responder.Options().genTime = kMakerSigningTime;
        return responder;
    }

protected:
    void SetUp() override {
        stamptest::TrustPki(stores_, Authority().pki);
        Configure(true);
    }

    void Configure(bool showResult) {
        const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
        fs::create_directories(settings);
        lvtest::WriteFileText((settings / "lumivane_KAVELMOR.ini").string(),
                              "[Init]\nFirstInit=0\n[Action]\nTSServer=" + Authority().server.Url() +
                                  "\nProtocol=1\nShowVerifiedDlg=" + (showResult ? "1" : "0") +
                                  "\n[BASE]\nSaveOverWrite=1\nReadOnly=0\n[SealFace]\nVisible=0\n");
    }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.File(name);
        lvtest::WriteFileText(path, bytes);
        return path;
    }

    // Opens the file, presses Verify with the answers given, runs `then` and closes it. `before`
    // comes between the opening and the press (a password for a prompt the press brings).
    lvtest::PluginRunOutcome Verify(const std::string& path, const std::vector<std::string>& answers,
                                    const std::vector<std::string>& then = {}, const std::string& openPassword = "",
                                    const std::vector<std::string>& before = {}) {
        const fs::path plugins = lvtest::NewPluginFolder(dir_, runs_);
        lvtest::PlaceDigSig(plugins, DIGSIG_PLUGIN, DIGSIG_IMAGES, DIGSIG_ZONES);
        lvtest::PlacePlugin(VERIFIER_PLUGIN, plugins, "lumivane_KAVELMOR_Verifier.so");
        lvtest::PlacePlugin(STAMPER_PLUGIN, plugins, "lumivane_KAVELMOR_Stamper.so");
        std::vector<std::string> script{"open " + path + (openPassword.empty() ? "" : " " + openPassword)};
        script.insert(script.end(), before.begin(), before.end());
        script.push_back(std::string("press ") + kVerify);
        script.insert(script.end(), then.begin(), then.end());
        script.push_back("close");
        const lvtest::PluginRunRequest request{plugins, "", false, {}, answers, script, {}};
        return lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
    }

    lvtest::TempDir dir_;
    lvtest::CertStoreSandbox stores_;
    int runs_ = 0;
};

using stamptest::FlipSignedByte;

using stamptest::DocumentTimeStamp;

constexpr char kUnchanged[] = "Data has not been edited after time-stamping.";
constexpr char kEdited[] = "Document has been edited after time-stamping.";
constexpr char kAltered[] = "Time-stamped data has been altered or damaged.";
constexpr char kNoStamp[] = "This document does not contain an lumivane KAVELMOR time-stamp.";

struct VerdictCase {
    std::string name;
    std::function<lvtest::StampOptions()> options;
    std::function<std::string(std::string)> tamper;
    std::function<void(lvtest::StampedPdfMaker&)> after;
    int library;      // the library's status of the newest stamp
    int state;        // the host's validity state after the validation; 0: nothing validated
    std::string note; // the result dialog's note, or the message shown instead
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class VerdictTest : public VerifyEndToEndTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(VerdictTest, TheResultDialogTellsTheLibrarysVerdict) {
    const VerdictCase& c = GetParam();
    lvtest::StampedPdfMaker maker(SharedResponder());
    maker.AddStamp(c.options());
    if (c.after) c.after(maker);
    const std::string path = Write("stamped.pdf", c.tamper ? c.tamper(maker.Pdf()) : maker.Pdf());
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), c.library);
    const bool validated = c.state != 0;
    lvtest::PluginRunOutcome out = Verify(path, {validated ? "CLICK 1|Signature Properties" : "OK|" + c.note});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(kResultDialog), validated ? 1u : 0u) << out.output;
    EXPECT_EQ(out.Count("DigSig: validated"), validated ? 1u : 0u) << out.output;
    if (validated) {
        EXPECT_EQ(out.Count(" state " + std::to_string(c.state) + "\n"), 1u) << out.output;
    }
    EXPECT_EQ(out.Count(c.note), 1u) << out.output;
}

INSTANTIATE_TEST_SUITE_P(
    Files, VerdictTest,
    ::testing::Values(
        VerdictCase{"LibraryStamp", [] { return stamptest::OwnStamp("Own"); }, {}, {}, 2501, 4, kUnchanged},
        VerdictCase{"DocumentTimeStampOfAnotherLayout",
                    [] { return DocumentTimeStamp("Archive"); },
                    {},
                    {},
                    2501,
                    4,
                    kUnchanged},
        VerdictCase{"FlippedByte", [] { return stamptest::OwnStamp("Own"); }, &FlipSignedByte, {}, 2508, 2, kAltered},
        VerdictCase{"LaterContentChange",
                    [] { return stamptest::OwnStamp("Own"); },
                    {},
                    [](lvtest::StampedPdfMaker& m) { m.ChangeContentStream(0); },
                    2509,
                    4,
                    kEdited},
        // Another product's document time stamp is no stamp of the system, nor of the library.
        VerdictCase{"ForeignDocumentTimeStamp",
                    [] { return stamptest::ForeignDocTimeStamp("Archive"); },
                    {},
                    {},
                    3200,
                    0,
                    kNoStamp}),
    [](const auto& info) { return info.param.name; });

// ---- what follows the validations ----

// A document with three invisible stamps of the system's layout.
std::string ThreeStamps(lvtest::TempDir& dir) {
    lvtest::StampedPdfMaker maker(VerifyEndToEndTest::SharedResponder());
    for (int i = 1; i <= 3; ++i)
        maker.AddStamp(stamptest::OwnStamp("Stamp" + std::to_string(i)));
    const std::string path = dir.File("three.pdf");
    lvtest::WriteFileText(path, maker.Pdf());
    return path;
}

TEST_F(VerifyEndToEndTest, ThreeStampsAreValidatedInOneBatchThatEndsInOneDialog) {
    lvtest::PluginRunOutcome out = Verify(ThreeStamps(dir_), {"CLICK 1|Signature Properties"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("DigSig: validated"), 3u) << out.output;
    EXPECT_EQ(out.Count(" state 4\n"), 3u) << out.output;
    EXPECT_EQ(out.Count(kResultDialog), 1u) << out.output;
    EXPECT_EQ(out.Count(kUnchanged), 1u) << out.output;
}

// The plug-ins and the libraries they call run on the host's thread: the batch starts no thread.
TEST_F(VerifyEndToEndTest, TheVerifyButtonStartsNoThread) {
    const std::string path = ThreeStamps(dir_);
    const lvtest::ThreadLogRun log(THREAD_LOG_SHIM, dir_.Path());
    lvtest::PluginRunOutcome out = Verify(path, {"CLICK 1|Signature Properties"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("DigSig: validated"), 3u) << out.output;
    EXPECT_EQ(log.Threads(), std::vector<std::string>{}) << out.output;
}

TEST_F(VerifyEndToEndTest, WithTheResultDialogSwitchedOffOnlyTheStateIsSet) {
    Configure(false);
    lvtest::PluginRunOutcome out = Verify(ThreeStamps(dir_), {});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(" state 4\n"), 3u) << out.output;
    EXPECT_EQ(out.Count("Dialog:"), 0u) << out.output;
    EXPECT_EQ(out.Count("MessageBox:"), 0u) << out.output;
}

// A signature field of the system's filter whose value is no readable stamp (no token, no
// ranges): nothing can be validated, and the user sees it as altered.
TEST_F(VerifyEndToEndTest, AnOwnFieldWithoutAStampIsShownAsAltered) {
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>");
    b.AddObject(5, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Own) /F 4 /P 3 0 R /Rect [0 0 0 0] /V 6 0 R >>");
    b.AddObject(6, "<< /Type /Sig /Filter /lumi_VESKO.KAVELMOR >>");
    b.EndRevision({}, "/Root 1 0 R");
    const std::string path = dir_.File("own-unsigned.pdf");
    ASSERT_TRUE(b.WriteTo(path));
    lvtest::PluginRunOutcome out = Verify(path, {"CLICK 1|Signature Properties"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(kResultDialog), 1u) << out.output;
    EXPECT_EQ(out.Count(kAltered), 1u) << out.output;
    EXPECT_EQ(out.Count(kNoStamp), 0u) << out.output;
}

// The library's seal, verified with its result mark drawn on it and saved: the mark is the one
// change the system writes over a seal, and the stamp's later update stays allowed.
// The plug-in never saves a mark by itself; saved alone, the mark's update is an edit.
TEST_F(VerifyEndToEndTest, AResultMarkSavedAloneIsAnEdit) {
    const std::string source = Write("source.pdf", lvtest::MakeBasePdf(1));
    const std::string sealed = dir_.File("sealed.pdf");
    std::string output;
    ASSERT_EQ(
        lvtest::RunShell(lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " stamp " + lvtest::ShellQuote(source) + " " +
                             lvtest::ShellQuote(sealed) + " --url " + lvtest::ShellQuote(Authority().server.Url()) +
                             " --seal 2 --page 0 --x 100 --y 100 2>&1",
                         output),
        0)
        << output;
    const std::string marked = dir_.File("marked.pdf");
    lvtest::PluginRunOutcome out = Verify(sealed, {"CLICK 1|Signature Properties"}, {"save " + marked});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(kUnchanged), 1u) << out.output;
    // The mark went into an update of its own: the seal's layer form written again.
    const std::string before = lvtest::ReadFileText(sealed);
    const std::string after = lvtest::ReadFileText(marked);
    ASSERT_GT(after.size(), before.size());
    EXPECT_NE(after.find("/n1", before.size()), std::string::npos);
    EXPECT_EQ(
        lvtest::RunShell(
            lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " verify " + lvtest::ShellQuote(marked) + " 2>&1", output),
        1)
        << output;
    EXPECT_NE(output.find("later updates: not allowed\n"), std::string::npos) << output;
}

struct ProtectedCase {
    lvtest::QpdfCrypt crypt;
    const char* lifting; // the password typed when the Verifier asks to lift the security
};
std::string ProtectedName(const ProtectedCase& c) {
    return std::string(lvtest::QpdfCryptName(c.crypt)) + "_" + c.lifting + "Password";
}
void PrintTo(const ProtectedCase& c, std::ostream* os) { *os << ProtectedName(c); }

class ProtectedVerifyTest : public VerifyEndToEndTest, public ::testing::WithParamInterface<ProtectedCase> {};

// A document with an open password, stamped by the library and opened afresh: the Verifier asks for
// a password to lift the security, and with the user's or the owner's the verdict is the library's.
// Every read of the file once went without it (the host's security record is taken later, and the
// owner password was cut to the empty user password's length).
TEST_P(ProtectedVerifyTest, TheVerdictIsShownWithEitherPassword) {
    const ProtectedCase& c = GetParam();
    const std::string plain = Write("plain.pdf", lvtest::MakeBasePdf(1));
    const std::string locked = dir_.File("locked.pdf"), stamped = dir_.File("stamped.pdf");
    ASSERT_TRUE(lvtest::QpdfEncrypt(plain, locked, c.crypt, "user", "owner"));
    const lvtest::ToolResult stamp = lvtest::RunTool(
        {lvtest::BuildTool("lvpdf"), "stamp", locked, stamped, "--url", Authority().server.Url(), "--user", "user"});
    ASSERT_EQ(stamp.exitCode, 0) << stamp.output;
    lvtest::PluginRunOutcome out =
        Verify(stamped, {"OK|Acrobat Standard Security must be disabled", "CLICK 1|Signature Properties"}, {}, "user",
               {std::string("password ") + c.lifting});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("An unexpected error occurred"), 0u) << out.output;
    EXPECT_EQ(out.Count(kResultDialog), 1u) << out.output;
    EXPECT_EQ(out.Count(kUnchanged), 1u) << out.output;
}

INSTANTIATE_TEST_SUITE_P(
    Ciphers, ProtectedVerifyTest,
    ::testing::Values(ProtectedCase{lvtest::QpdfCrypt::R3, "user"}, ProtectedCase{lvtest::QpdfCrypt::R3, "owner"},
                      ProtectedCase{lvtest::QpdfCrypt::R4Aes, "user"}, ProtectedCase{lvtest::QpdfCrypt::R4Aes, "owner"},
                      ProtectedCase{lvtest::QpdfCrypt::R6, "user"}, ProtectedCase{lvtest::QpdfCrypt::R6, "owner"}),
    [](const auto& info) { return ProtectedName(info.param); });

TEST_F(VerifyEndToEndTest, ADocumentWithoutStampsGetsMessage5183) {
    lvtest::PdfFixtureBuilder b("1.7");
    b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.EndRevision({}, "/Root 1 0 R");
    const std::string path = dir_.File("plain.pdf");
    ASSERT_TRUE(b.WriteTo(path));
    lvtest::PluginRunOutcome out = Verify(path, {std::string("OK|") + kNoStamp});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(std::string("MessageBox: lumivane KAVELMOR: ") + kNoStamp), 1u) << out.output;
    EXPECT_EQ(out.Count("Dialog:"), 0u) << out.output;
}

} // namespace
