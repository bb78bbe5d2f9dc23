// The Extend button in acrohost with both real plug-ins: a refusal leaves the file as it was, and
// an extension adds validation data and a document time stamp that the library and qpdf accept;
// the message tells whether the covered stamps' certificates end before the new one's.
#include "CertStoreSandbox.h"
#include "LibraryVerification.h"
#include "PluginRun.h"
#include "QpdfFixtures.h"
#include "RefusingPort.h"
#include "StampedPdfMaker.h"
#include "TempDir.h"
#include "ThreadLogRun.h"
#include "ToolRunner.h"
#include "TsaResponder.h"

#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kGenerateButton[] = "lumi:lumivane_KAVELMOR_Stamper";
constexpr char kExtendButton[] = "lumi:lumivane_KAVELMOR_StamperLT";
// The TSA root is asked for on each run: every run has a fresh certificate store.
constexpr char kRootYes[] = "YES|Security Warning";
using stamptest::kMakerSigningTime;
constexpr char kExtended[] = "The validity period of each time-stamp has been extended.";
constexpr char kSomeExtended[] =
    "The validity period of some time-stamps have been extended.\nBut other time-stamps couldn't be extended.";
constexpr char kNotExtended[] =
    "A time-stamp has been generated.\nBut the validity period of each time-stamp has not been extended.";

class ExtendCommandTest : public ::testing::Test {
protected:
    static stamptest::Authority& Authority() { return stamptest::SharedAuthority(); }

    void SetUp() override {
        Configure(Authority().server.Url());
        path_ = dir_.File("plain.pdf");
        lvtest::WriteFileText(path_, lvtest::MakeBasePdf(1));
    }

    lvtest::PluginRunOutcome Run(const std::vector<std::string>& script) {
        lvtest::CertStoreSandbox stores;
        stamptest::TrustPki(stores, Authority().pki);
        const fs::path plugins = lvtest::NewPluginFolder(dir_, runs_);
        lvtest::PlaceDigSig(plugins, DIGSIG_PLUGIN, DIGSIG_IMAGES, DIGSIG_ZONES);
        lvtest::PlacePlugin(STAMPER_PLUGIN, plugins, "lumivane_KAVELMOR_Stamper.so");
        const lvtest::PluginRunRequest request{plugins, "", false, {}, {}, script, {}};
        return lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
    }

    void Configure(const std::string& tsa) {
        const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
        fs::create_directories(settings);
        lvtest::WriteFileText((settings / "lumivane_KAVELMOR.ini").string(),
                              "[Init]\nFirstInit=0\n[Action]\nTSServer=" + tsa +
                                  "\nProtocol=1\n[BASE]\nSaveOverWrite=1\nReadOnly=0\n[SealFace]\nVisible=0\n");
    }

    // Extend on the document, answered Yes, the result message and the result dialog that follows.
    lvtest::PluginRunOutcome Extend(const std::string& message) {
        return Run({"open " + path_, std::string("answer ") + kRootYes, "answer YES|will be extended on this document",
                    "answer OK|" + message.substr(0, message.find('\n')), "answer CLICK 1|Signature Properties",
                    std::string("press ") + kExtendButton, "close"});
    }

    // The library's long-term status of every stamp of the document, in file order.
    std::vector<int> LongTermStatusesByLibrary() {
        lvtest::CertStoreSandbox stores;
        stamptest::TrustPki(stores, Authority().pki);
        KELDORPDFDocument* doc = nullptr;
        if (KELDORPDFDocOpenFile(path_.c_str(), DocumentOpenRead, &doc) != 1) return {};
        PDFPasswordsEx3 passwords = stamptest::Passwords("", "");
        PDFVerifyRequestEx3 request{doc, &passwords, 5, 0, nullptr};
        TimeStampVRIEntry head{};
        const int rc = KELDORPDFVerifyLTVTimeStamp(&request, &head);
        std::vector<int> statuses = stamptest::StatusesThen(head, rc);
        statuses.pop_back(); // the result repeats the newest stamp's status
        KELDORPDFFreeTimeStampsWithVRI(&head);
        KELDORPDFDocClose(doc);
        return statuses;
    }

    // One stamp of the system's layout by `tsa`, written over the test's document.
    void WriteOneStamp(const lvtest::TestCert& tsa) {
        lvtest::TsaResponder responder(tsa, {&Authority().pki.inter});
        responder.Options().genTime = kMakerSigningTime;
        lvtest::StampedPdfMaker maker(responder);
        maker.AddStamp(stamptest::OwnStamp("Stamp1"));
        lvtest::WriteFileText(path_, maker.Pdf());
    }

