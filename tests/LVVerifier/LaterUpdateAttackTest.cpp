// The attacker's table: files stamped by lvpdf (invisible and sealed, classic, cross-reference
// stream and linearized sources, two stamps, extended), each with one hand-built later update of
// a kind the judge must refuse or allow, run through both front ends: the library (lvpdf verify,
// its update-analysis exports, its long-term verification) and the Verifier plug-in's validation
// (the result dialog). Every row alone and followed by an extension; the front ends agree.
#include "CertStoreSandbox.h"
#include "LaterUpdateFixtures.h"
#include "LibraryVerification.h"
#include "PluginRun.h"
#include "QpdfFixtures.h"
#include "StampTestSupport.h"
#include "TempDir.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"
#include "keldorpdf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kVerify[] = "lumi:lumivane_KAVELMOR_Verifier";
constexpr char kUnchanged[] = "Data has not been edited after time-stamping.";

// testkit's TSA and CRL server without a request limit (every row stamps, extends and fetches
// CRLs), its PKI trusted through the user's stores.
struct AttackAuthority {
    lvtest::TempDir dir;
    lvtest::TestTsaServer server{lvtest::LoopbackHttpServer::Limits{0, std::chrono::milliseconds(0), 0}};
    lvtest::StandardPki pki{dir.Path() / "pki", server.Http().BaseUrl()};
    std::vector<std::string> material; // what a writer stores for a stamp: no root
    int issues = 0;
    AttackAuthority() {
        server.SetSigner(pki.tsa, {&pki.inter});
        server.ServeLists(pki);
        material = {Write("inter.cer", pki.inter.Der()), Write("tsa.cer", pki.tsa.Der()),
                    Write("inter.crl", pki.interCrl), Write("root.crl", pki.rootCrl)};
    }
    std::string Write(const std::string& name, const lvtest::Bytes& der) {
        const std::string path = dir.File(name);
        lvtest::WriteFileText(path, std::string(der.begin(), der.end()));
        return path;
    }
    // The lists the PKI made, served again (after a row that had them reissued).
    void RestoreLists() {
        if (issues != 0) server.ServeLists(pki);
    }
    // New lists of both authorities (a later thisUpdate), served from now on.
    std::vector<std::string> ReissueLists() {
        ++issues;
        lvtest::CrlOptions inter;
        inter.revoked = {&pki.tsaRevoked};
        inter.thisUpdate = -1800 + issues;
        lvtest::CrlOptions root;
        root.thisUpdate = -1800 + issues;
        const lvtest::Bytes interCrl = pki.pki.MakeCrl(pki.inter, inter);
        const lvtest::Bytes rootCrl = pki.pki.MakeCrl(pki.root, root);
        server.ServeCrl(lvtest::StandardPki::kInterCrlPath, interCrl);
        server.ServeCrl(lvtest::StandardPki::kRootCrlPath, rootCrl);
        const std::string n = std::to_string(issues);
        return {Write("inter" + n + ".crl", interCrl), Write("root" + n + ".crl", rootCrl)};
    }
};

AttackAuthority& Authority() {
    static AttackAuthority authority;
    return authority;
}

const lvtest::TsaResponder& Responder() {
    static lvtest::TsaResponder responder(Authority().pki.tsa, {&Authority().pki.inter});
    responder.Options().genTime = stamptest::kMakerSigningTime;
    return responder;
}

// The bases, made once per program.
const lvtest::TempDir& Bases() {
    static lvtest::TempDir dir;
    return dir;
}

// What lvpdf printed about the first stamp: its line and the lines up to the next stamp.
// The lines of the stamp the row attacks, told as "stamp 1: ..." wherever a row's own signature
// (one without a token, 3201) put it in the list.
std::string FirstStamp(const std::string& output) {
    std::size_t at = output.find("stamp ");
    while (at != std::string::npos && output.compare(output.find(": ", at), 14, ": status 3201 ") == 0)
        at = output.find("\nstamp ", at) == std::string::npos ? std::string::npos : output.find("\nstamp ", at) + 1;
    if (at == std::string::npos) return std::string();
    const std::size_t colon = output.find(": ", at);
    const std::size_t next = output.find("\nstamp ", at);
    return "stamp 1" + output.substr(colon, next == std::string::npos ? std::string::npos : next + 1 - colon);
}

