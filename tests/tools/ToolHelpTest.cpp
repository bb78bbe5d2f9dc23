// --help and -h: the usage with an example on stdout, exit 0, and nothing else done (lvtsa once
// took the word for its folder and made a CA in it).
#include "ToolCalls.h"

#include <gtest/gtest.h>

namespace {

struct HelpCall {
    const char* name;
    const char* tool;
    std::vector<std::string> args;
};

void PrintTo(const HelpCall& call, std::ostream* os) { *os << call.name; }

class ToolHelp : public ::testing::TestWithParam<HelpCall> {};

TEST_P(ToolHelp, PrintsTheUsageWithAnExampleAndDoesNothingElse) {
    const HelpCall& call = GetParam();
    lvtest::TempDir work;
    const lvtest::ToolResult r = tooltest::Run(call.tool, call.args, work.Path());
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output.rfind(std::string("usage: ") + call.tool + " ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find(std::string("\nexample: ") + call.tool + " "), std::string::npos) << r.output;
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(std::filesystem::is_empty(work.Path())) << "help created something";
    EXPECT_FALSE(std::filesystem::exists(tooltest::Expand("@missing")));
}

const HelpCall kHelpCalls[] = {
    {"lvtsa_help", "lvtsa", {"--help"}},
    {"lvtsa_h", "lvtsa", {"-h"}},
    {"lvtsa_folder_then_help", "lvtsa", {"@missing", "--help"}},
    {"lvtoken_help", "lvtoken", {"--help"}},
    {"lvtoken_h", "lvtoken", {"-h"}},
    {"lvtoken_request_help", "lvtoken", {"request", "--help"}},
    {"lvtoken_verify_h", "lvtoken", {"verify", "-h"}},
    {"lvtoken_info_help", "lvtoken", {"info", "--help"}},
    {"lvpdf_help", "lvpdf", {"--help"}},
    {"lvpdf_h", "lvpdf", {"-h"}},
    {"lvpdf_object_help", "lvpdf", {"object", "--help"}},
    {"lvtzpack_help", "lvtzpack", {"--help"}},
    {"lvtzpack_h", "lvtzpack", {"-h"}},
};

INSTANTIATE_TEST_SUITE_P(Tools, ToolHelp, ::testing::ValuesIn(kHelpCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// A password or value that reads like -h is a value, not a request for help.
TEST(ToolHelpWords, AValueSpelledLikeHelpIsAValue) {
    lvtest::TempDir work;
    const lvtest::ToolResult r = tooltest::Run("lvpdf", {"info", "@enc", "--user", "-h"}, work.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(tooltest::FirstLine(r.errors), tooltest::Expand("lvpdf: the password is not accepted: @enc [3453]"));
}

} // namespace
