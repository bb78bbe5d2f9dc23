// Whole sessions in acrohost with both real plug-ins, as a user runs them: a command, the host's
// save, a second command in the same session. Whatever the settings and the document (read-only
// protection on or off, plain with or without a trailer /ID, each cipher), the saved file passes
// qpdf's check and every stamp in it still verifies; a session ended by a signal while the
// authority has not answered leaves the user's file byte for byte; a seal is never placed over
// another.
#include "StamperRun.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace stampertest;

namespace {

constexpr char kUser[] = "user";
constexpr char kOwner[] = "owner";
constexpr char kGenerate[] = "lumi:lumivane_KAVELMOR_Stamper";
constexpr char kExtend[] = "lumi:lumivane_KAVELMOR_StamperLT";

struct SessionCase {
    std::optional<lvtest::QpdfCrypt> crypt; // none: a plain document
    bool withId;                            // plain only: encrypted files always carry one
    bool readOnly;
    bool visible;
};
std::string CaseName(const SessionCase& c) {
    return std::string(c.crypt    ? lvtest::QpdfCryptName(*c.crypt)
                       : c.withId ? "plain_id"
                                  : "plain_no_id") +
           (c.readOnly ? "_readonly" : "_writable") + (c.visible ? "_visible" : "_invisible");
}
void PrintTo(const SessionCase& c, std::ostream* os) { *os << CaseName(c); }

// The status of every stamp `lvpdf verify` lists, in its order.
std::vector<int> StampStatuses(const std::string& output) {
    std::vector<int> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(": status ");
        if (line.rfind("stamp ", 0) == 0 && at != std::string::npos) out.push_back(std::stoi(line.substr(at + 9)));
    }
    return out;
}

class SessionSafetyTest : public GenerateTest {
protected:
    void Settings(bool readOnly, bool visible, const std::string& tsa = "") {
        fs::create_directories(GenerateTest::Settings());
        lvtest::WriteFileText(
            (GenerateTest::Settings() / "lumivane_KAVELMOR.ini").string(),
            "[Init]\nFirstInit=0\n[Action]\nTSServer=" + (tsa.empty() ? Authority().server.Url() : tsa) +
                "\nProtocol=1\nShowTips=0\n[BASE]\nSaveOverWrite=1\nReadOnly=" + (readOnly ? "1" : "0") +
                "\n[SealFace]\nVisible=" + (visible ? "1" : "0") + "\nFaceType=0\n");
    }

    // The user's document, in a folder whose name holds a blank (the script's open takes it).
    std::string Fixture(const SessionCase& c) {
        const fs::path folder = dir_.Path() / "my documents";
        fs::create_directories(folder);
        const std::string path = (folder / "doc.pdf").string();
        if (!c.crypt) {
            const std::string made = c.withId ? dir_.File("made.pdf") : Document("made.pdf", "", "");
            if (c.withId) lvtest::WriteFileText(made, lvtest::MakeBasePdf(1));
            fs::copy_file(made, path, fs::copy_options::overwrite_existing);
            return path;
        }
        const std::string plain = dir_.File("plain.pdf");
        lvtest::WriteFileText(plain, lvtest::MakeBasePdf(1));
        EXPECT_TRUE(lvtest::QpdfEncrypt(plain, path, *c.crypt, kUser, kOwner));
        return path;
    }

    // The answers one Generate may ask for; a question the case does not raise leaves its answer
    // unused, which these sessions allow.
    static std::vector<std::string> GenerateAnswers(const SessionCase& c) {
        std::vector<std::string> a = {kRootYes,
                                      "YES|Do you wish to proceed to affix the time-stamp",
                                      "YES|The read-only status cannot be applied to this document",
                                      "OK|Acrobat Standard Security must be disabled",
                                      std::string("TEXT 1 ") + kOwner + "|Password",
                                      "YES|This document already has time-stamps"};
        if (c.visible) {
            a.push_back("YES|A time-stamp will be generated at this position");
            a.push_back("OK|A time-stamp has been generated");
        } else {
            a.push_back("YES|An invisible time-stamp will");
            a.push_back("OK|An invisible time-stamp has");
        }
        a.push_back("CLICK 1|Signature Properties");
        return a;
    }
    static std::vector<std::string> GenerateLines(const SessionCase& c, int x, int y) {
        std::vector<std::string> lines;
        for (const std::string& a : GenerateAnswers(c))
            lines.push_back("answer " + a);
        lines.push_back(std::string("press ") + kGenerate);
        if (c.visible) {
            lines.push_back("click " + std::to_string(x) + " " + std::to_string(y));
            lines.push_back("key ENTER");
        }
        return lines;
    }

