// The stamp tool and its temporary seal as the host runs them: acrohost loads the real
// signature-handler and Stamper plug-ins with a test client that reports the Stamper's table and
// the annotations of the page (client:Annots), a script places, moves, affixes or cancels the
// seal, and the transcript, the client's lines and a snapshot of the page are read back.
#include "PluginRun.h"
#include "QpdfFixtures.h"
#include "PngImage.h"
#include "TempDir.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Drives the stamp tool from outside, by scripts run in acrohost, and judges it by the text and
// picture that come back. A test first writes the settings with Configure, then builds a script,
// usually from Opening, and hands it to Run, which sets up the plug-ins and starts the host. Seals
// turns the client's annotation lines into boxes, and other checks count transcript lines or
// pixels of the snapshot. The parameterized fixtures for size, cancelling and affixing derive from
// the same base and add only their case tables.
constexpr char kTool[] = "lumi:lumivane_KAVELMOR_Stamper";
// The text that marks a seal in the client's annotation listing; Seals reads the numbers that
// follow it.
constexpr char kSealSubtype[] = "annot lumi:lumivane_KAVELMOR_Stamper rect";

// Page units grow upwards, so top is larger than bottom. The width and height come from the bbox
// and are not scaled to the page, which is why the size test multiplies them by a factor.
struct SealBox {
    long left = 0, bottom = 0, right = 0, top = 0, width = 0, height = 0; // rect in page units; bbox size
};

// Holds what the tests share: a temporary folder, a one-page document in it and the helpers that
// run the host.
class StampToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        pdf_ = dir_.File("doc.pdf");
        lvtest::WriteFileText(pdf_, lvtest::MakeBasePdf(1));
    }

    // The visible seal face; by default save over the file and no tip window.
    void Configure(bool saveOverWrite = true, bool showTips = false) {
        // Configure may be called again within one test, as the tip test does: create_directories
        // accepts a folder that is already there, and the settings go to the same file name.
        const fs::path settings = lvtest::PluginSettingsFolder(dir_, 20);
        fs::create_directories(settings);
        lvtest::WriteFileText(
            (settings / "lumivane_KAVELMOR.ini").string(),
            std::string("[Init]\nFirstInit=0\n[BASE]\nSaveOverWrite=") + (saveOverWrite ? "1" : "0") +
                "\nReadOnly=0\n[SealFace]\nVisible=1\nFaceType=0\n[Action]\nShowTips=" + (showTips ? "1" : "0") + "\n");
    }

    lvtest::PluginRunOutcome Run(std::vector<std::string> script, std::vector<std::string> answers = {},
                                 const std::string& snapshot = "") {
        const fs::path plugins = lvtest::NewPluginFolder(dir_, runs_);
        // The signature handler, the Stamper and the test client all go into one folder. The
        // client has to be there for the "press client:" steps to report anything.
        lvtest::PlaceDigSig(plugins, DIGSIG_PLUGIN, DIGSIG_IMAGES, DIGSIG_ZONES);
        lvtest::PlacePlugin(STAMPER_PLUGIN, plugins, "lumivane_KAVELMOR_Stamper.so");
        lvtest::PlacePlugin(STAMPER_CLIENT, plugins, "StamperClient.so");
        lvtest::PluginRunRequest request;
        request.plugins = plugins;
        request.answers = std::move(answers);
        request.script = std::move(script);
        request.snapshot = snapshot;
        return lvtest::RunPlugins(dir_, ACROHOST_PROGRAM, request);
    }

    // The opening of every run: the document, the stamp tool active.
    std::vector<std::string> Opening() const { return {"open " + pdf_, std::string("tool ") + kTool}; }

    // Reads the whole transcript, so the result holds one box per listed seal and per listing. A
    // script that presses client:Annots twice with one seal on the page gives two boxes, in the
    // order of the presses.
    static std::vector<SealBox> Seals(const lvtest::PluginRunOutcome& out) {
        std::vector<SealBox> seals;
        std::istringstream lines(out.text);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find(kSealSubtype);
            if (at == std::string::npos) continue;
            // sizeof counts the terminating zero, so one is taken off to start right behind the
            // marker text.
            std::istringstream in(line.substr(at + sizeof kSealSubtype - 1));
            SealBox s;
            // Takes up the word between the rectangle and the size; without it the width would be
            // read from text and fail.
            std::string bbox;
            in >> s.left >> s.bottom >> s.right >> s.top >> bbox >> s.width >> s.height;
            seals.push_back(s);
        }
        return seals;
    }

    lvtest::TempDir dir_;
    std::string pdf_;
    int runs_ = 0;
};

