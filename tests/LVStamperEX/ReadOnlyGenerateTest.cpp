// Generate with the read-only protection on, in acrohost with both real plug-ins: a plain document
// gets a new owner password nobody knows (the host's full save renumbers its objects), a protected
// one keeps its own security. Invisible and visible, plain and every cipher qpdf writes: the saved
// file passes qpdf's check, the library verifies it (2501), its field name reads as plain text,
// and the check right after Generate finds the stamp unedited.
#include "StamperRun.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace stampertest;

namespace {

constexpr char kUser[] = "user";
constexpr char kOwner[] = "owner";
constexpr int kClickX = 150;
constexpr int kClickY = 600;
constexpr char kFieldName[] = "lumivane KAVELMOR3161_1";

struct ReadOnlyCase {
    std::optional<lvtest::QpdfCrypt> crypt; // none: a plain document
    bool visible;
};
std::string CaseName(const ReadOnlyCase& c) {
    return std::string(c.crypt ? lvtest::QpdfCryptName(*c.crypt) : "plain") + (c.visible ? "_visible" : "_invisible");
}
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << CaseName(c); }

class ReadOnlyGenerateTest : public GenerateTest, public ::testing::WithParamInterface<ReadOnlyCase> {
protected:
    void ConfigureReadOnly(bool visible) {
        fs::create_directories(Settings());
        lvtest::WriteFileText(
            (Settings() / "lumivane_KAVELMOR.ini").string(),
            "[Init]\nFirstInit=0\n[Action]\nTSServer=" + Authority().server.Url() +
                "\nProtocol=1\nShowTips=0\n[BASE]\nSaveOverWrite=1\nReadOnly=1\n[SealFace]\nVisible=" +
                (visible ? "1" : "0") + "\nFaceType=0\n");
    }

    std::string Fixture(const ReadOnlyCase& c) {
        const std::string path = dir_.File("doc.pdf");
        if (!c.crypt) {
            lvtest::WriteFileText(path, lvtest::MakeBasePdf(1));
            return path;
        }
        const std::string plain = dir_.File("plain.pdf");
        lvtest::WriteFileText(plain, lvtest::MakeBasePdf(1));
        EXPECT_TRUE(lvtest::QpdfEncrypt(plain, path, *c.crypt, kUser, kOwner));
        return path;
    }

    Outcome GenerateOn(const ReadOnlyCase& c, const std::string& path) {
        lvtest::CertStoreSandbox stores;
        stamptest::TrustPki(stores, Authority().pki);
        Launch launch;
        launch.script = {"open " + path + (c.crypt ? std::string(" ") + kUser : std::string())};
        std::vector<std::string> answers = {kRootYes, "CLICK 1|Signature Properties"};
        // The protection is offered only to a document without security of its own.
        if (!c.crypt) answers.push_back("YES|Do you wish to proceed to affix the time-stamp");
        if (c.crypt) {
            // Asked by the security check, before an invisible stamp and before a seal is placed.
            answers.push_back("YES|The read-only status cannot be applied to this document");
            answers.push_back("OK|Acrobat Standard Security must be disabled");
            answers.push_back(std::string("TEXT 1 ") + kOwner + "|Password");
        }
        if (c.visible) {
            answers.push_back("YES|A time-stamp will be generated at this position");
            answers.push_back("OK|A time-stamp has been generated");
        } else {
            answers.push_back("YES|An invisible time-stamp will");
            answers.push_back("OK|An invisible time-stamp has");
        }
        for (const std::string& a : answers)
            launch.script.push_back("answer " + a);
        launch.script.push_back(std::string("press ") + kToolbar);
        if (c.visible) {
            launch.script.push_back("click " + std::to_string(kClickX) + " " + std::to_string(kClickY));
            launch.script.push_back("key ENTER");
        }
        launch.script.push_back("close");
        return Run(launch);
    }
};

TEST_P(ReadOnlyGenerateTest, TheSavedFileIsSoundAndVerifies) {
    const ReadOnlyCase& c = GetParam();
    ConfigureReadOnly(c.visible);
    const std::string path = Fixture(c);
    const std::string password = c.crypt ? kUser : "";
    Outcome out = GenerateOn(c, path);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Error code"), 0u) << out.output;
    EXPECT_EQ(out.Count("An unexpected error occurred"), 0u) << out.output;
    EXPECT_EQ(out.Count("Data has not been edited after time-stamping."), 1u) << out.output;

    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", "--password=" + password, path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path, password), 2501) << out.output;
    ExpectOpensslAcceptsTheToken(path, password);

    QPDF q;
    q.processFile(path.c_str(), password.c_str());
    // A plain document comes out protected against changes.
    EXPECT_TRUE(q.isEncrypted());
    QPDFObjectHandle fields = q.getRoot().getKey("/AcroForm").getKey("/Fields");
    ASSERT_TRUE(fields.isArray());
    ASSERT_EQ(fields.getArrayNItems(), 1);
    EXPECT_EQ(fields.getArrayItem(0).getKey("/T").getUTF8Value(), kFieldName);
}

std::vector<ReadOnlyCase> AllReadOnlyCases() {
    std::vector<ReadOnlyCase> out;
    std::vector<std::optional<lvtest::QpdfCrypt>> crypts = {std::nullopt};
    for (lvtest::QpdfCrypt crypt :
         {lvtest::QpdfCrypt::R2, lvtest::QpdfCrypt::R3, lvtest::QpdfCrypt::R4Aes, lvtest::QpdfCrypt::R6})
        crypts.emplace_back(crypt);
    for (const auto& crypt : crypts)
        for (bool visible : {false, true})
            out.push_back({crypt, visible});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Settings, ReadOnlyGenerateTest, ::testing::ValuesIn(AllReadOnlyCases()),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& info) { return CaseName(info.param); });

} // namespace