    Outcome Session(const std::string& open, const std::vector<std::string>& lines) {
        lvtest::CertStoreSandbox stores;
        stamptest::TrustPki(stores, Authority().pki);
        Launch launch;
        launch.script = {open};
        launch.script.insert(launch.script.end(), lines.begin(), lines.end());
        launch.script.push_back("close");
        return Run(launch);
    }

    // qpdf finds nothing wrong and every stamp verifies as the library reads it: none altered.
    static void ExpectSoundWithStamps(const std::string& path, const std::string& password, std::size_t stamps,
                                      const std::string& session) {
        const lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", "--password=" + password, path});
        EXPECT_EQ(check.exitCode, 0) << check.output << session;
        std::vector<std::string> verify = {lvtest::BuildTool("lvpdf"), "verify", path};
        if (!password.empty()) verify.insert(verify.end(), {"--user", password});
        lvtest::CertStoreSandbox stores;
        stamptest::TrustPki(stores, Authority().pki);
        const lvtest::ToolResult verified = lvtest::RunTool(verify);
        const std::vector<int> statuses = StampStatuses(verified.output);
        EXPECT_EQ(statuses.size(), stamps) << verified.output << session;
        // The newest is unedited; the earlier ones were followed by allowed updates only.
        for (std::size_t i = 0; i < statuses.size(); ++i)
            EXPECT_EQ(statuses[i], i + 1 == statuses.size() ? 2501 : 2509) << verified.output << session;
        EXPECT_EQ(verified.output.find("not allowed"), std::string::npos) << verified.output;
    }
};

class SessionTableTest : public SessionSafetyTest, public ::testing::WithParamInterface<SessionCase> {};

// Generate, the host's save, a second Generate and a save again: both stamps verify.
TEST_P(SessionTableTest, TwoStampsAndTheHostsSavesKeepEveryStamp) {
    const SessionCase& c = GetParam();
    Settings(c.readOnly, c.visible);
    const std::string path = Fixture(c);
    const std::string password = c.crypt ? kUser : "";
    std::vector<std::string> lines = GenerateLines(c, 150, 600);
    lines.push_back("save");
    const std::vector<std::string> second = GenerateLines(c, 150, 300);
    lines.insert(lines.end(), second.begin(), second.end());
    lines.push_back("save");
    const Outcome out = Session("open " + path + (password.empty() ? "" : " " + password), lines);
    EXPECT_EQ(out.Count("has been generated"), 2u) << out.output;
    EXPECT_EQ(out.Count("Error code"), 0u) << out.output;
    EXPECT_EQ(out.Count("save failed"), 0u) << out.output;
    ExpectSoundWithStamps(path, password, 2, out.output);
    // A plain document is protected by its first stamp only when asked to.
    QPDF q;
    q.processFile(path.c_str(), password.c_str());
    EXPECT_EQ(q.isEncrypted(), c.crypt.has_value() || c.readOnly);
    // The second stamp finds a signed document: the protection is not applied, and the user is told.
    EXPECT_EQ(out.Count("it contains a digital signature"), c.readOnly ? 1u : 0u) << out.output;
    // A protected document keeps its own security, visible seal or not: the user is told.
    EXPECT_EQ(out.Count("existing standard security status is not read-only"), c.crypt && c.readOnly ? 1u : 0u)
        << out.output;
}

