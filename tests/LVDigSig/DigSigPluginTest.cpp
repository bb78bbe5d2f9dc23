// The signature-handler plug-in as the host loads it: acrohost is started with a folder holding
// the plug-in, its image library and zone file (each may be left out or replaced) and the test
// plug-in that stands in for the Stamper; a script drives it and the transcript it prints is
// read back.
#include "AcrobatDocumentInfo.h"
#include "DocumentRegistry.h"
#include "LibraryVerification.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "RefusingPort.h"
#include "SignFlow.h"
#include "PluginRun.h"
#include "TempDir.h"
#include "TestNames.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Launch {
    bool images = true;        // the image library beside the plug-in
    bool imagesNoLink = false; // ... the one without LINKABLE_BMP
    bool probe = true;         // the Stamper's stand-in (serves LVStamperHFT)
    bool vendorMenus = false;  // the stand-in makes AboutExtensions and UsingExtensions first
    bool firstRun = false;     // no settings file yet
    std::string hostVersion;   // --host-version
    std::vector<std::string> withheld;
    std::vector<std::string> answers; // answered during start-up
    std::vector<std::string> script;
};

struct Outcome : lvtest::PluginRunOutcome {
    // Where the part first appears; npos when it does not.
    std::size_t Find(const std::string& part) const { return text.find(part); }
    // The probe's "Event" lines that start with `what`, in order.
    std::vector<std::string> Events(const std::string& what) const {
        std::vector<std::string> out;
        const std::string prefix = "Event: StamperProbe ";
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.compare(0, prefix.size() + what.size(), prefix + what) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }
    std::string Event(const std::string& what) const {
        std::vector<std::string> all = Events(what);
        return all.empty() ? "(no " + what + ")" : all.front();
    }
};

class DigSigPluginTest : public ::testing::Test {
protected:
    // The settings folder of a host of that major version (this host is a reader).
    fs::path Settings(int major = 20) const { return lvtest::PluginSettingsFolder(dir_, major); }

    std::string Pdf(const std::string& name) {
        const std::string path = dir_.File(name);
        if (!fs::exists(path)) lvtest::WriteFileText(path, lvtest::MakeBasePdf(1));
        return path;
    }

    // A one-page document whose page holds one signature widget at (100 100 200 150); `signed`
    // gives the field a value with /Contents, as a signed field has.
    std::string SignaturePdf(const std::string& name, bool isSigned) {
        lvtest::PdfFixtureBuilder b("1.7");
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>");
        b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>");
        b.AddStream(4, "", "BT /F1 12 Tf 72 720 Td (Signed) Tj ET");
        b.AddObject(5, std::string("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig1) /F 4 /P 3 0 R ") +
                           "/Rect [100 100 200 150]" + (isSigned ? " /V 6 0 R" : "") + " >>");
        if (isSigned)
            b.AddObject(6, "<< /Type /Sig /Filter /Other.Handler /ByteRange [0 10 20 30] /Contents <" +
                               std::string(64, '0') + "> >>");
        b.EndRevision({}, "/Root 1 0 R");
        const std::string path = dir_.File(name);
        EXPECT_TRUE(b.WriteTo(path));
        return path;
    }

    Outcome Run(const Launch& launch) {
        const fs::path plugins = lvtest::NewPluginFolder(dir_, runs_);
        const fs::path images = !launch.images        ? fs::path()
                                : launch.imagesNoLink ? fs::path(DIGSIG_IMAGES_NOLINK)
                                                      : fs::path(DIGSIG_IMAGES);
        lvtest::PlaceDigSig(plugins, DIGSIG_PLUGIN, images, DIGSIG_ZONES);
        if (launch.probe) lvtest::PlacePlugin(DIGSIG_PROBE, plugins, "StamperProbe.so");
        if (launch.vendorMenus) {
            ::setenv("LVPROBE_HELP_MENUS", "1", 1);
        } else {
            ::unsetenv("LVPROBE_HELP_MENUS");
        }
        const lvtest::PluginRunRequest request{
            plugins, launch.hostVersion, launch.firstRun, launch.withheld, launch.answers, launch.script, {}};
        Outcome out;
        static_cast<lvtest::PluginRunOutcome&>(out) = lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
        return out;
    }

    lvtest::TempDir dir_;
    int runs_ = 0;
};

// ---- start-up: the host check, the libraries and the imported tables ----

