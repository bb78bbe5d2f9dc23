// What a tool loads when it starts: libcurl and Cairo (with everything they pull in) only when a
// request goes out or something is drawn, so a run that does neither does not pay for them.
#include "ToolProcess.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ToolStart : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolStart, LoadsNeitherTheHttpNorTheDrawingLibrary) {
    // The loader lists the libraries it would map and stops there (what ldd does).
    const lvtest::ToolResult r = lvtest::RunTool({"env", "LD_TRACE_LOADED_OBJECTS=1", lvtest::BuildTool(GetParam())});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_NE(r.output.find("libkeldor.so"), std::string::npos) << r.output;
    for (const char* late : {"libcurl.so", "libcairo.so", "libfontconfig.so"})
        EXPECT_EQ(r.output.find(late), std::string::npos) << late << " is loaded at start:\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolStart, ::testing::Values("lvpdf", "lvtoken"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
