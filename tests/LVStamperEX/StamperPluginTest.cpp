// The Stamper plug-in as the host loads it: acrohost is started with a folder holding the real
// plug-ins (each may be left out), their image library and zone file, and a test plug-in that
// asks the Stamper's table; a script drives it and the transcript it prints is read back. The
// handshake itself is also called directly, in this process, over the host's tables.
#include "Acrohost.h"
#include "HostAbi.h"
#include "HostApi.h"
#include "LibraryVerification.h"
#include "QpdfFixtures.h"
#include "PluginRun.h"
#include "TempDir.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr char kToolbar[] = "lumi:lumivane_KAVELMOR_Stamper";

struct Launch {
    bool digsig = true;
    bool stamper = true;
    bool client = false;
    bool verifierFirst = false; // the client puts the Verifier's button up before the Stamper starts
    std::string hostVersion;
    std::vector<std::string> withheld;
    std::vector<std::string> answers; // answered during start-up
    std::vector<std::string> script;
};

using Outcome = lvtest::PluginRunOutcome;

void Place(const fs::path& target, const fs::path& folder, const std::string& name) {
    lvtest::PlacePlugin(target, folder, name);
}

class StamperPluginTest : public ::testing::Test {
protected:
    std::string Pdf(const std::string& name) {
        const std::string path = dir_.File(name);
        if (!fs::exists(path)) lvtest::WriteFileText(path, lvtest::MakeBasePdf(1));
        return path;
    }

    Outcome Run(const Launch& launch) {
        const fs::path plugins = dir_.Path() / ("plugins" + std::to_string(++runs_));
        fs::create_directories(plugins);
        if (launch.digsig) {
            Place(DIGSIG_PLUGIN, plugins, "lumivane_KAVELMOR_DigSig.so");
            Place(DIGSIG_IMAGES, plugins, "libkeldorpimprt.so");
            Place(DIGSIG_ZONES, plugins, "LVTZ.dat");
        }
        if (launch.stamper) Place(STAMPER_PLUGIN, plugins, "lumivane_KAVELMOR_Stamper.so");
        if (launch.client) Place(STAMPER_CLIENT, plugins, "StamperClient.so");
        if (launch.verifierFirst) {
            ::setenv("LVCLIENT_VERIFY", "1", 1);
        } else {
            ::unsetenv("LVCLIENT_VERIFY");
        }
        const lvtest::PluginRunRequest request{plugins,         launch.hostVersion, false,
                                               launch.withheld, launch.answers,     launch.script};
        return lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
    }

    lvtest::TempDir dir_;
    int runs_ = 0;
};

// ---- loading ----

TEST_F(StamperPluginTest, BothPluginsLoadAndTheSignatureHandlerIsRegistered) {
    Outcome out = Run(Launch{});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("DigSig.so: loaded"), 1u) << out.output;
    EXPECT_EQ(out.Count("Stamper.so: loaded"), 1u) << out.output;
    // The signature plug-in registers its handler only when it finds the Stamper's table.
    EXPECT_EQ(out.Count("DigSig: handler lumi_VESKO.KAVELMOR"), 1u) << out.output;
    EXPECT_EQ(out.Count("MessageBox"), 0u) << out.output;
}

TEST_F(StamperPluginTest, WithoutTheSignaturePluginTheStamperStaysUnloadedWithoutAMessage) {
    Launch launch;
    launch.digsig = false;
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Stamper.so: not loaded: import failed"), 1u) << out.output;
    EXPECT_EQ(out.Count("MessageBox"), 0u) << out.output;
}

TEST_F(StamperPluginTest, WithoutTheHostSigningTableTheStamperSaysSoAndStaysUnloaded) {
    Launch launch;
    launch.withheld = {"DigSigHFT"};
    launch.answers = {"OK|lumivane_KAVELMOR_DigSig", "OK|No DigSig plug-in"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // The signature plug-in's plain box, then the Stamper's own with the product caption.
    EXPECT_EQ(out.Count("MessageBox: lumivane KAVELMOR: No DigSig plug-in. \nPlease reinstall Acrobat."), 1u)
        << out.output;
    EXPECT_EQ(out.Count("Stamper.so: not loaded: import failed"), 1u) << out.output;
}

struct HostCase {
    const char* name;
    const char* version;
    bool loads;
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class StamperHostVersionTest : public StamperPluginTest, public ::testing::WithParamInterface<HostCase> {};

// Only the signature plug-in tells the user about an unsupported host; the Stamper stays out.
TEST_P(StamperHostVersionTest, TheStamperLoadsOnSupportedHostsOnly) {
    const HostCase& c = GetParam();
    Launch launch;
    launch.hostVersion = c.version;
    if (!c.loads) launch.answers = {"OK|cannot be used with this version"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Stamper.so: loaded"), c.loads ? 1u : 0u) << out.output;
    EXPECT_EQ(out.Count("Stamper.so: not loaded: import failed"), c.loads ? 0u : 1u) << out.output;
    EXPECT_EQ(out.Count("MessageBox"), c.loads ? 0u : 1u) << out.output;
}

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
    if (c.document) launch.script.push_back("open " + Pdf("a.pdf"));
    launch.script.push_back(std::string("toolbar ") + kToolbar);
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Line("Toolbar:"),
              "Toolbar: lumi:lumivane_KAVELMOR_Stamper \"lumivane KAVELMOR\": lumi:lumivane_KAVELMOR_Stamper "
              "lumi:lumivane_KAVELMOR_StamperLT VESKO:LVStamperEX_Log VESKO:LVStamperEX_Config")
        << out.output;
    const std::string generation = c.document ? "enabled 1" : "enabled 0";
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
    launch.verifierFirst = true;
    launch.script = {std::string("toolbar ") + kToolbar};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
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
    EXPECT_NE(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("toolbar button lumi:lumivane_KAVELMOR_Stamper is disabled"), 1u) << out.output;
}

// ---- LVStamperHFT ----

TEST_F(StamperPluginTest, TheTableAnswersIdleAndNoPlacementAndOnlyVersion1) {
    Launch launch;
    launch.client = true;
    launch.script = {"press client:Mode",   "press client:Placing",  "press client:Clear",
                     "press client:Cancel", "press client:Version2", "press client:Twice"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient mode 0"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient placing 0"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient cleared placing 0"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient cancelled"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient version 2 null"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient same"), 1u) << out.output;
    EXPECT_EQ(out.Count("failed"), 0u) << out.output;
}

