// Generate on password-protected documents in acrohost with both real plug-ins: every cipher qpdf
// writes, invisible and visible, opened with the user password and lifted with the owner password
// when the plug-in asks for it. The saved file is judged by the library, qpdf, openssl and a
// pdftoppm picture of the page; a failed Generate leaves the file as it was.
#include "StamperRun.h"
#include "RefusingPort.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace stampertest;

namespace {

constexpr char kUser[] = "user";
constexpr char kOwner[] = "owner";
// The seal's top left corner on the page (PDF units).
constexpr int kClickX = 150;
constexpr int kClickY = 600;
constexpr char kFieldName[] = "lumivane KAVELMOR3161_1";

struct CipherCase {
    lvtest::QpdfCrypt crypt;
    bool visible;
    bool longId = false;
};
std::string CaseName(const CipherCase& c) {
    return std::string(lvtest::QpdfCryptName(c.crypt)) + (c.visible ? "_visible" : "_invisible") +
           (c.longId ? "_longId" : "");
}
void PrintTo(const CipherCase& c, std::ostream* os) { *os << CaseName(c); }

class EncryptedGenerateTest : public GenerateTest {
protected:
    void ConfigureSeal(bool visible, const std::string& tsa = "") {
        fs::create_directories(Settings());
        lvtest::WriteFileText(
            (Settings() / "lumivane_KAVELMOR.ini").string(),
            "[Init]\nFirstInit=0\n[Action]\nTSServer=" + (tsa.empty() ? Authority().server.Url() : tsa) +
                "\nProtocol=1\nShowTips=0\n[BASE]\nSaveOverWrite=1\nReadOnly=0\n[SealFace]\nVisible=" +
                (visible ? "1" : "0") + "\nFaceType=0\n");
    }

    // longId: the first /ID element is 32 bytes, as many real files carry it.
    std::string EncryptedPdf(const std::string& name, lvtest::QpdfCrypt crypt, bool longId = false) {
        const std::string plain = dir_.File("plain-" + name);
        std::string bytes = lvtest::MakeBasePdf(1);
        const std::string id16 = "<00112233445566778899aabbccddeeff>";
        if (longId) bytes.replace(bytes.find(id16), id16.size(), "<" + std::string(64, 'a') + ">");
        lvtest::WriteFileText(plain, bytes);
        const std::string path = dir_.File(name);
        EXPECT_TRUE(lvtest::QpdfEncrypt(plain, path, crypt, kUser, kOwner));
        return path;
    }

    // Opens with the user password and presses Generate; `typed` (the owner password unless told)
    // answers the plug-in's prompt when it asks for a password. A visible seal is placed at the click point and affixed
    // with Enter.
    Outcome GenerateProtected(const std::string& path, bool visible, const std::vector<std::string>& answers,
                              const std::string& typed = kOwner) {
        lvtest::CertStoreSandbox stores;
        stamptest::TrustPki(stores, Authority().pki);
        Launch launch;
        launch.script = {"open " + path + " " + kUser};
        launch.script.push_back("answer " + std::string(kRootYes));
        // Asked once: the record keeps it for the verification that follows.
        launch.script.push_back("answer OK|Acrobat Standard Security must be disabled");
        launch.script.push_back("answer TEXT 1 " + typed + "|Password");
        for (const std::string& a : answers)
            launch.script.push_back("answer " + a);
        launch.script.push_back(std::string("press ") + kToolbar);
        if (visible) {
            launch.script.push_back("click " + std::to_string(kClickX) + " " + std::to_string(kClickY));
            launch.script.push_back("key ENTER");
        }
        launch.script.push_back("close");
        return Run(launch);
    }
};

class EncryptedCipherTest : public EncryptedGenerateTest, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(EncryptedCipherTest, TheStampIsMadeAndEveryReaderAcceptsIt) {
    const CipherCase& c = GetParam();
    ConfigureSeal(c.visible);
    const std::string path = EncryptedPdf("protected.pdf", c.crypt, c.longId);
    const std::vector<std::string> answers =
        c.visible ? std::vector<std::string>{"YES|A time-stamp will be generated at this position",
                                             "OK|A time-stamp has been generated", "CLICK 1|Signature Properties"}
                  : std::vector<std::string>{"YES|An invisible time-stamp will", "OK|An invisible time-stamp has",
                                             "CLICK 1|Signature Properties"};
    const int before = Authority().server.Requests();
    Outcome out = GenerateProtected(path, c.visible, answers);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 1) << out.output;
    EXPECT_EQ(out.Count("Error code"), 0u) << out.output;
    // The revalidation right after Generate reads the new stamp as the saved file does.
    EXPECT_EQ(out.Count("An unexpected error occurred"), 0u) << out.output;
    EXPECT_EQ(out.Count("Data has not been edited after time-stamping."), 1u) << out.output;

    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path, kUser), 2501) << out.output;
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", std::string("--password=") + kUser, path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    ExpectOpensslAcceptsTheToken(path, kUser);

    // The field's name reads as plain text to the library's own listing and to qpdf.
    QPDF q;
    q.processFile(path.c_str(), kUser);
    QPDFObjectHandle fields = q.getRoot().getKey("/AcroForm").getKey("/Fields");
    ASSERT_TRUE(fields.isArray());
    ASSERT_EQ(fields.getArrayNItems(), 1);
    EXPECT_EQ(fields.getArrayItem(0).getKey("/T").getUTF8Value(), kFieldName);
    lvtest::ToolResult listed = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamps", path, "--user", kUser});
    EXPECT_NE(listed.output.find(kFieldName), std::string::npos) << listed.output;

    if (c.visible) {
        QPDFObjectHandle rect = fields.getArrayItem(0).getKey("/Rect");
        ASSERT_EQ(rect.getArrayNItems(), 4);
        lvtest::TempDir work;
        const double dark = lvtest::PageDarkShare(
            path, work.File("page"), rect.getArrayItem(0).getNumericValue(), rect.getArrayItem(1).getNumericValue(),
            rect.getArrayItem(2).getNumericValue(), rect.getArrayItem(3).getNumericValue(), kUser);
        EXPECT_GT(dark, 0.01) << "the seal is not drawn in its widget";
    }
}

