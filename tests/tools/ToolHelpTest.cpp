// --help and -h: the usage with an example on stdout, exit 0, and nothing else done (lvtsa once
// took the word for its folder and made a CA in it).
#include "ToolCalls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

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
    {"lvdemopdf_help", "lvdemopdf", {"--help"}},
    {"lvpdf_stamp_help", "lvpdf", {"stamp", "--help"}},
    // The build helpers once took "--help" for their output folder and made it.
    {"lvsealart_help", "lvsealart", {"--help"}},
    {"lvsealart_h", "lvsealart", {"-h"}},
    {"lvimageart_help", "lvimageart", {"--help"}},
};

INSTANTIATE_TEST_SUITE_P(Tools, ToolHelp, ::testing::ValuesIn(kHelpCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// Every tool answers --version with its name and the build's version, and does nothing else.
TEST(ToolVersion, EveryToolAnswersWithItsNameAndVersion) {
    for (const char* tool : {"lvpdf", "lvtoken", "lvtsa", "lvtzpack", "lvdemopdf", "acrohost"}) {
        SCOPED_TRACE(tool);
        lvtest::TempDir work;
        const lvtest::ToolResult r = tooltest::Run(tool, {"--version"}, work.Path());
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_TRUE(std::regex_match(
            r.output, std::regex(std::string(tool) + " [0-9]+\\.[0-9]+\\.[0-9]+( \\(host [0-9.]+\\))?\n")))
            << r.output;
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
    }
}

// An option the build helpers do not know is a wrong call: exit 2, the usage, nothing made.
TEST(ToolHelpBuildHelpers, RefuseAnUnknownOptionAndMakeNothing) {
    for (const char* tool : {"lvsealart", "lvimageart"}) {
        SCOPED_TRACE(tool);
        lvtest::TempDir work;
        const lvtest::ToolResult r = tooltest::Run(tool, {"--bogus"}, work.Path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.errors.find("--bogus"), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(std::string("usage: ") + tool), std::string::npos) << r.errors;
        EXPECT_TRUE(std::filesystem::is_empty(work.Path())) << "a wrong call created something";
    }
}

// --help says what each value means, the zone keys as the library's own table has them (key 2 is
// PST there, whatever the plug-ins' zone file calls 2), and how pages are counted.
TEST(ToolHelpValues, LvpdfExplainsEveryValue) {
    lvtest::TempDir work;
    const lvtest::ToolResult r = tooltest::Run("lvpdf", {"stamp", "--help"}, work.Path());
    ASSERT_EQ(r.exitCode, 0);
    for (const char* text :
         {"--check 1|2|3|4   how stamp and extend check", "4 issuer chain without revocation lists",
          "--mode 0|1|2      stamp, extend: 0 a dry run", "--mode 0|1|2      verify --ltv", "--target 0|1",
          "1 UTC with MINUTES east of it", "2 PST -08:00", "22 JST +09:00", "23 KST +09:00",
          "--page N          the seal's page, counted from 0; a negative N counts from the end",
          "--background 1|2|3   the seal's background: 1 opaque", "1 2024/05/01", "15 01 May 2024", "4 12:30:45 PM"})
        EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
}

// A password or value that reads like -h is a value, not a request for help.
TEST(ToolHelpWords, AValueSpelledLikeHelpIsAValue) {
    lvtest::TempDir work;
    const lvtest::ToolResult r = tooltest::Run("lvpdf", {"info", "@enc", "--user", "-h"}, work.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(tooltest::FirstLine(r.errors), tooltest::Expand("lvpdf: the password is not accepted: @enc [3453]"));
}

} // namespace
