// The Stamper plug-in as the host loads it: acrohost is started with a folder holding the real
// plug-ins (each may be left out), their image library and zone file, and a test plug-in that
// asks the Stamper's table; a script drives it and the transcript it prints is read back. The
// handshake itself is also called directly, in this process, over the host's tables.
#include "Acrohost.h"
#include "HostAbi.h"
#include "HostApi.h"
#include "LibraryVerification.h"
#include "QpdfFixtures.h"
#include "RefusingPort.h"
#include "PluginRun.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "HashLogDirector.h"
#include "PdfFixtureBuilder.h"
#include "StampLog.h"
#include "StamperRun.h"

#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace stampertest;

namespace {

// ---- loading ----

TEST_F(StamperPluginTest, BothPluginsLoadAndTheSignatureHandlerIsRegistered) {
    // A default Launch carries both plug-ins, with no script and no prepared answers, so this run
    // shows the plain start of the host.
    Outcome out = Run(Launch{});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("DigSig.so: loaded"), 1u) << out.output;
    EXPECT_EQ(out.Count("Stamper.so: loaded"), 1u) << out.output;
    // The signature plug-in registers its handler only when it finds the Stamper's table.
    EXPECT_EQ(out.Count("DigSig: handler lumi_VESKO.KAVELMOR"), 1u) << out.output;
    // Nothing was prepared to answer a box, so a clean load must also be a silent one.
    EXPECT_EQ(out.Count("MessageBox"), 0u) << out.output;
}

TEST_F(StamperPluginTest, WithoutTheSignaturePluginTheStamperStaysUnloadedWithoutAMessage) {
    Launch launch;
    // Only the signature plug-in is left out here. The host itself still ends with 0, because a
    // plug-in that fails its import step is reported in the transcript and does not end the run.
    launch.digsig = false;
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Stamper.so: not loaded: import failed"), 1u) << out.output;
    EXPECT_EQ(out.Count("MessageBox"), 0u) << out.output;
}