// The user password typed at the plug-in's prompt is taken as the owner password is.
TEST_P(EncryptedCipherTest, TheUserPasswordAtThePromptIsTaken) {
    const CipherCase& c = GetParam();
    ConfigureSeal(c.visible);
    const std::string path = EncryptedPdf("protected.pdf", c.crypt, c.longId);
    const std::vector<std::string> answers =
        c.visible ? std::vector<std::string>{"YES|A time-stamp will be generated at this position",
                                             "OK|A time-stamp has been generated", "CLICK 1|Signature Properties"}
                  : std::vector<std::string>{"YES|An invisible time-stamp will", "OK|An invisible time-stamp has",
                                             "CLICK 1|Signature Properties"};
    Outcome out = GenerateProtected(path, c.visible, answers, kUser);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("The password is incorrect"), 0u) << out.output;
    EXPECT_EQ(out.Count("Data has not been edited after time-stamping."), 1u) << out.output;
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path, kUser), 2501) << out.output;
}

// A Generate that fails after the document was saved for signing (the authority refuses every
// connection) leaves the user's file byte for byte as it was.
TEST_P(EncryptedCipherTest, AFailedGenerateLeavesTheFileAsItWas) {
    const CipherCase& c = GetParam();
    lvtest::RefusingPort refusing;
    ConfigureSeal(c.visible, refusing.Url());
    const std::string path = EncryptedPdf("refused.pdf", c.crypt, c.longId);
    const std::string before = lvtest::ReadFileText(path);
    const std::vector<std::string> answers =
        c.visible ? std::vector<std::string>{"YES|A time-stamp will be generated at this position",
                                             "OK|An error occurred while"}
                  : std::vector<std::string>{"YES|An invisible time-stamp will", "OK|An error occurred while"};
    Outcome out = GenerateProtected(path, c.visible, answers);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Error code: 31"), 1u) << out.output;
    // Saved for signing, then put back by the rollback's save.
    EXPECT_EQ(out.Count("Saved: "), 2u) << out.output;
    EXPECT_EQ(lvtest::ReadFileText(path), before) << out.output;
}

// A later session that did not sign: the document opened and the plug-in's prompt answered with
// the user or the owner password, Verify finds the stamp unedited and Extend extends it.
struct LaterSessionCase {
    lvtest::QpdfCrypt crypt;
    bool visible;
    bool owner;
};
std::string LaterSessionName(const LaterSessionCase& c) {
    return CaseName({c.crypt, c.visible}) + (c.owner ? "_owner" : "_user");
}
void PrintTo(const LaterSessionCase& c, std::ostream* os) { *os << LaterSessionName(c); }