    // Presses Extend with `answer` queued: the user reads `reason` once, nothing is extended, the
    // TSA is never asked and the file stays as it was.
    void ExpectRefused(const std::string& answer, const std::string& reason) {
        const std::string original = lvtest::ReadFileText(path_);
        const int before = Authority().server.Requests();
        lvtest::PluginRunOutcome out = Run({"open " + path_, std::string("answer ") + kRootYes, "answer " + answer,
                                            std::string("press ") + kExtendButton, "close"});
        EXPECT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out.Count("The validity period of time-stamp cannot be extended because\n" + reason), 1u)
            << out.output;
        EXPECT_EQ(out.Count("will be extended on this document"), 0u) << out.output;
        EXPECT_EQ(Authority().server.Requests() - before, 0);
        EXPECT_EQ(lvtest::ReadFileText(path_), original);
    }

    // A TSA certificate under the same intermediate whose life ends 200 days from now, before the
    // TSA's usual one (a year).
    static const lvtest::TestCert& ShortLivedTsa() {
        static const lvtest::TestCert& cert = []() -> const lvtest::TestCert& {
            lvtest::CertOptions o;
            o.timeStamping = true;
            o.notBefore = -30LL * 86400;
            o.notAfter = 200LL * 86400;
            o.crlUrls = {Authority().server.Http().BaseUrl() + lvtest::StandardPki::kInterCrlPath};
            return Authority().pki.pki.AddCert("tsaShort", Authority().pki.inter, o);
        }();
        return cert;
    }

    lvtest::TempDir dir_;
    std::string path_;
    int runs_ = 0;
};

TEST_F(ExtendCommandTest, ADocumentWithoutTimeStampsIsRefusedAndLeftAsItWas) {
    ExpectRefused("OK|this document doesn't contain a time-stamp", "this document doesn't contain a time-stamp.");
}

// The stamp made by Generate and the extension's document time stamp come from the same TSA
// certificate: the validation data is added and the library's long-term verification extends the
// old stamp, but its certificate lasts no shorter than the new one's, so the user reads 5307.
TEST_F(ExtendCommandTest, AfterExtendTheOldStampIsExtendedAndTheNewOneIsValid) {
    lvtest::PluginRunOutcome made =
        Run({"open " + path_, std::string("answer ") + kRootYes, "answer YES|An invisible time-stamp",
             "answer OK|An invisible time-stamp has", "answer CLICK 1|Signature Properties",
             std::string("press ") + kGenerateButton, "close"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_EQ(VerifyNewestWithLibrary(Authority().pki, path_), 2501);
    const std::size_t stamped = lvtest::ReadFileText(path_).size();

    lvtest::PluginRunOutcome out = Extend(kNotExtended);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(kNotExtended), 1u) << out.output;
    // The stamps validated again after the extension: one result dialog for both.
    EXPECT_EQ(out.Count("Dialog: Signature Properties"), 1u) << out.output;
    const std::string bytes = lvtest::ReadFileText(path_);
    // Appended after the first stamp's revision: its bytes stay as they were.
    EXPECT_GT(bytes.size(), stamped);
    EXPECT_NE(bytes.find("/DSS"), std::string::npos);
    EXPECT_NE(bytes.find("lumivane KAVELMOR3161_2"), std::string::npos);
    // The newest stamp verifies; the library's long-term verification tells 2510 for the first.
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path_), 2501);
    EXPECT_EQ(LongTermStatusesByLibrary(), (std::vector<int>{2510, 2501}));
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path_});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// Two stamps by Generate, then Extend: what the plug-ins write after a stamp (a second stamp, the
// validation data, the document time stamp) is judged allowed, so both stamps read as extended.
TEST_F(ExtendCommandTest, TwoGeneratedStampsAreBothExtended) {
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> script{"open " + path_, std::string("answer ") + kRootYes,
                                        "answer YES|An invisible time-stamp"};
        if (i == 1) script.push_back("answer YES|This document already has time-stamps.");
        script.insert(script.end(), {"answer OK|An invisible time-stamp has", "answer CLICK 1|Signature Properties",
                                     std::string("press ") + kGenerateButton, "close"});
        lvtest::PluginRunOutcome made = Run(script);
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    lvtest::PluginRunOutcome out = Extend(kNotExtended);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(LongTermStatusesByLibrary(), (std::vector<int>{2510, 2510, 2501}));
}