// ---- the handshake, called directly ----

class StamperHandshakeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { acrohost::InstallHostTables(); }
};

struct HandshakeCase {
    const char* name;
    std::uint32_t version;
    bool accepted;
};
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class StamperHandshakeVersionTest : public StamperHandshakeTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(StamperHandshakeVersionTest, OnlyHandshakeVersion0x20000IsAccepted) {
    const HandshakeCase& c = GetParam();
    void* module = ::dlopen(STAMPER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto main = reinterpret_cast<host::PlugInMainProc>(::dlsym(module, "PlugInMain"));
    ASSERT_NE(main, nullptr);
    std::uint32_t version = 0;
    host::SetupProc setup = nullptr;
    ASSERT_TRUE(main(host::kHandshakeVersion, &version, &setup, nullptr));
    EXPECT_EQ(version, host::kHandshakeVersion);
    ASSERT_NE(setup, nullptr);
    host::HandshakeRecord record{};
    record.size = sizeof record;
    record.core = host::FindTable("Core", 1);
    EXPECT_EQ(setup(c.version, &record), c.accepted);
    if (c.accepted) {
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

INSTANTIATE_TEST_SUITE_P(Versions, StamperHandshakeVersionTest,
                         ::testing::Values(HandshakeCase{"Version0x20000", 0x20000, true},
                                           HandshakeCase{"Version0x10000", 0x10000, false},
                                           HandshakeCase{"Version0x30000", 0x30000, false}),
                         [](const ::testing::TestParamInfo<HandshakeCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// ---- Generate Time-Stamp, invisible ----

class GenerateTest : public StamperPluginTest {
protected:
    static stamptest::Authority& Authority() { return stamptest::SharedAuthority(); }

    // The settings: the TSA, the plain RFC 3161 road, save over the file, invisible seal face.
    void Configure() {
        const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
        fs::create_directories(settings);
        lvtest::WriteFileText((settings / "lumivane_KAVELMOR.ini").string(),
                              "[Init]\nFirstInit=0\n[Action]\nTSServer=" + Authority().server.Url() +
                                  "\nProtocol=1\n[BASE]\nSaveOverWrite=1\nReadOnly=0\n[SealFace]\nVisible=0\n");
    }

    Outcome Generate(const std::string& path, const std::string& answer) {
        // The token check trusts the root from the user's ROOT store only.
        lvtest::CertStoreSandbox stores;
        stores.Install("ROOT", "root.cer", Authority().pki.root.Cert());
        stores.Install("CA", "inter.cer", Authority().pki.inter.Cert());
        Launch launch;
        launch.script = {"open " + path, "answer " + answer + "|An invisible time-stamp",
                         std::string("press ") + kToolbar, "close"};
        return Run(launch);
    }

    std::string StampLog() const {
        return lvtest::ReadFileText(
            (dir_.Path() / "cfg" / "VESKO lumivane" / "Stellquist" / "Reader20" / "log" / "StampLog.txt").string());
    }
};

TEST_F(GenerateTest, YesToTheQuestionSavesAnInvisibleTimeStampThatTheReadersAccept) {
    Configure();
    const std::string path = Pdf("plain.pdf");
    const int before = Authority().server.Requests();
    Outcome out = Generate(path, "YES");
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("An invisible time-stamp will be generated on this document. Do you wish to proceed?"), 1u)
        << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 1);
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), 2501) << out.output;
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const std::string bytes = lvtest::ReadFileText(path);
    EXPECT_NE(bytes.find("lumivane KAVELMOR3161_1"), std::string::npos);
    // One log line naming the file (the host's path form, separators as the log keeps them).
    const std::string log = StampLog();
    EXPECT_EQ(log.find("\"0\",\"0\",\""), 0u) << log;
    EXPECT_NE(log.find("plain.pdf\""), std::string::npos) << log;
}

TEST_F(GenerateTest, NoToTheQuestionLeavesTheFileAsItWas) {
    Configure();
    const std::string path = Pdf("plain.pdf");
    const std::string original = lvtest::ReadFileText(path);
    const int before = Authority().server.Requests();
    Outcome out = Generate(path, "NO");
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("An invisible time-stamp will be generated"), 1u) << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 0);
    EXPECT_EQ(lvtest::ReadFileText(path), original);
}