class LaterSessionTest : public EncryptedGenerateTest, public ::testing::WithParamInterface<LaterSessionCase> {
protected:
    Outcome Press(const std::string& path, const std::string& password, const std::string& button,
                  const std::vector<std::string>& answers) {
        lvtest::CertStoreSandbox stores;
        stamptest::TrustPki(stores, Authority().pki);
        Launch launch;
        launch.verifier = true;
        launch.script = {"open " + path + " " + password};
        // The plug-in asks for the password itself before it reads the saved file.
        launch.script.push_back("answer OK|Acrobat Standard Security must be disabled");
        launch.script.push_back("answer TEXT 1 " + password + "|Password");
        for (const std::string& a : answers)
            launch.script.push_back("answer " + a);
        launch.script.push_back("press " + button);
        launch.script.push_back("close");
        return Run(launch);
    }
};

TEST_P(LaterSessionTest, VerifyAndExtendTakeThePasswordTheUserTyped) {
    const LaterSessionCase& c = GetParam();
    ConfigureSeal(c.visible);
    const std::string path = EncryptedPdf("protected.pdf", c.crypt);
    const std::vector<std::string> made =
        c.visible ? std::vector<std::string>{"YES|A time-stamp will be generated at this position",
                                             "OK|A time-stamp has been generated", "CLICK 1|Signature Properties"}
                  : std::vector<std::string>{"YES|An invisible time-stamp will", "OK|An invisible time-stamp has",
                                             "CLICK 1|Signature Properties"};
    Outcome generated = GenerateProtected(path, c.visible, made);
    ASSERT_EQ(generated.Count("Data has not been edited after time-stamping."), 1u) << generated.output;
    const std::string password = c.owner ? kOwner : kUser;

    Outcome verified = Press(path, password, "lumi:lumivane_KAVELMOR_Verifier", {"CLICK 1|Signature Properties"});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_EQ(verified.Count("An unexpected error occurred"), 0u) << verified.output;
    EXPECT_EQ(verified.Count("Data has not been edited after time-stamping."), 1u) << verified.output;

    Outcome extended = Press(path, password, "lumi:lumivane_KAVELMOR_StamperLT",
                             {kRootYes, "YES|will be extended on this document", "OK|A time-stamp has been generated",
                              "CLICK 1|Signature Properties"});
    EXPECT_EQ(extended.exitCode, 0) << extended.output;
    EXPECT_EQ(extended.Count("cannot be extended"), 0u) << extended.output;
    // The same authority's certificate ends no later than the covered stamp's.
    EXPECT_EQ(extended.Count("But the validity period of each time-stamp has not been extended."), 1u)
        << extended.output;
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path, kUser), 2501) << extended.output;
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", std::string("--password=") + kUser, path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    QPDF q;
    q.processFile(path.c_str(), kUser);
    EXPECT_TRUE(q.getRoot().getKey("/DSS").isDictionary());
    EXPECT_EQ(q.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 2);
}

std::vector<LaterSessionCase> AllLaterSessionCases() {
    std::vector<LaterSessionCase> out;
    for (lvtest::QpdfCrypt crypt :
         {lvtest::QpdfCrypt::R2, lvtest::QpdfCrypt::R3, lvtest::QpdfCrypt::R4Aes, lvtest::QpdfCrypt::R6})
        for (bool visible : {false, true})
            for (bool owner : {false, true})
                out.push_back({crypt, visible, owner});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Ciphers, LaterSessionTest, ::testing::ValuesIn(AllLaterSessionCases()),
                         [](const ::testing::TestParamInfo<LaterSessionCase>& info) {
                             return LaterSessionName(info.param);
                         });

std::vector<CipherCase> AllCipherCases() {
    std::vector<CipherCase> out;
    for (lvtest::QpdfCrypt crypt :
         {lvtest::QpdfCrypt::R2, lvtest::QpdfCrypt::R3, lvtest::QpdfCrypt::R4Aes, lvtest::QpdfCrypt::R6})
        for (bool visible : {false, true})
            out.push_back({crypt, visible});
    // The plug-ins key the seal's texts themselves: with the whole 32-byte first /ID.
    out.push_back({lvtest::QpdfCrypt::R3, true, true});
    out.push_back({lvtest::QpdfCrypt::R4Aes, true, true});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Ciphers, EncryptedCipherTest, ::testing::ValuesIn(AllCipherCases()),
                         [](const ::testing::TestParamInfo<CipherCase>& info) { return CaseName(info.param); });

} // namespace
