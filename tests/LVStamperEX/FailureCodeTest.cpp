// What Generate's failure dialog shows for each way the authority fails: the dialog's own text with
// the code the README explains, and a document left without a stamp.
#include "RefusingPort.h"
#include "StamperRun.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace stampertest;

namespace {

struct FailureCase {
    const char* name;
    std::string code;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureCodeTest : public StamperPluginTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureCodeTest, TheDialogShowsTheCodeTheReadmeExplains) {
    lvtest::RefusingPort refusing;
    const lvtest::TempDir tsaDir;
    // An authority whose root nobody put into ROOT.
    lvtest::LocalTsaProcess untrusted(tsaDir.Path() / "tsa");
    const std::string name = GetParam().name;
    std::string server = refusing.Url();
    if (name == "UntrustedAuthority") server = untrusted.Url();
    if (name == "NoUrl") server = "";
    const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
    fs::create_directories(settings);
    lvtest::WriteFileText((settings / "lumivane_KAVELMOR.ini").string(),
                          "[Init]\nFirstInit=0\n[Action]\nTSServer=" + server +
                              "\nProtocol=1\n[BASE]\nSaveOverWrite=1\n[SealFace]\nVisible=0\n");
    const std::string path = Pdf("doc.pdf");
    Launch launch;
    launch.script = {"open " + path, std::string("answer ") + kRootYes, "answer YES|An invisible time-stamp will",
                     std::string("press ") + kToolbar, "close"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.Count("label 1053: An error occurred while generating the time-stamp."), 1u) << out.output;
    EXPECT_EQ(out.Count("(Error code: " + GetParam().code + ")"), 1u) << out.output;
    lvtest::ToolResult listed = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "verify", path});
    EXPECT_NE(listed.output.find("no time stamps"), std::string::npos) << listed.output;
}

INSTANTIATE_TEST_SUITE_P(Ways, FailureCodeTest,
                         ::testing::Values(FailureCase{"NoConnection", "31202"},
                                           FailureCase{"UntrustedAuthority", "32507"}, FailureCase{"NoUrl", "31001"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace

namespace {

// A document anyone may open but only the owner may change: the plug-in needs the owner password to
// lift its security, and the host's prompt asks for that one by name.
TEST_F(StamperPluginTest, ThePromptForTheOwnerPasswordNamesIt) {
    const std::string plain = Pdf("plain.pdf"), path = dir_.File("locked.pdf");
    lvtest::ToolResult locked =
        lvtest::RunTool({"qpdf", "--encrypt", "", "owner", "256", "--modify=none", "--extract=n", "--", plain, path});
    ASSERT_EQ(locked.exitCode, 0) << locked.output;
    const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
    fs::create_directories(settings);
    lvtest::WriteFileText(
        (settings / "lumivane_KAVELMOR.ini").string(),
        "[Init]\nFirstInit=0\n[Action]\nProtocol=1\n[BASE]\nSaveOverWrite=1\n[SealFace]\nVisible=0\n");
    Launch launch;
    launch.script = {"open " + path,
                     std::string("answer ") + kRootYes,
                     "answer OK|Acrobat Standard Security must be disabled",
                     "answer TEXT 1 owner|Password",
                     "answer YES|An invisible time-stamp will",
                     std::string("press ") + kToolbar,
                     "close"};
    Outcome out = Run(launch);
    EXPECT_EQ(out.Count("Please enter the Permissions Password (the owner password) to change its security."), 1u)
        << out.output;
    EXPECT_EQ(out.Count("Please enter a Document Open Password."), 0u) << out.output;
}

} // namespace
