// The Extend button in acrohost with both real plug-ins: a refusal leaves the file as it was, and
// (once the signature handler validates stamps) an extension adds validation data and a document
// time stamp that the library and qpdf accept.
#include "CertStoreSandbox.h"
#include "LibraryVerification.h"
#include "PluginRun.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kGenerateButton[] = "lumi:lumivane_KAVELMOR_Stamper";
constexpr char kExtendButton[] = "lumi:lumivane_KAVELMOR_StamperLT";

class ExtendCommandTest : public ::testing::Test {
protected:
    static stamptest::Authority& Authority() { return stamptest::SharedAuthority(); }

    void SetUp() override {
        const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
        fs::create_directories(settings);
        lvtest::WriteFileText((settings / "lumivane_KAVELMOR.ini").string(),
                              "[Init]\nFirstInit=0\n[Action]\nTSServer=" + Authority().server.Url() +
                                  "\nProtocol=1\n[BASE]\nSaveOverWrite=1\nReadOnly=0\n[SealFace]\nVisible=0\n");
        path_ = dir_.File("plain.pdf");
        lvtest::WriteFileText(path_, lvtest::MakeBasePdf(1));
    }

    lvtest::PluginRunOutcome Run(const std::vector<std::string>& script) {
        lvtest::CertStoreSandbox stores;
        stores.Install("ROOT", "root.cer", Authority().pki.root.Cert());
        stores.Install("CA", "inter.cer", Authority().pki.inter.Cert());
        const fs::path plugins = dir_.Path() / ("plugins" + std::to_string(++runs_));
        fs::create_directories(plugins);
        lvtest::PlacePlugin(DIGSIG_PLUGIN, plugins, "lumivane_KAVELMOR_DigSig.so");
        lvtest::PlacePlugin(DIGSIG_IMAGES, plugins, "libkeldorpimprt.so");
        lvtest::PlacePlugin(DIGSIG_ZONES, plugins, "LVTZ.dat");
        lvtest::PlacePlugin(STAMPER_PLUGIN, plugins, "lumivane_KAVELMOR_Stamper.so");
        const lvtest::PluginRunRequest request{plugins, "", false, {}, {}, script};
        return lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
    }

    lvtest::TempDir dir_;
    std::string path_;
    int runs_ = 0;
};

TEST_F(ExtendCommandTest, ADocumentWithoutTimeStampsIsRefusedAndLeftAsItWas) {
    const std::string original = lvtest::ReadFileText(path_);
    const int before = Authority().server.Requests();
    lvtest::PluginRunOutcome out = Run({"open " + path_, "answer OK|this document doesn't contain a time-stamp",
                                        std::string("press ") + kExtendButton, "close"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("The validity period of time-stamp cannot be extended because\nthis document doesn't contain a "
                        "time-stamp."),
              1u)
        << out.output;
    EXPECT_EQ(out.Count("will be extended on this document"), 0u) << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 0);
    EXPECT_EQ(lvtest::ReadFileText(path_), original);
}

// Needs the signature handler's validation (DigSigHFT 16 answers nothing yet, so every stamp stays
// unverified and the command refuses with 5305): enable once validation fills the stamps' results.
TEST_F(ExtendCommandTest, DISABLED_AfterExtendTheOldStampIsExtendedAndTheNewOneIsValid) {
    lvtest::PluginRunOutcome made =
        Run({"open " + path_, "answer YES|An invisible time-stamp", std::string("press ") + kGenerateButton, "close"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_EQ(VerifyNewestWithLibrary(Authority().pki, path_), 2501);
    const std::size_t stamped = lvtest::ReadFileText(path_).size();

    lvtest::PluginRunOutcome out = Run({"open " + path_, "answer YES|will be extended on this document",
                                        "answer OK|The validity period of each time-stamp has been extended.",
                                        std::string("press ") + kExtendButton, "close"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("The validity period of each time-stamp has been extended."), 1u) << out.output;
    const std::string bytes = lvtest::ReadFileText(path_);
    // Appended after the first stamp's revision: its bytes stay as they were.
    EXPECT_GT(bytes.size(), stamped);
    EXPECT_NE(bytes.find("/DSS"), std::string::npos);
    EXPECT_NE(bytes.find("lumivane KAVELMOR3161_2"), std::string::npos);
    // The newest stamp verifies; the library's long-term verification tells 2510 for the first.
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path_), 2501);
    lvtest::CertStoreSandbox stores;
    stores.Install("ROOT", "root.cer", Authority().pki.root.Cert());
    stores.Install("CA", "inter.cer", Authority().pki.inter.Cert());
    KELDORPDFDocument* doc = nullptr;
    ASSERT_EQ(KELDORPDFDocOpenFile(path_.c_str(), DocumentOpenRead, &doc), 1);
    PDFPasswordsEx3 passwords = stamptest::Passwords("", "");
    PDFVerifyRequestEx3 request{doc, &passwords, 5, 0, nullptr};
    EXPECT_EQ(KELDORPDFVerifyLTVTimeStamp(&request, nullptr), 2510);
    KELDORPDFDocClose(doc);
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path_});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

} // namespace