// ---- placing ----

TEST_F(StampToolTest, AClickPlacesTheTemporarySealThatTheSnapshotShowsBeforeItIsAffixed) {
    Configure();
    std::vector<std::string> script = Opening();
    // The client is asked only after the click, so its answers describe the waiting seal.
    script.insert(script.end(), {"click 100 700", "press client:Placing", "press client:Mode", "press client:Annots"});
    const std::string png = dir_.File("placed.png");
    lvtest::PluginRunOutcome out = Run(script, {}, png);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient placing 1"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient mode 0"), 1u) << out.output;
    const std::vector<SealBox> seals = Seals(out);
    ASSERT_EQ(seals.size(), 1u) << out.output;
    // The seal hangs from the click point, right and down.
    EXPECT_EQ(seals[0].left, 100) << out.output;
    EXPECT_EQ(seals[0].top, 700) << out.output;
    // The pixel checks below shrink the box by 2 on each side, so a tiny seal would leave them
    // little to count.
    ASSERT_GT(seals[0].width, 20) << out.output;
    ASSERT_GT(seals[0].height, 20) << out.output;

    // The page is drawn at 72 dpi: the seal's device box is (left, 792 - top) onwards.
    const lvtest::PngImage image = lvtest::PngImage::Load(png);
    ASSERT_FALSE(image.Empty()) << png;
    auto nonWhite = [&](int x0, int y0, int x1, int y1) {
        return image.Count(x0, y0, x1, y1, [](std::uint32_t p) { return p != 0xFFFFFF; });
    };
    // Page rows count from the bottom and image rows from the top of a page 792 high: a top of 700
    // becomes row 92.
    const int x0 = static_cast<int>(seals[0].left), y0 = 792 - static_cast<int>(seals[0].top);
    const int x1 = static_cast<int>(seals[0].right), y1 = 792 - static_cast<int>(seals[0].bottom);
    // The inset of 2 pixels keeps the frame drawn round the seal out of the count, so that a frame
    // alone cannot pass for a painted seal.
    const int inside = nonWhite(x0 + 2, y0 + 2, x1 - 2, y1 - 2);
    // More than a twentieth of the inner area must be coloured: for an inside of 100 by 40 pixels
    // that is more than 200.
    EXPECT_GT(inside, (x1 - x0 - 4) * (y1 - y0 - 4) / 20) << "the seal is not painted";
    // Nothing of it lands beside the box.
    EXPECT_EQ(nonWhite(x1 + 5, y0, std::min(x1 + 60, 611), y1), 0);
    // The seal's ink is blue on a cream ground: with red and blue swapped it would come out brown.
    const auto red = [](std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); };
    const auto blue = [](std::uint32_t p) { return static_cast<int>(p & 0xFF); };
    // The margin of 40 between the channels keeps white, grey and the faint tint of the ground
    // from counting as ink.
    EXPECT_GT(image.Count(x0 + 2, y0 + 2, x1 - 2, y1 - 2, [&](std::uint32_t p) { return blue(p) > red(p) + 40; }), 100);
    EXPECT_EQ(image.Count(x0 + 2, y0 + 2, x1 - 2, y1 - 2, [&](std::uint32_t p) { return red(p) > blue(p) + 40; }), 0);
}