TEST_F(StamperPluginTest, WithoutTheHostSigningTableTheStamperSaysSoAndStaysUnloaded) {
    Launch launch;
    // Both plug-ins are in the folder this time and the host's own signing table is held back, so
    // the failure comes from the host side and, unlike the missing plug-in above, is shown to the
    // user.
    launch.withheld = {"DigSigHFT"};
    // An answer is the button to press, a bar, and a piece of the text of the box it is meant for.
    // The two stand in the order of the boxes: the signature plug-in's first, then the Stamper's.
    launch.answers = {"OK|lumivane_KAVELMOR_DigSig", "OK|No DigSig plug-in"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // The signature plug-in's plain box, then the Stamper's own with the product caption.
    EXPECT_EQ(out.Count("MessageBox: lumivane KAVELMOR: No DigSig plug-in. \nPlease reinstall Acrobat."), 1u)
        << out.output;
    EXPECT_EQ(out.Count("Stamper.so: not loaded: import failed"), 1u) << out.output;
}

// One host version, and whether the Stamper is expected to load on it.
struct HostCase {
    const char* name;
    const char* version;
    bool loads;
};
// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class StamperHostVersionTest : public StamperPluginTest, public ::testing::WithParamInterface<HostCase> {};

// Only the signature plug-in tells the user about an unsupported host; the Stamper stays out.
TEST_P(StamperHostVersionTest, TheStamperLoadsOnSupportedHostsOnly) {
    const HostCase& c = GetParam();
    Launch launch;
    launch.hostVersion = c.version;
    // The answer is prepared for the refused versions alone, as a supported host shows no box that
    // could use it.
    if (!c.loads) launch.answers = {"OK|cannot be used with this version"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Stamper.so: loaded"), c.loads ? 1u : 0u) << out.output;
    // Checked together with the line before it, so that a Stamper which is neither loaded nor
    // reported as refused fails the test.
    EXPECT_EQ(out.Count("Stamper.so: not loaded: import failed"), c.loads ? 0u : 1u) << out.output;
    EXPECT_EQ(out.Count("MessageBox"), c.loads ? 0u : 1u) << out.output;
}

// The cases sit on both sides of each limit: majors 16 and 25 are refused, 17 and 24 are accepted.
// The minor numbers of 24.2.1 do not matter to the result.
INSTANTIATE_TEST_SUITE_P(Majors, StamperHostVersionTest,
                         ::testing::Values(HostCase{"Major16", "16.0.0", false}, HostCase{"Major17", "17.0.0", true},
                                           HostCase{"Major24", "24.2.1", true}, HostCase{"Major25", "25.1.3", false}),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// ---- the toolbar ----

struct ToolbarCase {
    const char* name;
    bool document;
};
void PrintTo(const ToolbarCase& c, std::ostream* os) { *os << c.name; }

class StamperToolbarTest : public StamperPluginTest, public ::testing::WithParamInterface<ToolbarCase> {};

TEST_P(StamperToolbarTest, TheToolbarHoldsTheFourButtonsAndTheGenerationButtonsNeedADocument) {
    const ToolbarCase& c = GetParam();
    Launch launch;
    // The open step has to precede the toolbar step, since the enabled state is printed as it
    // stands when the script reaches that command.
    if (c.document) launch.script.push_back("open " + Pdf("a.pdf"));
    launch.script.push_back(std::string("toolbar ") + kToolbar);
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // The whole line is compared, so the order of the buttons is checked as well as their
    // presence; an extra button would fail it too.
    EXPECT_EQ(out.Line("Toolbar:"),
              "Toolbar: lumi:lumivane_KAVELMOR_Stamper \"lumivane KAVELMOR\": lumi:lumivane_KAVELMOR_Stamper "
              "lumi:lumivane_KAVELMOR_StamperLT VESKO:LVStamperEX_Log VESKO:LVStamperEX_Config")
        << out.output;
    // This text goes into the two generation buttons' lines. The log and preferences buttons below
    // expect "enabled 1" in both cases.
    const std::string generation = c.document ? "enabled 1" : "enabled 0";
    // The colon that ends the prefix matters: without it the text would also fit the StamperLT
    // button, whose name begins the same way.
    EXPECT_EQ(out.Line("Button: lumi:lumivane_KAVELMOR_Stamper:"),
              "Button: lumi:lumivane_KAVELMOR_Stamper: tooltip \"Generate Time-Stamp\" label \"Generate Time-Stamp\" "
              "picture 1 " +
                  generation + " marked 0")
        << out.output;
    EXPECT_EQ(out.Line("Button: lumi:lumivane_KAVELMOR_StamperLT:"),
              "Button: lumi:lumivane_KAVELMOR_StamperLT: tooltip \"Extend the Validity Period of Time-Stamp\" label "
              "\"Extend the validity period of Time-Stamp\" picture 1 " +
                  generation + " marked 0")
        << out.output;
    EXPECT_EQ(
        out.Line("Button: VESKO:LVStamperEX_Log:"),
        "Button: VESKO:LVStamperEX_Log: tooltip \"Display Time-Stamp Logs\" label \"Display Logs (&W)\" picture 1 "
        "enabled 1 marked 0")
        << out.output;
    EXPECT_EQ(out.Line("Button: VESKO:LVStamperEX_Config:"),
              "Button: VESKO:LVStamperEX_Config: tooltip \"Set Preferences\" label \"Preferences(&E)\" picture 1 "
              "enabled 1 marked 0")
        << out.output;
}

INSTANTIATE_TEST_SUITE_P(Documents, StamperToolbarTest,
                         ::testing::Values(ToolbarCase{"NoDocument", false}, ToolbarCase{"OpenDocument", true}),
                         [](const ::testing::TestParamInfo<ToolbarCase>& info) {
                             return std::string(info.param.name);
                         });

// The Verifier's button already up: the generation buttons follow it and the two others come
// right after it, before them.
TEST_F(StamperPluginTest, TheButtonsAreAnchoredAtTheVerifierButtonWhenItIsThere) {
    Launch launch;
    launch.client = true;
    // This depends on the client being loaded: its Init makes the toolbar and puts the Verifier's
    // button on it before the Stamper's own init runs, so the Stamper meets a toolbar that already
    // exists.
    launch.verifierFirst = true;
    launch.script = {std::string("toolbar ") + kToolbar};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // Without the Verifier's button the order is Stamper, StamperLT, Log, Config. With it, the Log
    // and Config pair moves ahead of the generation pair, because it is put directly behind the
    // anchor.
    EXPECT_EQ(out.Line("Toolbar:"),
              "Toolbar: lumi:lumivane_KAVELMOR_Stamper \"lumivane KAVELMOR\": lumi:lumivane_KAVELMOR_Verifier "
              "VESKO:LVStamperEX_Log VESKO:LVStamperEX_Config lumi:lumivane_KAVELMOR_Stamper "
              "lumi:lumivane_KAVELMOR_StamperLT")
        << out.output;
}

TEST_F(StamperPluginTest, APressedGenerationButtonWithoutADocumentIsRefusedByTheHost) {
    Launch launch;
    launch.script = {"press lumi:lumivane_KAVELMOR_Stamper"};
    Outcome out = Run(launch);
    // Pressing a disabled button is an error of the script, so the host ends with a nonzero code,
    // unlike the runs in which a plug-in merely fails to load.
    EXPECT_NE(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("toolbar button lumi:lumivane_KAVELMOR_Stamper is disabled"), 1u) << out.output;
}

// ---- LVStamperHFT ----

TEST_F(StamperPluginTest, TheTableAnswersIdleAndNoPlacementAndOnlyVersion1) {
    Launch launch;
    launch.client = true;
    // The presses run in this order in one host session. Clear calls selector 4 and then reads
    // selector 3 again, so its event shows the state after clearing, even though there was no
    // placement to clear.
    launch.script = {"press client:Mode",   "press client:Placing",  "press client:Clear",
                     "press client:Cancel", "press client:Version2", "press client:Twice"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient mode 0"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient placing 0"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient cleared placing 0"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient cancelled"), 1u) << out.output;
    // The client asks for the same table name with version 2 and must get a null pointer, not the
    // version 1 table.
    EXPECT_EQ(out.Count("Event: StamperClient version 2 null"), 1u) << out.output;
    // The client says "same" only when the first pointer is not null and the second equals it, so
    // two null answers would not pass.
    EXPECT_EQ(out.Count("Event: StamperClient same"), 1u) << out.output;
    // The client catches whatever an entry throws and logs "<what> failed", so a count of zero
    // shows that no call ended in an exception.
    EXPECT_EQ(out.Count("failed"), 0u) << out.output;
}

// ---- the handshake, called directly ----

class StamperHandshakeTest : public ::testing::Test {
protected:
    // Runs once before the tests of the suite. The plug-in is loaded into this process, so the
    // tables and atoms it asks for must be in place before its entry point is called.
    static void SetUpTestSuite() { acrohost::InstallHostTables(); }
};

// The version here is the one given to the setup procedure, the second step of the handshake, not
// the one given to PlugInMain.
struct HandshakeCase {
    const char* name;
    std::uint32_t version;
    bool accepted;
};
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class StamperHandshakeVersionTest : public StamperHandshakeTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(StamperHandshakeVersionTest, OnlyHandshakeVersion0x20000IsAccepted) {
    const HandshakeCase& c = GetParam();
    // RTLD_NOW resolves the undefined symbols at load time, so a missing one fails here with a
    // dlerror text instead of in the middle of a call.
    void* module = ::dlopen(STAMPER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto main = reinterpret_cast<host::PlugInMainProc>(::dlsym(module, "PlugInMain"));
    ASSERT_NE(main, nullptr);
    // Starts at a value that differs from the expected one, so the comparison below proves that
    // PlugInMain wrote it.
    std::uint32_t version = 0;
    host::SetupProc setup = nullptr;
    // The first step gets the supported version in every case, which leaves the setup call below
    // as the only place where the cases differ.
    ASSERT_TRUE(main(host::kHandshakeVersion, &version, &setup, nullptr));
    EXPECT_EQ(version, host::kHandshakeVersion);
    ASSERT_NE(setup, nullptr);
    // Zeroed first, so that the refused cases can tell "left alone" from "set": a field that is
    // still null was not written.
    host::HandshakeRecord record{};
    record.size = sizeof record;
    // The record hands the plug-in the host's core table, which stands in this process because the
    // suite installed it beforehand.
    record.core = host::FindTable("Core", 1);
    EXPECT_EQ(setup(c.version, &record), c.accepted);
    if (c.accepted) {
        // The name comes back as an atom and is turned into text through the same in-process host
        // tables.
        EXPECT_STREQ(host::AtomGetString(record.extensionName), "lumi:lumivane_KAVELMOR_Stamper");
        EXPECT_NE(record.exportHFTs, nullptr);
        EXPECT_NE(record.importReplaceAndRegister, nullptr);
        EXPECT_NE(record.init, nullptr);
        EXPECT_NE(record.unload, nullptr);
    } else {
        // Nothing is set.
        EXPECT_EQ(record.extensionName, host::kNullAtom);
        EXPECT_EQ(record.exportHFTs, nullptr);
        EXPECT_EQ(record.init, nullptr);
    }
    ::dlclose(module);
}

// The accepted version is tried together with its neighbours on both sides, so neither "at least"
// nor "at most" would pass as the test for it.
INSTANTIATE_TEST_SUITE_P(Versions, StamperHandshakeVersionTest,
                         ::testing::Values(HandshakeCase{"Version0x20000", 0x20000, true},
                                           HandshakeCase{"Version0x10000", 0x10000, false},
                                           HandshakeCase{"Version0x30000", 0x30000, false}),
                         [](const ::testing::TestParamInfo<HandshakeCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// ---- Generate Time-Stamp, invisible ----

const char kQuestion[] = "An invisible time-stamp will be generated on this document. Do you wish to proceed?";

TEST_F(GenerateTest, YesToTheQuestionSavesAnInvisibleTimeStampThatTheReadersAccept) {
    Configure();
    const std::string path = Pdf("plain.pdf");
    // The count is taken before the run and subtracted afterwards, so requests made earlier to the
    // same server do not disturb the result.
    const int before = Authority().server.Requests();
    // The answers follow the course of a stamping: the root certificate is installed, the question
    // is answered, the finish dialog is closed, and the click is for the Signature Properties
    // window.
    Outcome out = Generate(path, {kRootYes, "YES|An invisible time-stamp will", "OK|An invisible time-stamp has",
                                  "CLICK 1|Signature Properties"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(kQuestion), 1u) << out.output;
    // The new stamp, verified again once the file is saved, reads as unchanged.
    EXPECT_EQ(out.Count("Data has not been edited after time-stamping."), 1u) << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 1);
    // The saved file is now read by three different tools: the library verifies the newest stamp,
    // qpdf checks the structure of the file, and OpenSSL checks the token.
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), 2501) << out.output;
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    ExpectOpensslAcceptsTheToken(path);
    EXPECT_NE(lvtest::ReadFileText(path).find("lumivane KAVELMOR3161_1"), std::string::npos);
    // The finish dialog names the invisible stamp and its time, which the log line repeats.
    const std::size_t dialog = out.text.find("Dialog: lumivane KAVELMOR");
    ASSERT_NE(dialog, std::string::npos) << out.output;
    // Cut at the finish dialog, so that the label searches below cannot match text printed earlier
    // in the run.
    const std::string shown = out.text.substr(dialog);
    EXPECT_NE(shown.find("label 1053: An invisible time-stamp has been generated."), std::string::npos) << shown;
    const std::size_t time = shown.find("label 1054: ");
    ASSERT_NE(time, std::string::npos) << shown;
    // The offset 12 is the length of "label 1054: ", and 19 is the length of a date and time
    // without a zone label, such as "2026/01/01 00:02:30".
    const std::string timeText = shown.substr(time + 12, 19); // "YYYY/MM/DD hh:mm:ss"
    const std::string log = lvtest::ReadFileText(StampLogPath().string());
    // Position 0 means that the log begins with this entry. The pattern has no closing quote after
    // the time, so a zone label may follow it.
    EXPECT_EQ(log.find("\"0\",\"0\",\"" + timeText), 0u) << log << "\n" << shown;
    EXPECT_NE(log.find("plain.pdf\""), std::string::npos) << log;
}

// The document time stamp keeps the zone of the settings with its minutes and label: the finish
// dialog shows the time in that zone, as the log line does.
TEST_F(GenerateTest, AnInvisibleStampShowsItsTimeInTheZoneOfTheSettings) {
    // The third argument adds a time format section to the settings. With these values the zone
    // label expected in the dialog and in the log is JST.
    Configure("", 1000, "[TimeFormat]\nZoneID=22\nSetTimeZoneByShortName=1\nTimeZoneManualOffset=0\n");
    const std::string path = Pdf("zone.pdf");
    Outcome out = Generate(path, {kRootYes, "YES|An invisible time-stamp will", "OK|An invisible time-stamp has",
                                  "CLICK 1|Signature Properties"});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    const std::size_t dialog = out.text.find("Dialog: lumivane KAVELMOR");
    ASSERT_NE(dialog, std::string::npos) << out.output;
    const std::string shown = out.text.substr(dialog);
    const std::size_t time = shown.find("label 1054: ");
    ASSERT_NE(time, std::string::npos) << shown;
    // Takes the rest of the label's line, whatever its length, so that the next check sees a
    // missing or doubled zone label: 19 characters of time plus the 4 of " JST" make 23.
    const std::string timeText = shown.substr(time + 12, shown.find('\n', time) - time - 12);
    ASSERT_EQ(timeText.size(), 23u) << timeText; // "YYYY/MM/DD hh:mm:ss JST"
    EXPECT_EQ(timeText.substr(19), " JST") << shown;
    const std::string log = lvtest::ReadFileText(StampLogPath().string());
    // Here the closing quote belongs to the pattern, so the log's time field must equal the
    // dialog's text to the last character, zone label included.
    EXPECT_EQ(log.find("\"0\",\"0\",\"" + timeText + "\""), 0u) << log << "\n" << shown;
}

TEST_F(GenerateTest, NoToTheQuestionLeavesTheFileAsItWas) {
    Configure();
    const std::string path = Pdf("plain.pdf");
    const std::string original = lvtest::ReadFileText(path);
    const int before = Authority().server.Requests();
    // The root certificate is still accepted, since that step comes before the question; only the
    // question is declined.
    Outcome out = Generate(path, {kRootYes, "NO|An invisible time-stamp will"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(kQuestion), 1u) << out.output;
    // The request to the server comes after the question, so a No must leave the server untouched
    // as well as the file.
    EXPECT_EQ(Authority().server.Requests() - before, 0);
    EXPECT_EQ(lvtest::ReadFileText(path), original);
}

TEST_F(GenerateTest, ARefusedRootCertificateStopsBeforeTheQuestion) {
    Configure();
    const std::string path = Pdf("plain.pdf");
    const std::string original = lvtest::ReadFileText(path);
    // No answer is prepared for the question, because the run must end at the error box that
    // follows the refused certificate.
    Outcome out = Generate(path, {"NO|Security Warning", "OK|Unable to install the root CA certificate"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("MessageBox: lumivane KAVELMOR: Unable to install the root CA certificate for the TSA "
                        "certificate."),
              1u)
        << out.output;
    EXPECT_EQ(out.Count(kQuestion), 0u) << out.output;
    EXPECT_EQ(lvtest::ReadFileText(path), original);
}

// The catalog and page texts are added to those dictionaries of the fixture, and the extra objects
// are numbered from 5, which is why the cases refer to "5 0 R".
struct DocumentCase {
    const char* name;
    const char* catalog;
    const char* page;
    std::vector<std::string> objects;
    bool refused;
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class GenerateDocumentTest : public GenerateTest, public ::testing::WithParamInterface<DocumentCase> {};

// A refused document gets 5213 before the root certificate or the question is asked.
TEST_P(GenerateDocumentTest, OnlyDocumentsWithIndirectAnnotationsAndAFieldsArrayAreStamped) {
    const DocumentCase& c = GetParam();
    Configure();
    const std::string path = Document("doc.pdf", c.catalog, c.page, c.objects);
    std::vector<std::string> answers;
    if (c.refused) {
        answers = {"OK|Unable to generate a time-stamp for this file"};
    } else {
        // An accepted document is recognised by reaching the question. Answering No is enough to
        // show that and spares the case a real stamping.
        answers = {kRootYes, "NO|An invisible time-stamp will"};
    }
    Outcome out = Generate(path, answers);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("MessageBox: lumivane KAVELMOR: Unable to generate a time-stamp for this file"),
              c.refused ? 1u : 0u)
        << out.output;
    EXPECT_EQ(out.Count(kQuestion), c.refused ? 0u : 1u) << out.output;
}

// A null or absent /Fields counts as having no fields yet and passes, while a value of another
// type, such as a dictionary, is refused. For annotations it is the direct object in the array
// that is refused; the same annotation held as object 5 passes.
INSTANTIATE_TEST_SUITE_P(
    Documents, GenerateDocumentTest,
    ::testing::Values(
        DocumentCase{
            "DirectAnnotationOnPage0", "", "/Annots [<< /Type /Annot /Subtype /Square /Rect [1 1 9 9] >>]", {}, true},
        DocumentCase{"IndirectAnnotationOnPage0",
                     "",
                     "/Annots [5 0 R]",
                     {"<< /Type /Annot /Subtype /Square /Rect [1 1 9 9] /P 3 0 R >>"},
                     false},
        DocumentCase{"AnnotsNotAnArray", "", "/Annots 7", {}, true},
        DocumentCase{"FieldsNull", "/AcroForm << /Fields null >>", "", {}, false},
        DocumentCase{"FieldsAbsent", "/AcroForm << /SigFlags 0 >>", "", {}, false},
        DocumentCase{"FieldsADictionary", "/AcroForm << /Fields << /A 1 >> >>", "", {}, true}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

TEST_F(GenerateTest, ASignatureWithAReferenceIsRefusedEvenWithoutSecurity) {
    Configure();
    const std::string path =
        Document("ref.pdf", "/AcroForm << /Fields [5 0 R] /SigFlags 3 >>", "/Annots [5 0 R]",
                 {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Other) /F 4 /P 3 0 R /Rect [0 0 0 0] /V 6 0 R >>",
                  "<< /Type /Sig /Filter /Other.Handler /Reference [<< /Type /SigRef >>] /ByteRange [0 10 20 30] "
                  "/Contents <00> >>"});
    const std::string original = lvtest::ReadFileText(path);
    const int before = Authority().server.Requests();
    // Unlike the refusals above, this one comes after the root certificate and the question, so
    // both need an answer before the error box appears.
    Outcome out = Generate(path, {kRootYes, "YES|An invisible time-stamp will", "OK|unsupported digital signature"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("MessageBox: lumivane KAVELMOR: A time-stamp cannot be generated because this PDF document "
                        "contains an unsupported digital signature."),
              1u)
        << out.output;
    // The signature is found before a token is asked for, so the server sees no request.
    EXPECT_EQ(Authority().server.Requests() - before, 0);
    EXPECT_EQ(lvtest::ReadFileText(path), original);
}

// The handler fails after the host began saving the signed field: the field is taken out, the
// file saved again without it, and the failure shown with the handler's code.
// The rollback's save puts the file back as it was: no revision with a half-made field is left.
TEST_F(GenerateTest, AFailedSigningLeavesTheFileAsItWasAndIsShownWithItsCode) {
    // A port that refuses every connection: each request fails to connect.
    lvtest::RefusingPort refusing;
    // The refusing port is a local of the test and stays in scope during the whole run, so the
    // address in the settings keeps refusing connections until the end.
    const std::string url = refusing.Url();
    Configure(url);
    const std::string path = Pdf("fail.pdf");
    const std::string before = lvtest::ReadFileText(path);
    Outcome out = Generate(path, {kRootYes, "YES|An invisible time-stamp will", "OK|An error occurred while"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // One save is the host writing the signed field, the other is the rollback. A single save
    // would mean that the half-made field was never written or never taken back.
    EXPECT_EQ(out.Count("Saved: "), 2u) << out.output;
    // Compares the complete bytes, so even a harmless extra revision appended by the second save
    // would fail.
    EXPECT_EQ(lvtest::ReadFileText(path), before);
    const std::size_t dialog = out.text.find("Dialog: lumivane KAVELMOR");
    ASSERT_NE(dialog, std::string::npos) << out.output;
    EXPECT_NE(out.text.find("label 1053: An error occurred while generating the time-stamp. \n    (Error code: 31202)",
                            dialog),
              std::string::npos)
        << out.text.substr(dialog);
    EXPECT_EQ(lvtest::RunTool({"qpdf", "--check", path}).exitCode, 0);
    // The newest revision has no field left.
    QPDF q;
    q.processFile(path.c_str());
    // qpdf returns a null object for a key that is not there, so a document without /AcroForm
    // reaches the next check as "not an array" and passes.
    QPDFObjectHandle fields = q.getRoot().getKey("/AcroForm").getKey("/Fields");
    EXPECT_TRUE(!fields.isArray() || fields.getArrayNItems() == 0) << fields.unparse();
    // The log gets its line only for a finished stamp, so this failed run must not even create the
    // file.
    EXPECT_FALSE(fs::exists(StampLogPath()));
}

// ---- Display Logs ----

struct LogCase {
    // The expected rows are the valid lines, limited by the configured maximum. A line with too
    // few fields adds nothing to them.
    const char* name;
    int validLines;
    bool threeFieldLineLast;
    int numMaxLog;
    int rows;
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogViewTest : public GenerateTest, public ::testing::WithParamInterface<LogCase> {
protected:
    // Turns the line number into a time that grows with it, one second a line: 5 gives 00:00:05
    // and 150 gives 00:02:30. The rows can therefore be told apart and their order checked.
    static std::string TimeOf(int i) {
        char text[32];
        std::snprintf(text, sizeof text, "2026/01/01 00:%02d:%02d JST", i / 60, i % 60);
        return text;
    }
    // The log as the Stamper writes it: its lines and the masked digest line.
    void WriteLog(const LogCase& c) {
        // The Stamper has not run yet at this point, so its log folder may not exist and saving
        // would have nowhere to go.
        fs::create_directories(StampLogPath().parent_path());
        HashLogDirector log;
        log.SetPath(StampLogPath().string().c_str());
        // Set far above the number of lines written, so that the writer drops none and the limit
        // seen in the dialog is the viewer's own.
        log.SetMaxLines(100000);
        // The mask has to be the Stamper's, because the digest line made below must match the one
        // it works out when it reads the log.
        log.SetDigestMask(kStampLogDigestMask);
        for (int i = 1; i <= c.validLines; ++i)
            log.AddLine(("\"0\",\"0\",\"" + TimeOf(i) + "\",\"/docs/file" + std::to_string(i) + ".pdf\"").c_str());
        // Added after the valid lines, it would be the newest entry and the top row of the list if
        // it were accepted.
        if (c.threeFieldLineLast) log.AddLine("\"0\",\"0\",\"2026/01/02 00:00:00 JST\"");
        // The digest covers the lines added so far, so it is computed and appended last; a line
        // added afterwards would not be covered by it.
        log.AddLine(log.ComputeDigestLine().c_str());
        ASSERT_TRUE(log.Save());
    }
};

TEST_P(LogViewTest, TheNewestLinesAreListedFirstAndCounted) {
    const LogCase& c = GetParam();
    Configure("", c.numMaxLog);
    WriteLog(c);
    Launch launch;
    // The answer is queued before the press, since the dialog opens within the press and waits
    // there for its button.
    launch.script = {"answer OK|Time-stamping Log", "press VESKO:LVStamperEX_Log"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    const std::size_t dialog = out.text.find("Dialog: Time-stamping Log");
    ASSERT_NE(dialog, std::string::npos) << out.output;
    const std::string shown = out.text.substr(dialog);
    std::string rows = "list 1045: Time-Stamp Generation Time | File Name\n";
    // Walks from the newest line down: with 150 lines and 100 rows i runs from 150 to 51, with 5
    // and 5 it runs from 5 to 1.
    for (int i = c.validLines; i > c.validLines - c.rows; --i)
        rows += "    " + TimeOf(i) + " | /docs/file" + std::to_string(i) + ".pdf\n";
    // The count label is joined to the last row and the heading to the first, so one search for
    // the whole text also rules out extra rows at either end.
    rows += "label 1046: There are " + std::to_string(c.rows) + " logs.";
    EXPECT_NE(shown.find(rows), std::string::npos) << shown;
    EXPECT_EQ(out.Count("MessageBox"), 0u) << out.output;
}

// The first case exceeds the maximum and is cut from 150 to 100. The second stays below it and
// holds six entries before the digest line, of which five are listed.
INSTANTIATE_TEST_SUITE_P(Logs, LogViewTest,
                         ::testing::Values(LogCase{"MoreLinesThanTheMaximum", 150, false, 100, 100},
                                           LogCase{"ALineWithThreeFieldsIsLeftOut", 5, true, 100, 5}),
                         [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });
