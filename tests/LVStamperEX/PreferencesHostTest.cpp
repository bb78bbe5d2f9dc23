// The Preferences button as the host runs it: acrohost loads both real plug-ins, the scripted
// user works the sheet, and the settings file and a picture of the seal preview are read back.
#include "PluginRun.h"
#include "QpdfFixtures.h"
#include "PngImage.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kPress[] = "press VESKO:LVStamperEX_Config";

class PreferencesHostTest : public ::testing::Test {
protected:
    lvtest::PluginRunOutcome Run(const std::vector<std::string>& answers, bool zones = true,
                                 const std::vector<std::string>& script = {kPress}) {
        const fs::path plugins = dir_.Path() / "plugins";
        fs::create_directories(plugins);
        lvtest::PlaceDigSig(plugins, DIGSIG_PLUGIN, DIGSIG_IMAGES, zones ? fs::path(DIGSIG_ZONES) : fs::path());
        lvtest::PlacePlugin(STAMPER_PLUGIN, plugins, "lumivane_KAVELMOR_Stamper.so");
        const lvtest::PluginRunRequest request{plugins, "", false, {}, answers, script, {}};
        return lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
    }
    std::string Ini() const {
        return lvtest::ReadFileText((lvtest::PluginSettingsFolder(dir_, 20) / "lumivane_KAVELMOR.ini").string());
    }
    std::string Picture() const { return dir_.File("preview.png"); }

    lvtest::TempDir dir_;
};

// Pixels of a PNG that are not white; -1 when it cannot be read.
int ColouredPixels(const std::string& path, int* width = nullptr, int* height = nullptr) {
    const lvtest::PngImage image = lvtest::PngImage::Load(path);
    if (image.Empty()) return -1;
    if (width != nullptr) *width = image.width;
    if (height != nullptr) *height = image.height;
    return image.Count([](std::uint32_t p) { return p != 0xFFFFFF; });
}

TEST_F(PreferencesHostTest, OkWritesTheChangedValuesToTheSettingsFile) {
    auto out = Run({"TEXT 1010 250|Preferences", "CHECK 1019|Preferences", "TAB 1|Preferences",
                    "SELECT 1007 0|Preferences", "CHECK 1008|Preferences", "OK|may not print", "TAB 2|Preferences",
                    "CLICK 1072|Preferences", "SELECT 1065 6|Preferences", "OK|Preferences"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_GE(out.Count("tabs 12320: [Operation Settings] | Stamp Face Settings | Date/Time Format"), 1u) << out.output;
    const std::string ini = Ini();
    for (const char* line :
         {"NumMaxLog=250", "ReadOnly=1", "FaceType=1", "Transparent=1", "ZoneID=8", "SetTimeZoneByShortName=1"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini << "\n" << out.output;
}

TEST_F(PreferencesHostTest, CancelWritesNothing) {
    auto out =
        Run({"TEXT 1010 250|Preferences", "TAB 1|Preferences", "UNCHECK 1009|Preferences", "CANCEL|Preferences"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    // The plug-ins write the settings they loaded at start; the sheet's changes never arrive.
    const std::string ini = Ini();
    EXPECT_NE(ini.find("NumMaxLog=1000"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Visible=1"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("NumMaxLog=250"), std::string::npos) << ini;
}

// The preview shows the seal picture of the image library; without the seal it stays white.
TEST_F(PreferencesHostTest, ThePreviewShowsTheSealFace) {
    auto out = Run({"TAB 1|Preferences", "SNAPSHOT 1075 " + Picture() + "|Preferences", "UNCHECK 1009|Preferences",
                    "SNAPSHOT 1075 " + dir_.File("hidden.png") + "|Preferences", "CANCEL|Preferences"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    int width = 0, height = 0;
    EXPECT_GT(ColouredPixels(Picture(), &width, &height), 500) << out.output;
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    EXPECT_EQ(ColouredPixels(dir_.File("hidden.png")), 0) << out.output;
}

// The preview is the temporary seal's own face: the date/time text is drawn on the seal picture,
// so another date format chosen on the third page changes the picture.
TEST_F(PreferencesHostTest, ThePreviewDrawsTheFaceTextOfTheChosenDateFormat) {
    const std::string first = dir_.File("first.png"), second = dir_.File("second.png");
    auto out = Run({"TAB 1|Preferences", "SNAPSHOT 1075 " + first + "|Preferences", "TAB 2|Preferences",
                    "SELECT 1027 14|Preferences", "TAB 1|Preferences", "SNAPSHOT 1075 " + second + "|Preferences",
                    "CANCEL|Preferences"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_GT(ColouredPixels(first), 500) << out.output;
    EXPECT_NE(lvtest::ReadFileText(first), lvtest::ReadFileText(second)) << "the preview ignores the date format";
}

struct ToolCase {
    const char* name;
    std::vector<std::string> answers;
    bool toolStays;
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class PreferencesToolTest : public PreferencesHostTest, public ::testing::WithParamInterface<ToolCase> {};

// With the stamp tool waiting for a click, OK on an invisible seal face leaves the tool; a visible
// one or Cancel keeps it.
TEST_P(PreferencesToolTest, TheStampToolIsLeftOnlyWhenOkMakesTheSealInvisible) {
    const ToolCase& c = GetParam();
    const std::string pdf = dir_.File("doc.pdf");
    lvtest::WriteFileText(pdf, lvtest::MakeBasePdf(1));
    auto out =
        Run(c.answers, true,
            {"open " + pdf, "tool lumi:lumivane_KAVELMOR_Stamper", kPress, "toolbar lumi:lumivane_KAVELMOR_Stamper"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_NE(out.Line("Button: lumi:lumivane_KAVELMOR_Stamper:").find(c.toolStays ? "marked 1" : "marked 0"),
              std::string::npos)
        << out.output;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PreferencesToolTest,
    ::testing::Values(
        ToolCase{"OkInvisible", {"TAB 1|Preferences", "UNCHECK 1009|Preferences", "OK|Preferences"}, false},
        ToolCase{"OkVisible", {"TAB 1|Preferences", "OK|Preferences"}, true},
        ToolCase{"CancelInvisible", {"TAB 1|Preferences", "UNCHECK 1009|Preferences", "CANCEL|Preferences"}, true}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

TEST_F(PreferencesHostTest, WithoutTheZoneTableTheSheetIsNotShown) {
    auto out = Run({"OK|time zone definition file"}, false);
    EXPECT_EQ(out.Count("An error occurred while loading the time zone definition file. \nPlease reinstall lumivane "
                        "KAVELMOR."),
              1u)
        << out.output;
    EXPECT_EQ(out.Count("Dialog: Preferences"), 0u) << out.output;
}

} // namespace