// On a turned page the temporary seal is drawn too, upright as the page is shown: the band lies
// wider than high on the snapshot, painted in the seal's blue.
TEST_F(StampToolTest, TheTemporarySealOnATurnedPageIsDrawnUpright) {
    Configure();
    // Each rotation gets its own PDF and snapshot, and the trace names the rotation in a failure
    // message.
    for (const int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const std::string turned = dir_.File("turned" + std::to_string(rotation) + ".pdf");
        ASSERT_EQ(lvtest::RunTool({"qpdf", "--rotate=+" + std::to_string(rotation), pdf_, turned}).exitCode, 0);
        const std::string png = dir_.File("placed" + std::to_string(rotation) + ".png");
        // Opening() names the unturned document, so the script is spelled out here with the turned
        // one.
        lvtest::PluginRunOutcome out =
            Run({"open " + turned, std::string("tool ") + kTool, "click 100 300", "press client:Placing"}, {}, png);
        ASSERT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out.Count("Event: StamperClient placing 1"), 1u) << out.output;
        // "Draw: appearance N in LEFT,TOP,RIGHT,BOTTOM" in device pixels.
        const std::string drawn = out.Line("Draw: appearance");
        ASSERT_FALSE(drawn.empty()) << out.output;
        int left = 0, top = 0, right = 0, bottom = 0;
        // Adding 4 skips " in " itself, so that the scan starts at the first number. All four must
        // be read before the box is used.
        ASSERT_EQ(
            std::sscanf(drawn.substr(drawn.find(" in ") + 4).c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom), 4)
            << drawn;
        // A seal drawn lying on its side would be higher than wide and fail here.
        EXPECT_GT(right - left, 3 * (bottom - top)) << drawn;
        const lvtest::PngImage image = lvtest::PngImage::Load(png);
        ASSERT_FALSE(image.Empty()) << png;
        const int blue = image.Count(left + 2, top + 2, right - 2, bottom - 2, [](std::uint32_t p) {
            return static_cast<int>(p & 0xFF) > static_cast<int>((p >> 16) & 0xFF) + 40;
        });
        EXPECT_GT(blue, 100) << "the temporary seal is not painted";
    }
}

// The tip after placing: its third line tells of the save dialog only when the file is not saved
// over.
TEST_F(StampToolTest, TheTipAnnouncesTheSaveDialogOnlyWhenTheFileIsNotSavedOver) {
    const std::string tip = "label: This is a temporary stamp image.";
    const std::string saveLine = "Next, the File save settings dialog box is displayed.";
    for (const bool saveOverWrite : {false, true}) {
        // Tips are switched on here, while the other tests leave them off.
        Configure(saveOverWrite, true);
        std::vector<std::string> script = Opening();
        script.insert(script.end(), {"click 100 700", "press client:Placing"});
        lvtest::PluginRunOutcome out = Run(script);
        ASSERT_EQ(out.exitCode, 0) << out.output;
        EXPECT_EQ(out.Count("Event: StamperClient placing 1"), 1u) << out.output;
        // The first line of the tip must come with both settings. This shows that a missing save
        // line below is not just a missing tip.
        EXPECT_EQ(out.Count(tip), 1u) << "SaveOverWrite " << saveOverWrite << "\n" << out.output;
        EXPECT_EQ(out.Count(saveLine), saveOverWrite ? 0u : 1u) << "SaveOverWrite " << saveOverWrite << "\n"
                                                                << out.output;
    }
}

