// Generate in acrohost with a user's own authority: a local lvtsa whose root the user put in the
// ROOT store (PEM or DER), beside the root the build carries, which the plug-ins install first and
// which bears the same name. The plug-ins take their anchors from ROOT as the library does.
#include "StamperRun.h"
#include "ToolProcess.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace stampertest;

namespace {

struct OwnRootCase {
    const char* name;
    bool pem;
};

class OwnAuthorityTest : public StamperPluginTest, public ::testing::WithParamInterface<OwnRootCase> {};

TEST_P(OwnAuthorityTest, GenerateStampsWithTheUsersOwnRoot) {
    const lvtest::TempDir tsaDir;
    lvtest::LocalTsaProcess tsa(tsaDir.Path() / "tsa");
    ASSERT_FALSE(tsa.Url().empty());
    const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
    fs::create_directories(settings);
    lvtest::WriteFileText((settings / "lumivane_KAVELMOR.ini").string(),
                          "[Init]\nFirstInit=0\n[Action]\nTSServer=" + tsa.Url() +
                              "\nProtocol=1\n[BASE]\nSaveOverWrite=1\n[SealFace]\nVisible=0\n");
    lvtest::CertStoreSandbox stores;
    FILE* in = std::fopen((tsaDir.Path() / "tsa" / "root.pem").c_str(), "r");
    ASSERT_NE(in, nullptr);
    X509* root = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    ASSERT_NE(root, nullptr);
    stores.Install("ROOT", GetParam().pem ? "own.pem" : "own.cer", root, GetParam().pem);
    X509_free(root);

    const std::string path = Pdf("doc.pdf");
    Launch launch;
    launch.script = {"open " + path,
                     std::string("answer ") + kRootYes,
                     "answer YES|An invisible time-stamp will",
                     "answer OK|An invisible time-stamp has",
                     "answer CLICK 1|Signature Properties",
                     std::string("press ") + kToolbar,
                     "close"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Error code"), 0u) << out.output;
    EXPECT_EQ(out.Count("Data has not been edited after time-stamping."), 1u) << out.output;
    lvtest::ToolResult verified = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "verify", path});
    EXPECT_NE(verified.output.find("status 2501"), std::string::npos) << verified.output;
}

INSTANTIATE_TEST_SUITE_P(Roots, OwnAuthorityTest,
                         ::testing::Values(OwnRootCase{"Pem", true}, OwnRootCase{"Der", false}),
                         [](const ::testing::TestParamInfo<OwnRootCase>& info) { return info.param.name; });

} // namespace