std::vector<SessionCase> AllSessionCases() {
    std::vector<SessionCase> out;
    for (bool readOnly : {false, true})
        for (bool visible : {false, true}) {
            out.push_back({std::nullopt, false, readOnly, visible});
            out.push_back({std::nullopt, true, readOnly, visible});
            for (lvtest::QpdfCrypt crypt :
                 {lvtest::QpdfCrypt::R2, lvtest::QpdfCrypt::R3, lvtest::QpdfCrypt::R4Aes, lvtest::QpdfCrypt::R6})
                out.push_back({crypt, true, readOnly, visible});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Documents, SessionTableTest, ::testing::ValuesIn(AllSessionCases()),
                         [](const ::testing::TestParamInfo<SessionCase>& info) { return CaseName(info.param); });

class ExtendSessionTest : public SessionSafetyTest, public ::testing::WithParamInterface<bool> {};

// A document stamped in an earlier session, then Extend with the protection on, the host's save
// and a Generate: the signed document is never protected (it would be rewritten in full), the user
// is told so, and all three stamps verify.
TEST_P(ExtendSessionTest, ExtendWithTheProtectionOnKeepsEveryStamp) {
    const SessionCase c{std::nullopt, GetParam(), false, false};
    Settings(false, false);
    const std::string path = Fixture(c);
    const Outcome first = Session("open " + path, GenerateLines(c, 0, 0));
    ASSERT_EQ(first.Count("has been generated"), 1u) << first.output;
    Settings(true, false);
    std::vector<std::string> lines = {std::string("answer ") + kRootYes,
                                      "answer YES|will be extended on this document",
                                      "answer YES|The read-only status cannot be applied to this document",
                                      "answer OK|The validity period",
                                      "answer OK|A time-stamp has been generated",
                                      "answer CLICK 1|Signature Properties",
                                      std::string("press ") + kExtend,
                                      "save"};
    const std::vector<std::string> generate = GenerateLines(c, 0, 0);
    lines.insert(lines.end(), generate.begin(), generate.end());
    const Outcome out = Session("open " + path, lines);
    EXPECT_GE(out.Count("it contains a digital signature"), 1u) << out.output;
    EXPECT_EQ(out.Count("Error code"), 0u) << out.output;
    EXPECT_EQ(out.Count("An invisible time-stamp has been generated"), 1u) << out.output;
    ExpectSoundWithStamps(path, "", 3, out.output);
    QPDF q;
    q.processFile(path.c_str());
    EXPECT_FALSE(q.isEncrypted());
}

INSTANTIATE_TEST_SUITE_P(Documents, ExtendSessionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "with_id" : "without_id");
                         });

// The protection applied by a Generate, then Extend in the same session: the protected file is
// appended to, and both stamps verify with the empty user password.
TEST_F(SessionSafetyTest, ExtendAfterAProtectingGenerateAppendsToTheProtectedFile) {
    const SessionCase c{std::nullopt, false, true, false};
    Settings(true, false);
    const std::string path = Fixture(c);
    std::vector<std::string> lines = GenerateLines(c, 0, 0);
    lines.insert(lines.end(), {"save", "answer YES|will be extended on this document",
                               "answer YES|The read-only status cannot be applied to this document",
                               "answer OK|A time-stamp has been generated", "answer CLICK 1|Signature Properties",
                               std::string("press ") + kExtend, "save"});
    const Outcome out = Session("open " + path, lines);
    EXPECT_EQ(out.Count("Error code"), 0u) << out.output;
    EXPECT_EQ(out.Count("An invisible time-stamp has been generated"), 1u) << out.output;
    ExpectSoundWithStamps(path, "", 2, out.output);
    QPDF q;
    q.processFile(path.c_str());
    EXPECT_TRUE(q.isEncrypted());
}

struct KillCase {
    int signal;
    bool readOnly;
    bool visible;
};
std::string KillName(const KillCase& c) {
    return std::string(c.signal == SIGKILL ? "sigkill" : "sigterm") + (c.readOnly ? "_readonly" : "_writable") +
           (c.visible ? "_visible" : "_invisible");
}
void PrintTo(const KillCase& c, std::ostream* os) { *os << KillName(c); }