// The plug-ins and the libraries they call run on the host's thread: Generate (with its check of
// the new token) and Extend (validation data, CRL downloads, a new stamp, the batch of results)
// start no thread.
TEST_F(ExtendCommandTest, GenerateAndExtendStartNoThread) {
    const lvtest::ThreadLogRun log(THREAD_LOG_SHIM, dir_.Path());
    lvtest::PluginRunOutcome made =
        Run({"open " + path_, std::string("answer ") + kRootYes, "answer YES|An invisible time-stamp",
             "answer OK|An invisible time-stamp has", "answer CLICK 1|Signature Properties",
             std::string("press ") + kGenerateButton, "close"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(log.Threads(), std::vector<std::string>{}) << made.output;
    lvtest::PluginRunOutcome out = Extend(kNotExtended);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(kNotExtended), 1u) << out.output;
    EXPECT_EQ(log.Threads(), std::vector<std::string>{}) << out.output;
}

// ---- what the user is told: earlier stamps by TSA certificates of different lifetimes ----

struct ReportCase {
    std::string name;
    std::vector<bool> shortLived; // one per earlier stamp: made by a TSA certificate ending sooner
    std::string message;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ExtendReportTest : public ExtendCommandTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ExtendReportTest, TellsWhetherTheCoveredStampsOutliveTheirCertificates) {
    const ReportCase& c = GetParam();
    lvtest::TsaResponder responder(Authority().pki.tsa, {&Authority().pki.inter});
    responder.Options().genTime = kMakerSigningTime;
    lvtest::StampedPdfMaker maker(responder);
    for (std::size_t i = 0; i < c.shortLived.size(); ++i) {
        responder.SetSigner(c.shortLived[i] ? ShortLivedTsa() : Authority().pki.tsa, {&Authority().pki.inter});
        maker.AddStamp(stamptest::OwnStamp("Stamp" + std::to_string(i + 1)));
    }
    lvtest::WriteFileText(path_, maker.Pdf());
    lvtest::PluginRunOutcome out = Extend(c.message);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(c.message), 1u) << out.output;
    // Every covered stamp extended, the new one valid.
    std::vector<int> expected(c.shortLived.size(), 2510);
    expected.push_back(2501);
    EXPECT_EQ(LongTermStatusesByLibrary(), expected);
}

INSTANTIATE_TEST_SUITE_P(Messages, ExtendReportTest,
                         ::testing::Values(ReportCase{"EveryCertificateEndsSooner", {true, true}, kExtended},
                                           ReportCase{"OneEndsSoonerOneNot", {true, false}, kSomeExtended},
                                           ReportCase{"NoneEndsSooner", {false}, kNotExtended}),
                         [](const auto& info) { return info.param.name; });

// A stamp whose TSA certificate names no CRL: its revocation cannot be checked (2514), so its
// authenticity is not confirmed and nothing is asked, fetched or written.
TEST_F(ExtendCommandTest, AStampWithoutRevocationDataIsRefusedAndLeftAsItWas) {
    WriteOneStamp(Authority().pki.tsaNoCdp);
    ExpectRefused("OK|authenticity of time-stamp", "authenticity of time-stamp cannot be confirmed. ");
}

// The TSA cannot be reached when the extension asks for its token: the user is told the code and
// the file is left byte for byte as it was.
TEST_F(ExtendCommandTest, AFailedExtensionIsShownWithItsCodeAndLeavesNoNewField) {
    WriteOneStamp(Authority().pki.tsa);
    const std::string before = lvtest::ReadFileText(path_);
    // A port that refuses every connection: each request fails to connect.
    lvtest::RefusingPort refusing;
    const std::string url = refusing.Url();
    Configure(url);
    lvtest::PluginRunOutcome out =
        Run({"open " + path_, std::string("answer ") + kRootYes, "answer YES|will be extended on this document",
             "answer OK|An error occurred while", std::string("press ") + kExtendButton, "close"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("An error occurred while generating the time-stamp. \n    (Error code: 31202)"), 1u)
        << out.output;
    EXPECT_EQ(out.Count(kNotExtended), 0u) << out.output;
    EXPECT_EQ(lvtest::RunTool({"qpdf", "--check", path_}).exitCode, 0);
    QPDF q;
    q.processFile(path_.c_str());
    EXPECT_EQ(q.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 1) << out.output;
    EXPECT_EQ(out.Count("Saved: "), 2u) << out.output;
    EXPECT_EQ(lvtest::ReadFileText(path_), before);
}

} // namespace