class LaterUpdateAttack : public testing::TestWithParam<lvtest::LaterUpdateRow> {
protected:
    void SetUp() override {
        stamptest::TrustPki(stores_, Authority().pki);
        ConfigurePlugins();
    }
    void TearDown() override {
        KELDORPDFSetVerifyTarget(1);
        Authority().RestoreLists();
    }

    void ConfigurePlugins() {
        const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
        fs::create_directories(settings);
        lvtest::WriteFileText((settings / "lumivane_KAVELMOR.ini").string(),
                              "[Init]\nFirstInit=0\n[Action]\nTSServer=" + Authority().server.Url() +
                                  "\nProtocol=1\nShowVerifiedDlg=1\n[BASE]\nSaveOverWrite=1\nReadOnly=0\n"
                                  "[SealFace]\nVisible=0\n");
    }

    static int Lvpdf(const std::string& arguments, std::string& output) {
        return lvtest::RunShell(lvtest::ShellQuote(lvtest::BuildTool("lvpdf")) + " " + arguments + " 2>&1", output);
    }

    // The Verify button on the file: the whole transcript.
    lvtest::PluginRunOutcome Dialog(const std::string& path) {
        const fs::path plugins = lvtest::NewPluginFolder(dir_, runs_);
        lvtest::PlaceDigSig(plugins, DIGSIG_PLUGIN, DIGSIG_IMAGES, DIGSIG_ZONES);
        lvtest::PlacePlugin(VERIFIER_PLUGIN, plugins, "lumivane_KAVELMOR_Verifier.so");
        lvtest::PlacePlugin(STAMPER_PLUGIN, plugins, "lumivane_KAVELMOR_Stamper.so");
        const lvtest::PluginRunRequest request{plugins,
                                               "",
                                               false,
                                               {},
                                               {"CLICK 1|Signature Properties"},
                                               {"open " + path, std::string("press ") + kVerify, "close"},
                                               {}};
        return lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
    }

    // Both front ends on one file: lvpdf (plain or long-term) with the library's exports, and the
    // dialog.
    void Judge(const std::string& path, bool ltv, bool allowed) {
        const lvtest::LaterUpdateRow& row = GetParam();
        std::string output;
        const std::string options =
            std::string(row.peerFirst ? "--target 0 " : "") + (ltv ? "--ltv " + row.ltvOptions + " " : std::string());
        const int rc = Lvpdf("verify " + options + lvtest::ShellQuote(path), output);
        const std::string first = FirstStamp(output);
        if (allowed && row.peerFirst) {
            // lvpdf leaves the later updates of other handlers' stamps to the library (below), and
            // extends only the system's stamps: the peer's stamp reads valid, edited after.
            EXPECT_TRUE(first.rfind("stamp 1: status 2509 ", 0) == 0 ||
                        (ltv && first.rfind("stamp 1: status 2510 ", 0) == 0))
                << output;
            EXPECT_EQ(first.find("later updates: not allowed\n"), std::string::npos) << output;
        } else if (allowed) {
            EXPECT_EQ(rc, 0) << output;
            if (ltv) {
                EXPECT_EQ(first.rfind("stamp 1: status 2510 ", 0), 0u) << output;
            } else {
                EXPECT_EQ(first.rfind("stamp 1: status 2509 ", 0), 0u) << output;
                EXPECT_NE(first.find("later updates: allowed\n"), std::string::npos) << output;
            }
        } else {
            EXPECT_EQ(rc, 1) << output;
            // A change reads as one, or the stamp as damaged.
            const bool damaged = first.rfind("stamp 1: status 2508 ", 0) == 0;
            if (ltv) {
                EXPECT_TRUE(damaged || first.rfind("stamp 1: status 2511 ", 0) == 0) << output;
            } else {
                EXPECT_TRUE(damaged || (first.rfind("stamp 1: status 2509 ", 0) == 0 &&
                                        first.find("later updates: not allowed\n") != std::string::npos))
                    << output;
            }
        }
        // The library's exports say the same.
        if (ltv) {
            const std::vector<int> statuses = LongTermStatuses(path);
            ASSERT_FALSE(statuses.empty());
            if (allowed) {
                // A row's own signature without a token (3201, or 2508 for a document time stamp's)
                // may come first.
                const auto stamp =
                    std::find_if(statuses.begin(), statuses.end(), [](int s) { return s != 3201 && s != 2508; });
                ASSERT_NE(stamp, statuses.end());
                if (row.peerFirst) {
                    EXPECT_TRUE(*stamp == 2510 || *stamp == 2509) << *stamp;
                } else {
                    EXPECT_EQ(*stamp, 2510);
                }
            } else {
                // A row's own signature (3201) may come first.
                const auto attacked = std::find_if(statuses.begin(), statuses.end(), [](int s) { return s != 3201; });
                ASSERT_NE(attacked, statuses.end());
                EXPECT_TRUE(*attacked == 2511 || *attacked == 2508) << *attacked;
            }
        } else {
            const int verdict = LaterUpdatesVerdictOfFirstStamp(Authority().pki, path, row.peerFirst ? 0 : 1);
            if (allowed) {
                EXPECT_TRUE(verdict == kLaterUpdatesAllowed || verdict == kLaterUpdatesStampsOrValidationData)
                    << verdict;
            } else {
                EXPECT_NE(verdict, kLaterUpdatesAllowed);
                EXPECT_NE(verdict, kLaterUpdatesStampsOrValidationData);
            }
            // The incremental-update exports answer for the system's stamps.
            if (!row.peerFirst) {
                const int judged = JudgeUpdatesAfterFirstStamp(Authority().pki, path);
                // 1004: the stamp's signed revision is not in the chain the file is read through.
                if (allowed) {
                    EXPECT_EQ(judged, 1);
                } else {
                    EXPECT_TRUE(judged == 3901 || judged == 1004) << judged;
                }
            }
        }
        // The dialog shows the newest stamp: it reads as unedited exactly when lvpdf passes that
        // stamp (valid with nothing after it, or followed by allowed updates). A change after the
        // attacked stamp never reads as unedited when that stamp is the newest. After an extension
        // the newest is the extension's own stamp: lvpdf's lines above carry the covered verdict.
        if (ltv) return;
        const std::size_t last = output.rfind("stamp ");
        const std::string newest = last == std::string::npos ? std::string() : output.substr(last);
        // The dialog shows the system's stamps only.
        if (row.peerFirst && newest.find(" lumivane KAVELMOR") == std::string::npos) return;
        const bool newestPasses = newest.find(": status 2501 ") != std::string::npos ||
                                  (newest.find(": status 2509 ") != std::string::npos &&
                                   newest.find("later updates: allowed\n") != std::string::npos);
        const lvtest::PluginRunOutcome dialog = Dialog(path);
        EXPECT_EQ(dialog.Count("Press: " + std::string(kVerify)), 1u) << dialog.output;
        if (newestPasses) {
            EXPECT_GE(dialog.Count(kUnchanged), 1u) << output << dialog.output;
        } else {
            EXPECT_EQ(dialog.Count(kUnchanged), 0u) << output << dialog.output;
        }
        if (allowed) {
            EXPECT_TRUE(newestPasses) << output;
        }
    }

    lvtest::TempDir dir_;
    lvtest::CertStoreSandbox stores_;
    int runs_ = 0;
};

TEST_P(LaterUpdateAttack, AloneAndAfterAnExtension) {
    const lvtest::LaterUpdateRow& row = GetParam();
    lvtest::AttackInput in;
    in.tsa = &Responder();
    in.tsaUrl = Authority().server.Url();
    in.material = Authority().material;
    in.reissueLists = [] { return Authority().ReissueLists(); };
    std::string base;
    if (row.base == lvtest::AttackBase::OwnSource) {
        ASSERT_NO_THROW(base = lvtest::MakeAttackBaseFrom(row.source(), row.name, Bases().Path().string(),
                                                          Authority().server.Url()));
    } else if (row.base != lvtest::AttackBase::MakerRemoval) {
        ASSERT_NO_THROW(base = lvtest::MakeAttackBase(row.base, Bases().Path().string(), Authority().server.Url()));
    }
    if (!base.empty()) in.stamped = lvtest::ReadFileText(base);
    std::string attacked;
    ASSERT_NO_THROW(attacked = row.apply(in));
    const std::string path = dir_.File("attacked.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(path, attacked));
    lvtest::KeepFixture(path, row.name + ".pdf");

    // The fixture is sound: qpdf reads it, and where a person would look the page shows
    // something else than the stamped one.
    std::string check;
    const int checked = lvtest::RunQpdf({"--check", path}, &check);
    if (!row.qpdfWarning.empty()) {
        // qpdf exits 3 for warnings: only those the row means.
        ASSERT_TRUE(checked == 0 || checked == 3) << check;
        std::size_t warnings = 0, expected = 0;
        for (std::size_t at = check.find("WARNING"); at != std::string::npos; at = check.find("WARNING", at + 1)) {
            ++warnings;
            const std::size_t end = check.find('\n', at);
            if (check.substr(at, end - at).find(row.qpdfWarning) != std::string::npos) ++expected;
        }
        EXPECT_EQ(warnings, expected) << check;
    } else {
        ASSERT_EQ(checked, 0) << check;
    }
    if (!row.visibleBox.empty() && !base.empty()) {
        const auto& b = row.visibleBox;
        const double before = lvtest::PageDarkShare(base, dir_.File("before"), b[0], b[1], b[2], b[3]);
        const double after = lvtest::PageDarkShare(path, dir_.File("after"), b[0], b[1], b[2], b[3]);
        ASSERT_GE(before, 0);
        EXPECT_NE(before, after) << "the page looks the same";
    }

    {
        SCOPED_TRACE("alone");
        Judge(path, false, row.allowed);
    }
    if (!row.ltvStatuses.empty()) {
        EXPECT_EQ(LongTermStatuses(path), row.ltvStatuses);
    }
    if (row.listedStamps != 0) {
        std::string output;
        EXPECT_EQ(Lvpdf("list --target 0 " + lvtest::ShellQuote(path), output), 0) << output;
        std::size_t listed = 0;
        for (std::size_t at = output.find("stamp "); at != std::string::npos; at = output.find("\nstamp ", at + 1))
            ++listed;
        EXPECT_EQ(listed, static_cast<std::size_t>(row.listedStamps)) << output;
    }
    if (row.ltvFirstStatus != 0) {
        std::string output;
        Lvpdf("verify --ltv " + row.ltvOptions + " " + lvtest::ShellQuote(path), output);
        EXPECT_EQ(FirstStamp(output).rfind("stamp 1: status " + std::to_string(row.ltvFirstStatus) + " ", 0), 0u)
            << output;
    }

    // Anyone may extend the file's validity; the verdict on the first stamp must hold.
    const std::string extended = dir_.File("extended.pdf");
    std::string output;
    const int extendedRc = Lvpdf("extend " + lvtest::ShellQuote(path) + " " + lvtest::ShellQuote(extended) + " --url " +
                                     lvtest::ShellQuote(Authority().server.Url()),
                                 output);
    // A changed file may be refused; an honest one never is. lvpdf extends only the system's stamps.
    if (row.peerFirst && extendedRc != 0 && output.find("[3200]") != std::string::npos) return;
    if (!row.allowed && extendedRc != 0) {
        std::cout << "[ note     ] lvpdf extend refused the changed file: " << output;
        return;
    }
    ASSERT_EQ(extendedRc, 0) << output;
    lvtest::KeepFixture(extended, row.name + "_extended.pdf");
    {
        SCOPED_TRACE("extended");
        Judge(extended, true, row.allowed);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LaterUpdateAttack, testing::ValuesIn(lvtest::LaterUpdateRows()),
                         [](const testing::TestParamInfo<lvtest::LaterUpdateRow>& info) { return info.param.name; });

} // namespace