class KilledSessionTest : public SessionSafetyTest, public ::testing::WithParamInterface<KillCase> {};

// An authority that takes the request and never answers; the host is ended by a signal while the
// plug-in waits for it. The user's file is the one it was, byte for byte.
TEST_P(KilledSessionTest, AHostEndedDuringTheRequestLeavesTheFileAsItWas) {
    const KillCase& k = GetParam();
    lvtest::TestTsaServer silent;
    silent.SetSigner(Authority().pki.tsa, {&Authority().pki.inter});
    silent.SetFault(lvtest::HttpFault::Delay, std::chrono::milliseconds(120000));
    const SessionCase c{std::nullopt, false, k.readOnly, k.visible};
    Settings(k.readOnly, k.visible, silent.Url());
    const std::string path = Fixture(c);
    const std::string before = lvtest::ReadFileText(path);

    lvtest::CertStoreSandbox stores;
    stamptest::TrustPki(stores, Authority().pki);
    Launch launch;
    launch.script = {"open " + path};
    const std::vector<std::string> lines = GenerateLines(c, 150, 600);
    launch.script.insert(launch.script.end(), lines.begin(), lines.end());
    launch.script.push_back("close");
    const int pid = Start(launch);
    ASSERT_GT(pid, 0);
    // Wait (bounded) until the plug-in's request has reached the authority.
    for (int i = 0; i < 600 && silent.Requests() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool asked = silent.Requests() > 0;
    ::kill(pid, k.signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(asked) << lvtest::ReadFileText(dir_.File("acrohost.out"));
    EXPECT_EQ(lvtest::ReadFileText(path), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledSessionTest,
                         ::testing::Values(KillCase{SIGTERM, false, false}, KillCase{SIGKILL, false, false},
                                           KillCase{SIGTERM, true, true}, KillCase{SIGKILL, true, true}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return KillName(info.param); });

// A document another maker signed, with the protection on: it is not protected (that would take
// the signature out of its signed revision), the user is told so, and the stamp is appended.
TEST_F(SessionSafetyTest, AForeignSignatureKeepsTheDocumentUnprotectedAndTheUserIsTold) {
    Settings(true, false);
    const std::string path =
        Document("foreign.pdf", "/AcroForm << /Fields [5 0 R] /SigFlags 3 >>", "/Annots [5 0 R]",
                 {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Theirs) /F 4 /P 3 0 R /Rect [0 0 0 0] /V 6 0 R >>",
                  "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 30] "
                  "/Contents <3082> >>"});
    const std::string before = lvtest::ReadFileText(path);
    const SessionCase c{std::nullopt, false, true, false};
    const Outcome out = Session("open " + path, GenerateLines(c, 0, 0));
    EXPECT_EQ(out.Count("it contains a digital signature"), 1u) << out.output;
    EXPECT_EQ(out.Count("An invisible time-stamp has been generated"), 1u) << out.output;
    const std::string after = lvtest::ReadFileText(path);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    QPDF q;
    q.processFile(path.c_str());
    EXPECT_FALSE(q.isEncrypted());
}

// A second seal placed over the first is refused with its message; the file keeps one stamp.
TEST_F(SessionSafetyTest, ASealOverAnotherIsRefused) {
    const SessionCase c{std::nullopt, true, false, true};
    Settings(false, true);
    const std::string path = Fixture(c);
    std::vector<std::string> lines = GenerateLines(c, 150, 600);
    lines.insert(lines.end(),
                 {"answer OK|A time-stamp already exists at this location", std::string("press ") + kGenerate,
                  "click 160 610", "key ENTER", "answer YES|The operation will be cancelled", "key ESCAPE"});
    const Outcome out = Session("open " + path, lines);
    EXPECT_EQ(out.Count("A time-stamp already exists at this location."), 1u) << out.output;
    EXPECT_EQ(out.Count("has been generated"), 1u) << out.output;
    ExpectSoundWithStamps(path, "", 1, out.output);
}

} // namespace