struct HostCase {
    const char* name;
    const char* version;
    bool loads;
    const char* message; // part of the refusal shown, "" when none
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostVersionTest : public DigSigPluginTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostVersionTest, OnlyMajors17To24AreAccepted) {
    const HostCase& c = GetParam();
    Launch launch;
    launch.hostVersion = c.version;
    if (*c.message != '\0') launch.answers = {"OK"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("DigSig.so: loaded"), c.loads ? 1u : 0u) << out.output;
    if (*c.message != '\0') {
        EXPECT_EQ(out.Count(c.message), 1u) << out.output;
        EXPECT_EQ(out.Count("import failed"), 1u) << out.output;
        EXPECT_EQ(out.Count("DigSig: handler"), 0u);
    } else {
        EXPECT_EQ(out.Count("MessageBox"), 0u) << out.output;
        EXPECT_EQ(out.Count("DigSig: handler lumi_VESKO.KAVELMOR"), 1u) << out.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Majors, HostVersionTest,
    ::testing::Values(
        HostCase{
            "Major16", "16.0.0", false,
            "lumivane KAVELMOR cannot be used with this version of Adobe Reader. \nPlease use Adobe Reader 17.0.0 or a "
            "later version."},
        HostCase{"Major17", "17.0.0", true, ""}, HostCase{"Major24", "24.2.1", true, ""},
        HostCase{"Major25", "25.1.3", false,
                 "Please check the compatibility information for Adobe Reader 25.1.3 on the VESKO Dravik Corporation "
                 "website."}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

TEST_F(DigSigPluginTest, AMissingImageLibraryIsReportedBeforeAnUnsupportedHost) {
    Launch launch;
    launch.images = false;
    launch.hostVersion = "16.0.0";
    launch.answers = {"OK"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("No Resource DLL. \nPlease reinstall lumivane KAVELMOR."), 1u) << out.output;
    EXPECT_EQ(out.Count("cannot be used with this version"), 0u);
    EXPECT_EQ(out.Count("DigSig.so: not loaded: import failed"), 1u);
}

TEST_F(DigSigPluginTest, AnImageLibraryWithoutLinkableBitmapIsRefused) {
    Launch launch;
    launch.imagesNoLink = true;
    launch.answers = {"OK"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("The resource has either been damaged or altered.\nPlease reinstall lumivane KAVELMOR."), 1u)
        << out.output;
    EXPECT_EQ(out.Count("DigSig.so: not loaded: import failed"), 1u);
}

TEST_F(DigSigPluginTest, MissingTablesAreEachReportedAndThePluginLoadsWithoutAHandler) {
    Launch launch;
    launch.probe = false;
    launch.withheld = {"DigSigHFT"};
    launch.answers = {"OK|No DigSig plug-in", "OK|No time-stamper plug-in"};
    launch.script = {"answer OK|About lumivane KAVELMOR", "menu lumi:Help"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // A plain box titled with the plug-in's name, then the product's own box.
    const std::size_t digsig =
        out.Find("MessageBox: lumivane_KAVELMOR_DigSig: No DigSig plug-in. \nPlease reinstall Acrobat.");
    const std::size_t stamper =
        out.Find("MessageBox: lumivane KAVELMOR: No time-stamper plug-in. \nPlease reinstall lumivane KAVELMOR.");
    ASSERT_NE(digsig, std::string::npos) << out.output;
    ASSERT_NE(stamper, std::string::npos) << out.output;
    EXPECT_LT(digsig, stamper);
    EXPECT_EQ(out.Count("No KAVELMOR digital signature plug-in"), 0u);
    EXPECT_EQ(out.Count("DigSig: handler"), 0u);
    // Still initialised: its Help items work.
    EXPECT_EQ(out.Count("DigSig.so: loaded"), 1u) << out.output;
    EXPECT_EQ(out.Count("Dialog: About lumivane KAVELMOR"), 1u) << out.output;
}

TEST_F(DigSigPluginTest, TheUserManualOpensInTheHostProgramFromTheHelpFolderOfItsLanguage) {
    Launch launch;
    launch.script = {"menu lumi:Manual"};
    Outcome out = Run(launch);
    const std::string program = fs::path(ACROHOST_PROGRAM).string();
    const std::string folder = fs::path(ACROHOST_PROGRAM).parent_path().string();
    EXPECT_EQ(out.Count("Shell: open: " + program + " /n \"" + folder + "/../Help/ENU/KAVELMOR_Help.pdf\""), 1u)
        << out.output;
}

TEST_F(DigSigPluginTest, WithEveryTableTheHandlerIsRegisteredAndFollowsTheActiveDocument) {
    Launch launch;
    launch.script = {"open " + Pdf("a.pdf"), "press probe:Record"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("DigSig: handler lumi_VESKO.KAVELMOR"), 1u) << out.output;
    EXPECT_EQ(out.Count("MessageBox"), 0u) << out.output;
    // The handler's open and activation callbacks made the record and marked it active (32).
    EXPECT_EQ(out.Event("record"), "record a.pdf prev - next - dirty 1 active 32 skip 0 same") << out.output;
}

TEST_F(DigSigPluginTest, WithoutTheDigitalSignatureTableNoHandlerCallbackRunsAndNoDataManagerIsMade) {
    Launch launch;
    launch.withheld = {"DigSigHFT"};
    launch.answers = {"OK|No DigSig plug-in"};
    launch.script = {"open " + Pdf("a.pdf"), "press probe:Record", "press probe:Data", "press probe:Env"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Event("record"), "record a.pdf prev - next - dirty 1 active 0 skip 0 same") << out.output;
    EXPECT_EQ(out.Event("data"), "data null") << out.output;
    EXPECT_EQ(out.Events("env set").size(), 1u) << "the settings are still served: " << out.output;
}

// ---- Help items and the first run ----

TEST_F(DigSigPluginTest, HelpItemsJoinTheExtensionSubmenusOfHelp) {
    Launch launch;
    launch.script = {"press probe:Menus"};
    Outcome out = Run(launch);
    // The host shows both submenus: they are used, not made a second time.
    EXPECT_EQ(out.Event("Help:"), "Help: AboutExtensions{lumi:Help} UsingExtensions{lumi:Manual}") << out.output;
}

TEST_F(DigSigPluginTest, ExistingVendorSubmenusAreReusedNotMadeTwice) {
    Launch launch;
    launch.vendorMenus = true;
    launch.script = {"press probe:Menus"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.Event("Help:"),
              "Help: AboutExtensions{other:About lumi:Help} UsingExtensions{other:Manual lumi:Manual}")
        << out.output;
}

TEST_F(DigSigPluginTest, TheFirstRunMakesTheFolderWritesTheFlagAndWelcomesOnce) {
    Launch launch;
    launch.firstRun = true;
    launch.answers = {"OK|Thank you for using Stellquist."};
    launch.script = {"wait 5000"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("MessageBox: lumivane KAVELMOR: Thank you for using Stellquist. \nTo generate a time-stamp, "
                        "please click the Generate Time-Stamp button on the Toolbar."),
              1u)
        << out.output;
    EXPECT_GT(out.Find("Thank you for using Stellquist."), out.Find("Notification: 0"));
    EXPECT_NE(lvtest::ReadFileText((Settings() / "lumivane_KAVELMOR.ini").string()).find("FirstInit=0"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(Settings() / "log"));

    Launch again; // the flag is now 0: nothing is shown
    Outcome second = Run(again);
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.Count("Thank you for using Stellquist."), 0u) << second.output;
}

// ---- LVDigSigHFT ----

TEST_F(DigSigPluginTest, TheTableServesVersionOneOnlyAndItsObjectsAfterInit) {
    Launch launch;
    launch.script = {"press probe:Env",    "press probe:Data", "press probe:Version2", "open " + Pdf("a.pdf"),
                     "press probe:Record", "press probe:Hint", "press probe:Figures"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Event("env at import"), "env at import null");
    EXPECT_EQ(out.Events("env set").size(), 1u) << out.output;
    EXPECT_EQ(out.Event("data"), "data set");
    EXPECT_EQ(out.Event("version 2"), "version 2 null");
    EXPECT_NE(out.Event("record").find(" same"), std::string::npos) << out.Event("record");
    EXPECT_EQ(out.Event("hint"), "hint done");
    EXPECT_EQ(out.Event("figures"), "figures done");
    // No document holds a temporary figure: the Stamper's placement is left alone.
    EXPECT_EQ(out.Count("LVStamperHFT 4"), 0u);
}

// ---- the registry over the notifications ----

TEST_F(DigSigPluginTest, ClosingTheNewestDocumentLeavesTheChainOfTheOthers) {
    Launch launch;
    launch.script = {
        "open " + Pdf("a.pdf"), "open " + Pdf("b.pdf"), "open " + Pdf("c.pdf"), "press probe:Chain", "close",
        "press probe:Chain"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    const std::vector<std::string> chains = out.Events("chain");
    ASSERT_EQ(chains.size(), 2u) << out.output;
    EXPECT_EQ(chains[0], "chain a.pdf b.pdf c.pdf");
    EXPECT_EQ(chains[1], "chain a.pdf b.pdf");
}

TEST_F(DigSigPluginTest, AForgottenDocumentGetsAFreshRecordBehindTheNewest) {
    Launch launch;
    launch.script = {"open " + Pdf("a.pdf"), "open " + Pdf("b.pdf"), "notify 77", "press probe:Record"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // The old record of b (active, dirty) is gone; the new one follows a and starts clean.
    EXPECT_EQ(out.Event("record"), "record b.pdf prev a.pdf next - dirty 0 active 0 skip 0 same") << out.output;
}

TEST_F(DigSigPluginTest, FlagFiveHundredTwelveSwallowsExactlyOneChange) {
    Launch launch;
    launch.script = {"open " + Pdf("a.pdf"), "notify 33", "press probe:Skip",  "notify 42",
                     "press probe:Record",   "notify 42", "press probe:Record"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    const std::vector<std::string> records = out.Events("record");
    ASSERT_EQ(records.size(), 2u) << out.output;
    EXPECT_NE(records[0].find("dirty 0 active 32 skip 0"), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("dirty 1 active 32 skip 0"), std::string::npos) << records[1];
}

struct AnnotCase {
    const char* name;
    bool isSigned;
    const char* key;
    bool dirty;
};
void PrintTo(const AnnotCase& c, std::ostream* os) { *os << c.name; }
class AnnotChangeTest : public DigSigPluginTest, public ::testing::WithParamInterface<AnnotCase> {};

TEST_P(AnnotChangeTest, OnlyTheAppearanceOfASignedFieldLeavesTheDocumentClean) {
    const AnnotCase& c = GetParam();
    Launch launch;
    launch.script = {"open " + SignaturePdf("sig.pdf", c.isSigned), "notify 33", std::string("notify 41 ") + c.key,
                     "press probe:Record"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_NE(out.Event("record").find(c.dirty ? "dirty 1" : "dirty 0"), std::string::npos) << out.Event("record");
}

INSTANTIATE_TEST_SUITE_P(Keys, AnnotChangeTest,
                         ::testing::Values(AnnotCase{"SignedAppearance", true, "AP", false},
                                           AnnotCase{"SignedRectangle", true, "Rect", true},
                                           AnnotCase{"UnsignedAppearance", false, "AP", true}),
                         [](const ::testing::TestParamInfo<AnnotCase>& info) { return std::string(info.param.name); });

TEST_F(DigSigPluginTest, PageChangesWhileBusyLeaveTheDocumentCleanUntilTrackingResumes) {
    Launch launch;
    launch.script = {"open " + Pdf("a.pdf"),
                     "notify 33",
                     "notify 55",
                     "notify 55",
                     "notify 34",
                     "press probe:Record",
                     "notify 58",
                     "notify 34",
                     "press probe:Record",
                     "notify 58",
                     "notify 34",
                     "press probe:Record"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    const std::vector<std::string> records = out.Events("record");
    ASSERT_EQ(records.size(), 3u) << out.output;
    EXPECT_NE(records[0].find("dirty 0"), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("dirty 0"), std::string::npos) << records[1];
    EXPECT_NE(records[2].find("dirty 1"), std::string::npos) << records[2];
}

// ---- the About box ----

TEST_F(DigSigPluginTest, AboutShowsTheVersionAndTheSevenLibraryRows) {
    Launch launch;
    launch.script = {"answer OK|About lumivane KAVELMOR", "menu lumi:Help"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    const std::size_t dialog = out.Find("Dialog: About lumivane KAVELMOR");
    ASSERT_NE(dialog, std::string::npos) << out.output;
    const std::string text = out.text.substr(dialog);
    EXPECT_NE(text.find("label 3005: Stellquist\n    Version 5.30\n"), std::string::npos) << text;
    EXPECT_NE(text.find("label 6025: [VESKO Time Stamp Service]"), std::string::npos) << text;
    EXPECT_EQ(text.find("Debug Info"), std::string::npos) << text; // hidden
    // Seven rows in the table's order: the core library's version, then file times (none for a
    // library that is not there).
    const std::string rows =
        "list 6037: DLL Name | Version(Modified)\n"
        "    TST DLL | Ver 1.00\n"
        "    TST2 DLL | \n"
        "    Communication DLL | ";
    EXPECT_NE(text.find(rows), std::string::npos) << text;
    std::size_t at = text.find("Communication DLL");
    for (const char* row : {"Security DLL | ", "Utility DLL | ", "Compression DLL | ", "PDF DLL | "}) {
        const std::size_t found = text.find(row, at);
        ASSERT_NE(found, std::string::npos) << row << " missing or out of order in\n" << text;
        // "YYYY/MM/DD HH:MM:SS"
        const std::string time = text.substr(found + std::strlen(row), 19);
        EXPECT_EQ(time.size(), 19u);
        EXPECT_EQ(time[4], '/') << row << time;
        EXPECT_EQ(time[13], ':') << row << time;
        at = found;
    }

    // Unanswered, the box is closed by its default button, which the run reports.
    Launch unanswered;
    unanswered.script = {"menu lumi:Help"};
    Outcome second = Run(unanswered);
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.output.find("unexpected Action"), std::string::npos) << second.output;
}

} // namespace

// ---- signing a time-stamp field ----

// The library's verdict, qpdf's check and openssl's check of the newest stamp of a signed file.
class SignFieldTest : public DigSigPluginTest {
protected:
    static stamptest::Authority& Authority() { return stamptest::SharedAuthority(); }

    // One-page document with one signature field whose widget has the given rectangle.
    std::string FieldPdf(const std::string& name, const std::string& rect) {
        lvtest::PdfFixtureBuilder b("1.7");
        b.AddObject(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>");
        b.AddObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.AddObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] >>");
        b.AddStream(4, "", "BT /F1 12 Tf 72 720 Td (Stamp me) Tj ET");
        b.AddObject(5,
                    "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Stamp1) /F 4 /P 3 0 R /DA (/Helv 0 Tf 0 g) "
                    "/MK << /BG [1] >> /Rect [" +
                        rect + "] >>");
        b.EndRevision({}, "/Root 1 0 R");
        const std::string path = dir_.File(name);
        EXPECT_TRUE(b.WriteTo(path));
        return path;
    }

    // The settings: the TSA, the plain RFC 3161 road, save over the file, read-only as asked.
    void Configure(bool readOnly, const std::string& tsa, bool visible = false, const std::string& sealFace = "") {
        fs::create_directories(Settings());
        lvtest::WriteFileText((Settings() / "lumivane_KAVELMOR.ini").string(),
                              "[Init]\nFirstInit=0\n[Action]\nTSServer=" + tsa +
                                  "\nProtocol=1\n[BASE]\nSaveOverWrite=1\nReadOnly=" + (readOnly ? "1" : "0") +
                                  "\n[SealFace]\nVisible=" + (visible ? "1" : "0") + "\n" + sealFace);
    }

    // `open`: the script line that opens the document (its password, if any, included); `after`:
    // script lines run after the signing, before the document is closed.
    Outcome Sign(const std::string& path, bool trustRoot = true, const std::string& open = "",
                 const std::vector<std::string>& after = {}) {
        // The token check trusts the root from the user's ROOT store only.
        lvtest::CertStoreSandbox stores;
        if (trustRoot) stores.Install("ROOT", "root.cer", Authority().pki.root.Cert());
        stores.Install("CA", "inter.cer", Authority().pki.inter.Cert());
        Launch launch;
        launch.script = {open.empty() ? "open " + path : open, "press probe:Sign"};
        launch.script.insert(launch.script.end(), after.begin(), after.end());
        launch.script.push_back("close");
        return Run(launch);
    }

    // No token was written: the signed file never replaced the document's, which holds no
    // signature value and nothing prepared beside it.
    static void ExpectNoToken(const std::string& path) {
        const std::string bytes = lvtest::ReadFileText(path);
        EXPECT_EQ(bytes.find("/ByteRange"), std::string::npos);
        EXPECT_EQ(bytes.find("%%EOF"), bytes.rfind("%%EOF"));
        EXPECT_FALSE(fs::exists(path + ".acrohost-sign.tmp"));
    }

    // Every outside reader accepts the stamp of the file.
    void ExpectAccepted(const std::string& path) {
        EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), 2501);
        lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        // The token over the two ranges of /ByteRange.
        QPDF q;
        q.processFile(path.c_str());
        QPDFObjectHandle v = q.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0).getKey("/V");
        ASSERT_TRUE(v.isDictionary());
        QPDFObjectHandle br = v.getKey("/ByteRange");
        ASSERT_EQ(br.getArrayNItems(), 4);
        const std::string bytes = lvtest::ReadFileText(path);
        std::string signedBytes;
        for (int i = 0; i < 4; i += 2)
            signedBytes += bytes.substr(static_cast<std::size_t>(br.getArrayItem(i).getIntValue()),
                                        static_cast<std::size_t>(br.getArrayItem(i + 1).getIntValue()));
        // The hole between the ranges holds "<digits>", never encrypted: read it from the file.
        const std::size_t hole = static_cast<std::size_t>(br.getArrayItem(1).getIntValue());
        const std::size_t end = static_cast<std::size_t>(br.getArrayItem(2).getIntValue());
        ASSERT_EQ(bytes[hole], '<');
        // The token's own length, never the padding: its last byte may be zero.
        const std::vector<unsigned char> contents = lvtest::HexToBytes(bytes.substr(hole + 1, end - hole - 2));
        const std::vector<unsigned char> der = lvtest::LeadingDerElement(std::string(contents.begin(), contents.end()));
        ASSERT_FALSE(der.empty());
        const std::vector<std::uint8_t> token(der.begin(), der.end());
        lvtest::TempDir work;
        lvtest::ToolResult ts = stamptest::OpensslVerifyToken(Authority(), work, signedBytes, token);
        EXPECT_EQ(ts.exitCode, 0) << ts.output;
    }
};

TEST_F(SignFieldTest, AnEmptyRectGetsADocumentTimeStampThatEveryReaderAccepts) {
    Configure(false, Authority().server.Url());
    const std::string path = FieldPdf("dts.pdf", "0 0 0 0");
    const int before = Authority().server.Requests();
    Outcome out = Sign(path);
    EXPECT_EQ(out.Event("sign"), "sign 1 flags 2|4|8 failure 0") << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 1);
    QPDF q;
    q.processFile(path.c_str());
    QPDFObjectHandle field = q.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0);
    EXPECT_EQ(field.getKey("/V").getKey("/Type").getName(), "/DocTimeStamp");
    EXPECT_EQ(field.getKey("/V").getKey("/SubFilter").getName(), "/ETSI.RFC3161");
    EXPECT_EQ(field.getKey("/F").getIntValue(), 132);
    EXPECT_TRUE(field.getKey("/MK").isDictionary());
    EXPECT_EQ(field.getKey("/MK").getKeys().size(), 0u);
    EXPECT_FALSE(field.hasKey("/DA"));
    // Upper-case digits, the rest of the hole "0".
    const std::string bytes = lvtest::ReadFileText(path);
    const std::size_t at = bytes.rfind("/Contents <");
    ASSERT_NE(at, std::string::npos);
    const std::string digits = bytes.substr(at + 11, 8192);
    EXPECT_EQ(digits.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(bytes[at + 11 + 8192], '>');
    ExpectAccepted(path);
}

TEST_F(SignFieldTest, ReadOnlySavesWithRc4OfOneHundredTwentyEightBitsThatOpensWithoutAPassword) {
    Configure(true, Authority().server.Url());
    const std::string path = FieldPdf("ro.pdf", "0 0 0 0");
    Outcome out = Sign(path);
    EXPECT_EQ(out.Event("sign"), "sign 1 flags 2|4|8 failure 0") << out.output;
    QPDF q;
    q.processFile(path.c_str()); // no password
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e stream, string, file;
    ASSERT_TRUE(q.isEncrypted(R, P, V, stream, string, file));
    EXPECT_EQ(R, 3);
    // Permissions 2901: printing, copying, filling in forms; no changes, no annotations.
    EXPECT_TRUE(q.allowPrintHighRes());
    EXPECT_TRUE(q.allowExtractAll());
    EXPECT_FALSE(q.allowModifyOther());
    EXPECT_FALSE(q.allowModifyAnnotation());
    EXPECT_FALSE(q.allowModifyAssembly());
    EXPECT_EQ(q.getTrailer().getKey("/Encrypt").getKey("/Length").getIntValue(), 128);
    EXPECT_FALSE(q.ownerPasswordMatched());
    ExpectAccepted(path);
}

// The random owner password of the read-only protection is kept in the record (a rollback after a
// failed signing needs it), and it is the owner password of the saved file.
TEST_F(SignFieldTest, ReadOnlyKeepsTheOwnerPasswordThatOpensTheSavedFileAsOwner) {
    Configure(true, Authority().server.Url());
    const std::string path = FieldPdf("owner.pdf", "0 0 0 0");
    Outcome out = Sign(path, true, "", {"press probe:Owner"});
    ASSERT_EQ(out.Event("sign"), "sign 1 flags 2|4|8 failure 0") << out.output;
    const std::string owner = out.Event("owner");
    ASSERT_EQ(owner.size(), std::string("owner ").size() + 64) << out.output;
    std::string password;
    for (std::size_t i = 6; i < owner.size(); i += 2)
        password.push_back(static_cast<char>(std::stoi(owner.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(password.find('\0'), std::string::npos);
    QPDF q;
    q.processFile(path.c_str(), password.c_str());
    EXPECT_TRUE(q.ownerPasswordMatched());
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--password=" + password, "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    ExpectAccepted(path);
}

// The host's file object answers a length beyond the saved file's end: the second range cannot be
// read, so nothing is hashed, no token is asked for and the stamp is not counted as made.
TEST_F(SignFieldTest, AFailedHashFailsTheSigningWithoutARequest) {
    Configure(false, Authority().server.Url());
    const std::string path = FieldPdf("nohash.pdf", "0 0 0 0");
    const int before = Authority().server.Requests();
    ::setenv("LVPROBE_LONGER_FILE", "4096", 1);
    Outcome out = Sign(path);
    ::unsetenv("LVPROBE_LONGER_FILE");
    EXPECT_EQ(out.Event("sign"), "sign 1 flags 2|4 failure " + std::to_string(kSignErrHashFailed)) << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 0);
    const std::string log = lvtest::ReadFileText((Settings() / "log" / "ErrorLog.txt").string());
    char line[80];
    std::snprintf(line, sizeof line, "<%05d>An error occurred while generating the time-stamp.", kSignErrHashFailed);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    ExpectNoToken(path);
}

struct TokenFailureCase {
    const char* name;
    lvtest::HttpFault fault;
    lvtest::TsaTweak tweak;
    int failure;
    int requests;
};
void PrintTo(const TokenFailureCase& c, std::ostream* os) { *os << c.name; }

class TokenFailureTest : public SignFieldTest, public ::testing::WithParamInterface<TokenFailureCase> {};

TEST_P(TokenFailureTest, AFailedTokenLeavesItsCodeAndNoStamp) {
    const TokenFailureCase& c = GetParam();
    lvtest::TestTsaServer tsa;
    tsa.SetSigner(Authority().pki.tsa, {&Authority().pki.inter});
    tsa.SetFault(c.fault);
    tsa.SetTweak(c.tweak);
    Configure(false, tsa.Url());
    const std::string path = FieldPdf("fail.pdf", "0 0 0 0");
    Outcome out = Sign(path);
    EXPECT_EQ(out.Event("sign"), "sign 1 flags 2|4 failure " + std::to_string(c.failure)) << out.output;
    EXPECT_EQ(tsa.Requests(), c.requests);
    ExpectNoToken(path);
}
INSTANTIATE_TEST_SUITE_P(
    Results, TokenFailureTest,
    ::testing::Values(TokenFailureCase{"Rejected", lvtest::HttpFault::None, lvtest::TsaTweak::Reject, 2018, 1},
                      // 1204 ends the first series; two more tries, then 31204.
                      TokenFailureCase{"TransferBroken", lvtest::HttpFault::Close, lvtest::TsaTweak::None, 31204, 3}),
    [](const ::testing::TestParamInfo<TokenFailureCase>& i) { return std::string(i.param.name); });

TEST_F(SignFieldTest, NoConnectionAfterThreeTriesFailsWith31202) {
    // A port that refuses every connection: each request fails to connect.
    lvtest::RefusingPort refusing;
    const std::string url = refusing.Url();
    Configure(false, url);
    const std::string path = FieldPdf("noconn.pdf", "0 0 0 0");
    Outcome out = Sign(path);
    EXPECT_EQ(out.Event("sign"), "sign 1 flags 2|4 failure 31202") << out.output;
    ExpectNoToken(path);
    EXPECT_EQ(lvtest::RunTool({"qpdf", "--check", path}).exitCode, 0);
}

// The policy check's status + 30000: a TSA whose root is not in the ROOT store (2507).
TEST_F(SignFieldTest, AFailedPolicyCheckLeavesTheStatusPlusThirtyThousand) {
    Configure(false, Authority().server.Url());
    const std::string path = FieldPdf("untrusted.pdf", "0 0 0 0");
    Outcome out = Sign(path, false);
    EXPECT_EQ(out.Event("sign"), "sign 1 flags 2|4 failure 32507") << out.output;
    ExpectNoToken(path);
}

TEST_F(SignFieldTest, AnExtensionWithoutValidationMaterialFailsWith32019BeforeAnyRequest) {
    lvtest::TestTsaServer tsa;
    tsa.SetSigner(Authority().pki.tsa, {&Authority().pki.inter});
    Configure(false, tsa.Url());
    const std::string path = FieldPdf("ext.pdf", "0 0 0 0");
    ::setenv("LVPROBE_MODE", "3", 1);
    Outcome out = Sign(path);
    ::unsetenv("LVPROBE_MODE");
    EXPECT_EQ(out.Event("sign"), "sign 1 flags 2|4 failure 32019") << out.output;
    EXPECT_EQ(tsa.Requests(), 0);
    ExpectNoToken(path);
}

// The host hands BeginSign the widget's size: 0 by 0 turns Visible off, so a document time stamp
// is made even though the settings ask for a visible seal.
TEST_F(SignFieldTest, AnEmptyRectTurnsVisibleOffForTheSigning) {
    Configure(false, Authority().server.Url(), true);
    const std::string path = FieldPdf("novis.pdf", "0 0 0 0");
    Outcome out = Sign(path);
    EXPECT_EQ(out.Event("sign"), "sign 1 flags 2|4|8 failure 0") << out.output;
    ExpectAccepted(path);
}

TEST_F(SignFieldTest, ACancelledOpenPasswordLeavesFlagTwoAndNoToken) {
    Configure(false, Authority().server.Url());
    const std::string plain = FieldPdf("plain.pdf", "0 0 0 0");
    const std::string path = dir_.File("locked.pdf");
    lvtest::ToolResult enc =
        lvtest::RunTool({"qpdf", "--encrypt", "user1", "owner1", "128", "--use-aes=y", "--", plain, path});
    ASSERT_EQ(enc.exitCode, 0) << enc.output;
    const int before = Authority().server.Requests();
    // The open prompt and the 5257 message are left unanswered: the prompt counts as cancelled.
    Outcome out = Sign(path, true, "open " + path + " user1");
    EXPECT_EQ(out.Event("sign"), "sign 1 flags 2|4 failure 0") << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 0);
    EXPECT_NE(out.Find("Document Open Password"), std::string::npos) << out.output;
}

// ---- the visible seal ----

struct VisibleCase {
    const char* name;
    const char* sealFace; // [SealFace] lines
    const char* rect;     // the widget's rectangle on a 612 x 792 page
};
void PrintTo(const VisibleCase& c, std::ostream* os) { *os << c.name; }
class VisibleSealTest : public SignFieldTest, public ::testing::WithParamInterface<VisibleCase> {};

// Signed in mode 1 through the host: the library, qpdf and openssl accept the seal, and the page shows it.
TEST_P(VisibleSealTest, TheSealVerifiesEverywhereAndShowsOnThePage) {
    const VisibleCase& c = GetParam();
    Configure(false, Authority().server.Url(), true, c.sealFace);
    const std::string path = FieldPdf("visible.pdf", c.rect);
    ::setenv("LVPROBE_MODE", "1", 1);
    // Verified again while the document is still open, as the Stamper does after a Generate.
    ::setenv("LVPROBE_VALIDATE_FLAGS", "8192", 1);
    Outcome out = Sign(path, true, "", {"press probe:Validate"});
    ::unsetenv("LVPROBE_VALIDATE_FLAGS");
    ::unsetenv("LVPROBE_MODE");
    ASSERT_EQ(out.Event("sign"), "sign 1 flags 2|4|8 failure 0") << out.output;
    EXPECT_NE(out.Event("validate").find(" result 2501 "), std::string::npos) << out.output;

    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), 2501);
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.output;

    QPDF q;
    q.processFile(path.c_str());
    QPDFObjectHandle field = q.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0);
    QPDFObjectHandle v = field.getKey("/V");
    ASSERT_EQ(v.getKey("/Type").getName(), "/Sig");
    EXPECT_EQ(field.getKey("/F").getIntValue(), 4);
    EXPECT_FALSE(field.hasKey("/MK"));
    EXPECT_FALSE(field.hasKey("/DA"));
    QPDFObjectHandle normal = field.getKey("/AP").getKey("/N");
    QPDFObjectHandle frame = normal.getDict().getKey("/Resources").getKey("/XObject").getKey("/FRM");
    QPDFObjectHandle layers = frame.getDict().getKey("/Resources").getKey("/XObject");
    EXPECT_EQ(layers.getKey("/n1").getObjGen(), layers.getKey("/n3").getObjGen());
    // The picture layer paints /Im0: its resources must hold that image, or readers draw no seal.
    QPDFObjectHandle picture = layers.getKey("/n0").getDict().getKey("/Resources").getKey("/XObject").getKey("/Im0");
    ASSERT_TRUE(picture.isStream());
    EXPECT_EQ(picture.getDict().getKey("/Subtype").getName(), "/Image");
    QPDFObjectHandle text = layers.getKey("/n2");
    EXPECT_EQ(text.getDict().getKey("/Resources").getKey("/Font").getKey("/T1_0").getKey("/BaseFont").getName(),
              "/Courier");

    // The token covers the four ranges in their order, then the text layer without its date and time.
    QPDFObjectHandle br = v.getKey("/ByteRange");
    ASSERT_EQ(br.getArrayNItems(), 8);
    const std::string bytes = lvtest::ReadFileText(path);
    std::string signedBytes;
    for (int i = 0; i < 8; i += 2)
        signedBytes += bytes.substr(static_cast<std::size_t>(br.getArrayItem(i).getIntValue()),
                                    static_cast<std::size_t>(br.getArrayItem(i + 1).getIntValue()));
    QPDFObjectHandle imprint = v.getKey("/ImprintInfo");
    ASSERT_EQ(imprint.getArrayNItems(), 17);
    auto at = [&](int i) { return static_cast<std::size_t>(imprint.getArrayItem(i).getIntValue()); };
    EXPECT_EQ(static_cast<int>(at(7)), text.getObjectID());
    std::shared_ptr<Buffer> decoded = text.getStreamData(qpdf_dl_all);
    const std::string layer(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
    ASSERT_LE(at(13) + at(14), layer.size());
    EXPECT_EQ(layer.substr(at(10), at(11)).find('#'), std::string::npos) << "the date was written";
    EXPECT_EQ(layer.substr(at(13), at(14)).find('#'), std::string::npos) << "the time was written";
    signedBytes += layer.substr(0, at(10)) + layer.substr(at(10) + at(11), at(13) - at(10) - at(11)) +
                   layer.substr(at(13) + at(14));
    // "/Contents": kind, sub-kind and the token's length (little-endian words), then the token.
    const std::string contents = v.getKey("/Contents").getStringValue();
    ASSERT_GT(contents.size(), 12u);
    const std::uint32_t length = static_cast<std::uint8_t>(contents[8]) |
                                 static_cast<std::uint32_t>(static_cast<std::uint8_t>(contents[9])) << 8;
    ASSERT_LE(12 + length, contents.size());
    const std::vector<std::uint8_t> token(contents.begin() + 12, contents.begin() + 12 + length);
    lvtest::TempDir work;
    lvtest::ToolResult ts = stamptest::OpensslVerifyToken(Authority(), work, signedBytes, token);
    EXPECT_EQ(ts.exitCode, 0) << ts.output;

    int box[4] = {};
    std::istringstream(c.rect) >> box[0] >> box[1] >> box[2] >> box[3];
    EXPECT_GT(lvtest::PageDarkShare(path, work.File("page"), box[0], box[1], box[2], box[3]), 0.01)
        << "the seal is drawn in the widget";
    lvtest::ToolResult render = lvtest::RunTool({"pdftoppm", "-r", "20", "-singlefile", path, work.File("quiet")});
    EXPECT_EQ(render.output.find("XObject"), std::string::npos) << render.output;
}
INSTANTIATE_TEST_SUITE_P(Seals, VisibleSealTest,
                         ::testing::Values(VisibleCase{"OneLineOpaque", "FaceType=0\n", "100 600 305 626"},
                                           VisibleCase{"ThreeLinesTransparent", "FaceType=1\nTransparent=1\n",
                                                       "100 500 170 570"}),
                         [](const ::testing::TestParamInfo<VisibleCase>& i) { return std::string(i.param.name); });
