// The Verifier plug-in as the host loads it: acrohost is started with a folder holding the real
// plug-ins, their image library and zone file, and (when asked) a probe that takes over the
// signature handler; a script drives it and the transcript it prints is read back.
#include "PluginRun.h"
#include "PdfFixtureBuilder.h"
#include "QpdfFixtures.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The button's name as the host spells it: the script's "press" takes it, and the transcript's
// "Button:" line starts with it.
constexpr char kVerify[] = "lumi:lumivane_KAVELMOR_Verifier";
constexpr char kNoStamp[] = "This document does not contain an lumivane KAVELMOR time-stamp.";

// The defaults describe a normal installation, with the Stamper present and no probe. An answer is
// the button to push, a bar and text from the box it answers; the script holds host commands in
// the order they run.
struct Launch {
    bool stamper = true;
    bool probe = false;
    std::vector<std::string> answers;
    std::vector<std::string> script;
};

using Outcome = lvtest::PluginRunOutcome;

class VerifierPluginTest : public ::testing::Test {
protected:
    std::string PlainPdf() {
        // dir_ belongs to the fixture object, which gtest makes anew for each test, so the file is
        // written once per test and reused by later calls in it.
        const std::string path = dir_.File("plain.pdf");
        if (!fs::exists(path)) lvtest::WriteFileText(path, lvtest::MakeBasePdf(1));
        return path;
    }

    // A document with `count` time stamps of the system's own layout, invisible.
    std::string StampedPdf(int count) {
        // Static, so the keys and certificates are made once for the whole program. The folder is
        // declared before the PKI that writes into it and therefore also outlives it.
        static lvtest::TempDir pkiDir;
        static lvtest::StandardPki pki{pkiDir.Path() / "pki", "http://127.0.0.1:1"};
        lvtest::TsaResponder responder(pki.tsa, {&pki.inter});
        lvtest::StampedPdfMaker maker(responder);
        for (int i = 0; i < count; ++i) {
            lvtest::StampOptions o;
            // Counted from one, so that every stamp gets a field of its own: a count of 3 gives
            // Stamp1, Stamp2 and Stamp3.
            o.fieldName = "Stamp" + std::to_string(i + 1);
            o.imprintInfo = "[1 1 100 200 1 2 0 0 0 9 0 0 3 0 0 0 0]";
            maker.AddStamp(o);
        }
        // The count is part of the name, so documents with different counts can stand side by side
        // in one test.
        const std::string path = dir_.File("stamped" + std::to_string(count) + ".pdf");
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(maker.WriteTo(path));
        return path;
    }

    // Each call fills a plug-in folder for a single start of the host. The signature plug-in and
    // the Verifier are always placed; the Stamper and the probe depend on the launch.
    Outcome Run(const Launch& launch) {
        const fs::path plugins = lvtest::NewPluginFolder(dir_, runs_);
        lvtest::PlaceDigSig(plugins, DIGSIG_PLUGIN, DIGSIG_IMAGES, DIGSIG_ZONES);
        lvtest::PlacePlugin(VERIFIER_PLUGIN, plugins, "lumivane_KAVELMOR_Verifier.so");
        if (launch.stamper) lvtest::PlacePlugin(STAMPER_PLUGIN, plugins, "lumivane_KAVELMOR_Stamper.so");
        if (launch.probe) lvtest::PlacePlugin(VERIFIER_PROBE, plugins, "VerifierProbe.so");
        const lvtest::PluginRunRequest request{plugins, "", false, {}, launch.answers, launch.script, {}};
        return lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
    }

    lvtest::TempDir dir_;
    int runs_ = 0;
};

// ---- loading ----

TEST_F(VerifierPluginTest, TheVerifyButtonStandsOnTheStamperToolbarAndNeedsADocument) {
    for (bool document : {false, true}) {
        Launch launch;
        // Opened before the toolbar is printed, since the button's line shows its state at that
        // moment: enabled 0 without a document, enabled 1 with one.
        if (document) launch.script.push_back("open " + PlainPdf());
        launch.script.push_back("toolbar lumi:lumivane_KAVELMOR_Stamper");
        Outcome out = Run(launch);
        EXPECT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out.Count("Verifier.so: loaded"), 1u) << out.output;
        EXPECT_NE(out.Line("Toolbar:").find(kVerify), std::string::npos) << out.output;
        EXPECT_EQ(out.Line(std::string("Button: ") + kVerify + ":"),
                  std::string("Button: ") + kVerify +
                      ": tooltip \"Verify Time-Stamp\" label \"Verify Time-Stamp\" picture 1 enabled " +
                      (document ? "1" : "0") + " marked 0")
            << out.output;
        EXPECT_EQ(out.Count("MessageBox"), 0u) << out.output;
    }
}

TEST_F(VerifierPluginTest, WithoutTheStamperTheVerifierSaysSoAndStaysUnloaded) {
    Launch launch;
    launch.stamper = false;
    // Two answers, because two plug-ins each put up their own message when the Stamper is absent.
    launch.answers = {"OK|No time-stamper plug-in", "OK|No time-stamper plug-in"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Verifier.so: not loaded: import failed"), 1u) << out.output;
    // The signature plug-in's message and the Verifier's own.
    EXPECT_EQ(out.Count("No time-stamper plug-in. \nPlease reinstall lumivane KAVELMOR."), 2u) << out.output;
}

// ---- the command ----

TEST_F(VerifierPluginTest, ADocumentWithoutTimeStampsGetsMessage5183AndTheDefaultToolBack) {
    Launch launch;
    launch.answers = {std::string("OK|") + kNoStamp};
    launch.script = {"open " + PlainPdf(), std::string("press ") + kVerify, "toolbar lumi:lumivane_KAVELMOR_Stamper"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(std::string("MessageBox: lumivane KAVELMOR: ") + kNoStamp), 1u) << out.output;
    EXPECT_EQ(out.Count("validated"), 0u) << out.output;
    // The Verifier tool was active only while the command ran.
    EXPECT_NE(out.Line(std::string("Button: ") + kVerify + ":").find("marked 0"), std::string::npos) << out.output;
}

TEST_F(VerifierPluginTest, APendingWarningIsShownBeforeMessage5183AndOnlyOnce) {
    Launch launch;
    launch.probe = true;
    // Three answers for two presses: the first press brings the warning and then the no-stamp
    // message, the second only the no-stamp message, because showing the warning uses it up.
    launch.answers = {"OK|Probe warning", std::string("OK|") + kNoStamp, std::string("OK|") + kNoStamp};
    launch.script = {"open " + PlainPdf(), "press probe:Warn", std::string("press ") + kVerify,
                     std::string("press ") + kVerify};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("MessageBox: lumivane KAVELMOR: Probe warning"), 1u) << out.output;
    EXPECT_EQ(out.Count(std::string("MessageBox: lumivane KAVELMOR: ") + kNoStamp), 2u) << out.output;
    // Compares first occurrences. A missing no-stamp message would also pass here, as npos is the
    // largest value, so the counts above must hold as well.
    EXPECT_LT(out.text.find("Probe warning"), out.text.find(kNoStamp)) << out.output;
}

TEST_F(VerifierPluginTest, EveryStampIsValidatedByTheHostWithTheBatchFlagSet) {
    Launch launch;
    // The probe's handler reads the flag from the document's record while the host is inside the
    // validation, so a flag set too late or cleared too early would be reported as batch 0.
    launch.probe = true;
    launch.script = {"open " + StampedPdf(3), std::string("press ") + kVerify};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Event: VerifierProbe validate"), 3u) << out.output;
    EXPECT_EQ(out.Count("batch 1"), 3u) << out.output;
    EXPECT_EQ(out.Count("DigSig: validated"), 3u) << out.output;
    EXPECT_EQ(out.Count(kNoStamp), 0u) << out.output;
}

} // namespace