TEST_F(StampToolTest, AClickWhileASealWaitsPlacesNoSecondOne) {
    Configure();
    std::vector<std::string> script = Opening();
    script.insert(script.end(), {"click 100 700", "click 300 300", "press client:Annots"});
    lvtest::PluginRunOutcome out = Run(script);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    // One annotation with its left edge still at 100 shows that the second click neither added a
    // seal nor moved the first.
    EXPECT_EQ(out.Count("Event: StamperClient annots 1"), 1u) << out.output;
    const std::vector<SealBox> seals = Seals(out);
    ASSERT_EQ(seals.size(), 1u) << out.output;
    EXPECT_EQ(seals[0].left, 100);
}

TEST_F(StampToolTest, ASealPlacedAgainAfterACancelStillShowsTheSealPicture) {
    // Each figure owns its picture: removing the first must leave the shared seal bitmap intact.
    Configure();
    std::vector<std::string> script = Opening();
    // The tool is chosen again because a cancel leaves it; without that step the second click
    // would place nothing.
    script.insert(script.end(), {"click 100 700", "press client:Cancel", std::string("tool ") + kTool, "click 100 700",
                                 "press client:Annots"});
    const std::string png = dir_.File("again.png");
    lvtest::PluginRunOutcome out = Run(script, {}, png);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    const std::vector<SealBox> seals = Seals(out);
    ASSERT_EQ(seals.size(), 1u) << out.output;
    const lvtest::PngImage image = lvtest::PngImage::Load(png);
    ASSERT_FALSE(image.Empty());
    int inside = 0;
    // The rows run from the flipped top edge to the flipped bottom edge, again 2 pixels inside the
    // box.
    for (int y = 792 - static_cast<int>(seals[0].top) + 2; y < 792 - seals[0].bottom - 2; ++y)
        for (int x = static_cast<int>(seals[0].left) + 2; x < seals[0].right - 2; ++x)
            inside += image.At(x, y) != 0xFFFFFF;
    EXPECT_GT(inside, 100);
}

TEST_F(StampToolTest, ClosingTheDocumentWithAWaitingSealEndsThePlacement) {
    Configure();
    std::vector<std::string> script = Opening();
    script.insert(script.end(),
                  {"click 100 700", "close", "press client:Placing", "open " + pdf_, std::string("toolbar ") + kTool});
    lvtest::PluginRunOutcome out = Run(script);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    // Otherwise every later click and Generate would be refused as a placement under way.
    EXPECT_EQ(out.Count("Event: StamperClient placing 0"), 1u) << out.output;
    EXPECT_NE(out.Line("Button: lumi:lumivane_KAVELMOR_Stamper:").find("marked 0"), std::string::npos) << out.output;
}

// ---- size on the page ----

struct SizeCase {
    // A case sets host preferences and gives the scale that the seal must then have on the page.
    const char* name;
    std::vector<std::string> preferences;
    double factor; // device pixels per face pixel
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// Takes the settings and helpers of StampToolTest and adds the case as its parameter.
class StampToolSizeTest : public StampToolTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StampToolSizeTest, TheSealIsAsLargeAsTheFaceImageTimesTheFactorPlusOne) {
    const SizeCase& c = GetParam();
    Configure();
    // The preferences go between opening the document and choosing the tool, so they are in force
    // before the seal is placed.
    std::vector<std::string> script = {"open " + pdf_};
    script.insert(script.end(), c.preferences.begin(), c.preferences.end());
    script.insert(script.end(), {std::string("tool ") + kTool, "click 100 700", "press client:Annots"});
    lvtest::PluginRunOutcome out = Run(script);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    const std::vector<SealBox> seals = Seals(out);
    ASSERT_EQ(seals.size(), 1u) << out.output;
    const SealBox& s = seals[0];
    // The product is cut down to a whole number before 1 is added: a face 101 wide at factor 0.5
    // gives 50.5, then 50, then 51.
    EXPECT_EQ(s.right - s.left, static_cast<long>(std::trunc(s.width * c.factor)) + 1) << out.output;
    EXPECT_EQ(s.top - s.bottom, static_cast<long>(std::trunc(s.height * c.factor)) + 1) << out.output;
}

// With its own setting the factor follows the resolution as pixels per inch over 144: 144 gives
// 1.0 and 72 gives 0.5.
INSTANTIATE_TEST_SUITE_P(
    Preferences, StampToolSizeTest,
    ::testing::Values(
        SizeCase{"HostDefaults", {}, 0.5}, SizeCase{"SystemSetting", {"pref Originals UseSysSetting 1"}, 2.0 / 3.0},
        SizeCase{
            "OwnSetting144PixelsPerInch", {"pref Originals UseSysSetting 0", "pref Originals PixelsPerInch 144"}, 1.0},
        SizeCase{
            "OwnSetting72PixelsPerInch", {"pref Originals UseSysSetting 0", "pref Originals PixelsPerInch 72"}, 0.5}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// ---- cancelling ----

struct CancelCase {
    // The steps run while a seal is waiting. An answer names the button to press and, after the
    // bar, a piece of the message it belongs to.
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> answers;
    bool asked;     // the question 5156 came
    bool sealStays; // the figure is still on the page afterwards
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class StampToolCancelTest : public StampToolTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(StampToolCancelTest, TheSealGoesOnlyWhenTheCancelIsConfirmedOrNeedsNoQuestion) {
    const CancelCase& c = GetParam();
    Configure();
    std::vector<std::string> script = Opening();
    // Every case starts from the same waiting seal with its corner at (100, 700).
    script.push_back("click 100 700");
    script.insert(script.end(), c.steps.begin(), c.steps.end());
    // These come after the steps, so the flag, the listing and the button all show the state after
    // the cancel attempt.
    script.insert(script.end(), {"press client:Placing", "press client:Annots", std::string("toolbar ") + kTool});
    lvtest::PluginRunOutcome out = Run(script, c.answers);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("The operation will be cancelled. Do you wish to cancel?"), c.asked ? 1u : 0u) << out.output;
    // The figure, the placing flag and the button must agree; a cancel that cleared only one of
    // them would fail.
    EXPECT_EQ(Seals(out).size(), c.sealStays ? 1u : 0u) << out.output;
    EXPECT_EQ(out.Count(std::string("Event: StamperClient placing ") + (c.sealStays ? "1" : "0")), 1u) << out.output;
    // A cancel leaves the tool: the Generate button is no longer shown pressed.
    EXPECT_NE(out.Line("Button: lumi:lumivane_KAVELMOR_Stamper:").find(c.sealStays ? "marked 1" : "marked 0"),
              std::string::npos)
        << out.output;
}

// Only the two keys ask first; the other ways remove the seal at once. In the popup case the
// choice is given before the right click that opens the menu, at a point 10 right of and 10 below
// the seal's corner.
INSTANTIATE_TEST_SUITE_P(
    Ways, StampToolCancelTest,
    ::testing::Values(CancelCase{"TableCancelWithoutQuestion", {"press client:Cancel"}, {}, false, false},
                      CancelCase{"EscapeConfirmed", {"key ESCAPE"}, {"YES|cancelled"}, true, false},
                      CancelCase{"EscapeDeclined", {"key ESCAPE"}, {"NO|cancelled"}, true, true},
                      CancelCase{"DeleteConfirmed", {"key DELETE"}, {"YES|cancelled"}, true, false},
                      CancelCase{"PopupCancel", {"popup lumi:CancelStamp", "rightclick 110 690"}, {}, false, false},
                      CancelCase{"AnotherToolChosen", {"tool Hand"}, {}, false, false},
                      CancelCase{"PagesAboutToChange", {"notify 56"}, {}, false, false}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// ---- affixing refused ----

struct AffixCase {
    // Unlike a cancel case, this one also chooses where the seal is placed, since that decides
    // which message comes.
    const char* name;
    const char* click;
    std::vector<std::string> steps;
    std::vector<std::string> answers;
    const char* message;
};
void PrintTo(const AffixCase& c, std::ostream* os) { *os << c.name; }

class StampToolAffixTest : public StampToolTest, public ::testing::WithParamInterface<AffixCase> {};

TEST_P(StampToolAffixTest, ARefusedOrDeclinedAffixKeepsTheSealWhereItIs) {
    const AffixCase& c = GetParam();
    Configure();
    std::vector<std::string> script = Opening();
    script.push_back(c.click);
    script.insert(script.end(), c.steps.begin(), c.steps.end());
    script.insert(script.end(), {"press client:Placing", "press client:Mode", "press client:Annots"});
    lvtest::PluginRunOutcome out = Run(script, c.answers);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    // Exactly one message is expected, so a repeated prompt fails as well as a missing one.
    EXPECT_EQ(out.Count(c.message), 1u) << out.output;
    // A refusal must change nothing: the seal is still listed, the placement is still under way
    // and the mode is still 0.
    EXPECT_EQ(Seals(out).size(), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient placing 1"), 1u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient mode 0"), 1u) << out.output;
}

constexpr char kBeyondEdge[] =
    "The stamp image extends beyond the edge of the page. Please adjust the position of the stamp image.";
constexpr char kProceed[] = "A time-stamp will be generated at this position. Do you wish to proceed?";

// A corner at x = 590 is so near the right edge that the seal runs over it, and 595 95 is a point
// 5 units inside that seal. The last case stands fully on the page, so it reaches the question and
// answers NO.
INSTANTIATE_TEST_SUITE_P(
    Ways, StampToolAffixTest,
    ::testing::Values(
        AffixCase{"EnterOffThePage", "click 590 100", {"key ENTER"}, {"OK|extends beyond"}, kBeyondEdge},
        AffixCase{"DoubleClickOffThePage", "click 590 100", {"dblclick 595 95"}, {"OK|extends beyond"}, kBeyondEdge},
        AffixCase{"PopupAffixOffThePage",
                  "click 590 100",
                  {"popup lumi:FixStamp", "rightclick 595 95"},
                  {"OK|extends beyond"},
                  kBeyondEdge},
        AffixCase{"EnterDeclined", "click 100 700", {"key ENTER"}, {"NO|will be generated"}, kProceed}),
    [](const ::testing::TestParamInfo<AffixCase>& info) { return std::string(info.param.name); });

TEST_F(StampToolTest, TheEnterQuestionIsNotAskedForASealOffThePage) {
    Configure();
    std::vector<std::string> script = Opening();
    script.insert(script.end(), {"click 590 100", "key ENTER"});
    // Only the edge message has an answer prepared, and the question must not appear at all: the
    // edge is checked before the user is asked to proceed.
    lvtest::PluginRunOutcome out = Run(script, {"OK|extends beyond"});
    ASSERT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count(kProceed), 0u) << out.output;
}

// ---- the handler's procedures ----

// The host draws the seal through its handler: framed dashed while it is the selection (as
// placed), solid once it is not (the copy opened again selects nothing).
TEST_F(StampToolTest, TheSealIsFramedDashedWhileSelectedAndSolidOtherwise) {
    Configure();
    const std::string copy = dir_.File("copy.pdf");
    std::vector<std::string> script = Opening();
    // The copy is saved while the seal is waiting, so it contains the temporary annotation for the
    // second run.
    script.insert(script.end(), {"click 100 700", "save " + copy});
    lvtest::PluginRunOutcome placed = Run(script, {}, dir_.File("placed.png"));
    ASSERT_EQ(placed.exitCode, 0) << placed.output;
    // The host may draw the frame more than once while the seal is placed, so only a lower limit
    // is set here.
    EXPECT_GE(placed.Count("Draw: dashed outline"), 1u) << placed.output;
    EXPECT_EQ(placed.Count("Draw: solid outline"), 0u) << placed.output;

    // This run chooses no tool and clicks nowhere, which leaves the seal in the copy unselected.
    lvtest::PluginRunOutcome reopened = Run({"open " + copy}, {}, dir_.File("reopened.png"));
    ASSERT_EQ(reopened.exitCode, 0) << reopened.output;
    EXPECT_EQ(reopened.Count("Draw: solid outline"), 1u) << reopened.output;
    EXPECT_EQ(reopened.Count("Draw: dashed outline"), 0u) << reopened.output;
}

// The mouse coming over the seal shows the handler's cursor; leaving it, the default one. A right
// click moves the mouse without the drag cursor a click sets (its popup is answered Cancel).
TEST_F(StampToolTest, TheCursorChangesAsTheMouseComesOverTheSealAndLeavesIt) {
    Configure();
    std::vector<std::string> script = Opening();
    // The popup choice must be given before the right click on the seal. The cursor is asked for
    // after each move, first over the seal and then at 400 300, away from it.
    script.insert(script.end(), {"click 100 700", "popup lumi:CancelStamp", "rightclick 110 690", "press client:Cursor",
                                 "rightclick 400 300", "press client:Cursor"});
    lvtest::PluginRunOutcome out = Run(script);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    const std::size_t over = out.text.find("Event: StamperClient cursor 1002");
    const std::size_t away = out.text.find("Event: StamperClient cursor 0");
    EXPECT_NE(over, std::string::npos) << out.output;
    EXPECT_NE(away, std::string::npos) << out.output;
    // Both values being present is not enough: the seal's cursor must be reported before the
    // default one, in the order of the moves.
    EXPECT_LT(over, away) << out.output;
}

// ---- moving ----

TEST_F(StampToolTest, DraggingTheSealMovesItsCornerAndKeepsItsSize) {
    Configure();
    std::vector<std::string> script = Opening();
    // The drag is set up before the click at 110 690, which takes hold of the seal inside its
    // corner. The listings before and after it give the two boxes to compare.
    script.insert(script.end(), {"click 100 700", "press client:Annots", "drag 300 500 320 480", "click 110 690",
                                 "press client:Annots"});
    lvtest::PluginRunOutcome out = Run(script);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    const std::vector<SealBox> seals = Seals(out);
    // Two boxes here are two listings of the one seal, not two seals.
    ASSERT_EQ(seals.size(), 2u) << out.output;
    EXPECT_EQ(seals[1].left, 300) << out.output;
    EXPECT_EQ(seals[1].top, 500) << out.output;
    // The new corner is the first pair of the drag, 300 500, and the width and height must stay
    // those of the first listing.
    EXPECT_EQ(seals[1].right - seals[1].left, seals[0].right - seals[0].left);
    EXPECT_EQ(seals[1].top - seals[1].bottom, seals[0].top - seals[0].bottom);
}

TEST_F(StampToolTest, ADoubleClickOnASealWhileTheToolIsInactiveDoesNothing) {
    Configure();
    // A copy saved while a seal waited holds the temporary annotation; opened again, the tool is
    // not active.
    const std::string copy = dir_.File("copy.pdf");
    std::vector<std::string> script = Opening();
    // Closing ends the placement, so after the copy is opened a seal is on the page with no tool
    // active. The double click at 595 95 falls on that seal.
    script.insert(script.end(), {"click 590 100", "save " + copy, "close", "open " + copy, "dblclick 595 95",
                                 "press client:Mode", "press client:Annots"});
    lvtest::PluginRunOutcome out = Run(script);
    ASSERT_EQ(out.exitCode, 0) << out.output;
    // The copy's seal is off the page: an affix attempt would have said so.
    EXPECT_EQ(out.Count(kBeyondEdge), 0u) << out.output;
    // No message box of any kind may appear, which also rules out the question whether to proceed.
    EXPECT_EQ(out.Count("MessageBox"), 0u) << out.output;
    EXPECT_EQ(out.Count("Event: StamperClient mode 0"), 1u) << out.output;
}

} // namespace
