// The Stamper's preference sheet in this process: the scripted user works the three pages over a
// settings object whose file lives in a temporary settings folder; the seal preview is painted
// into its window's bitmap and read back pixel by pixel.
#include "Preferences.h"
#include "SealPreview.h"
#include "StamperEnv.h"
#include "TranscriptReader.h"
#include "UiBroker.h"
#include "Win32Gdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, not an error, so a check for a setting in a
// missing file fails at its own EXPECT.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shared ground for the tests that need a settings object. Script, transcript, seal renderer and
// the XDG_CONFIG_HOME variable all belong to the process, so SetUp and TearDown put each of them
// back. A test changes m_env first, then calls RunSheet, then compares the settings object, the
// file and the transcript.
class PreferencesTest : public ::testing::Test, protected lvtest::TranscriptReader {
protected:
    // The order matters: the folder variable and the settings file must be in place before the
    // settings object is built, or it would work with the real user's folder.
    void SetUp() override {
        // Process id and test name together keep runs side by side out of each other's folders.
        m_dir = fs::temp_directory_path() / ("lvprefs" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(Folder());
        // Kept so that TearDown can restore it.
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) m_savedXdg = x;
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        // No other setting is given, so values such as a log size of 1000 or a visible seal, which
        // tests expect after a refusal or Cancel, are the defaults.
        std::ofstream(Ini()) << "[Init]\nFirstInit=0\n";
        lvui::ClearScript();
        lvui::ClearTranscript();
        m_env = std::make_unique<StamperEnvWindows>();
    }
    void TearDown() override {
        // Undoes the recording renderer that some tests install; left in place, it would feed
        // empty images to later tests. The settings object goes next, while its folder and the
        // variable still exist.
        SetSealFaceRenderer(nullptr);
        m_env.reset();
        lvui::ClearScript();
        lvui::ClearTranscript();
        // Empty stands for "was not set", so the variable is removed rather than set to an empty
        // string.
        if (m_savedXdg.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", m_savedXdg.c_str(), 1);
        fs::remove_all(m_dir);
    }
    // Has to match the path the settings object builds below XDG_CONFIG_HOME; otherwise the tests
    // would read a file that the sheet doesn't write.
    fs::path Folder() const { return m_dir / "VESKO lumivane" / "Stellquist" / "Acrobat24"; }
    fs::path Ini() const { return Folder() / "lumivane_KAVELMOR.ini"; }
    // ASSERT_TRUE needs a function that returns void, so this loop stands apart from RunSheet,
    // which returns a value. A rejected action ends only this function, and RunSheet still goes on
    // to open the sheet.
    static void ScriptAll(const std::vector<std::string>& actions) {
        for (const std::string& a : actions)
            ASSERT_TRUE(lvui::ScriptAction(a)) << a;
    }
    // The whole script is queued before the modal call, which then consumes it. The last action
    // has to close the sheet: CLICK 1 is OK and gives IDOK, CLICK 2 is Cancel and gives IDCANCEL.
    // Actions left over mean the sheet closed sooner than the test assumed.
    INT_PTR RunSheet(const std::vector<std::string>& actions) {
        ScriptAll(actions);
        const INT_PTR result = RunPreferenceSheet(*m_env, nullptr);
        EXPECT_EQ(LVUIPendingAnswers(), 0u) << "the script was not used up";
        return result;
    }
    // The texts come in the order the boxes were shown, so comparing the whole vector also proves
    // that no further box appeared.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const lvui::Entry& e : Entries("MessageBox"))
            out.push_back(e.text);
        return out;
    }
    // The transcript can hold several states of the sheet from one run; the last shows it after
    // the latest change. With none recorded the result is empty, so a search in it fails instead
    // of reading past an empty list.
    std::string LastDialog() const {
        auto shown = Entries("Dialog");
        return shown.empty() ? std::string() : shown.back().text;
    }

    fs::path m_dir;
    // Empty when the variable was unset before the test.
    std::string m_savedXdg;
    std::unique_ptr<StamperEnvWindows> m_env;
};

// Shown when the text doesn't begin with a number at all; a number outside the limits gets the
// second message.
constexpr char kPositive[] = "Please enter a positive integer.";
constexpr char kRange[] = "Please enter an integer between 100 and 99999.";

// ---- the log size ----

struct LogSizeCase {
    const char* name;
    const char* text;
    const char* message; // null: accepted
    // Read only when message is null; the refused rows carry 0 as a filler.
    UINT stored;
};
void PrintTo(const LogSizeCase& c, std::ostream* os) { *os << c.name; }

class LogSizeTest : public PreferencesTest, public ::testing::WithParamInterface<LogSizeCase> {};

// A refused value keeps the sheet open (OK does nothing) and reaches neither the settings nor
// their file; an accepted one is stored and saved.
TEST_P(LogSizeTest, TheLeadingNumberMustLieBetween100And99999) {
    const LogSizeCase& c = GetParam();
    const std::string before = ReadText(Ini());
    const std::string typed = std::string("TEXT 1010 ") + c.text;
    if (c.message != nullptr) {
        // Cancel is scripted after OK because the refused OK leaves the sheet open. Had OK closed
        // it, the result would be IDOK and "CLICK 2" would be left in the script, so both checks
        // would fail.
        EXPECT_EQ(RunSheet({typed, "CLICK 1", "CLICK 2"}), IDCANCEL);
        // Exactly one message: Cancel closes the sheet without checking the bad text again.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(m_env->GetNumMaxLog(), 1000u);
        EXPECT_EQ(ReadText(Ini()), before);
    } else {
        EXPECT_EQ(RunSheet({typed, "CLICK 1"}), IDOK);
        EXPECT_TRUE(BoxTexts().empty());
        EXPECT_EQ(m_env->GetNumMaxLog(), c.stored);
        EXPECT_NE(ReadText(Ini()).find("NumMaxLog=" + std::to_string(c.stored)), std::string::npos) << ReadText(Ini());
    }
}

// Only the leading digits count: "12abc" reads as 12 and fails the range, not the number check,
// while "300 records" is stored as 300. The 23-digit text is too big for a 64-bit integer and must
// still end as out of range, not wrap round to some accepted value.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogSizeTest,
    ::testing::Values(LogSizeCase{"TooSmall", "99", kRange, 0}, LogSizeCase{"Letters", "abc", kPositive, 0},
                      LogSizeCase{"LoneSign", "-", kPositive, 0}, LogSizeCase{"DigitsThenLetters", "12abc", kRange, 0},
                      LogSizeCase{"TooLarge", "100000", kRange, 0},
                      LogSizeCase{"Overflowing", "99999999999999999999999", kRange, 0},
                      LogSizeCase{"InRange", "250", nullptr, 250},
                      LogSizeCase{"InRangeWithTail", "300 records", nullptr, 300}),
    [](const ::testing::TestParamInfo<LogSizeCase>& info) { return std::string(info.param.name); });

// Leaving the page with a bad value is refused as well: the user stays on the first page.
TEST_F(PreferencesTest, APageWithABadLogSizeCannotBeLeft) {
    EXPECT_EQ(RunSheet({"TEXT 1010 abc", "TAB 1", "CLICK 2"}), IDCANCEL);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kPositive});
    // The brackets mark the page in front, so "TAB 1" did not switch pages.
    EXPECT_TRUE(Has(LastDialog(), "tabs 12320: [Operation Settings]")) << LastDialog();
}

// ---- the operation page ----

TEST_F(PreferencesTest, UncheckingReadOnlyDisablesTheAcrobat4Compatibility) {
    // The box has to start ticked, or unchecking it would change nothing.
    m_env->SetReadOnly(true);
    EXPECT_EQ(RunSheet({"UNCHECK 1019", "CLICK 2"}), IDCANCEL);
    auto shown = Entries("Dialog");
    // The first entry is the sheet as it opened and the last is the sheet after the click. With
    // fewer than two the comparison would look at one state twice, or at nothing.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_FALSE(Has(shown.front().text, "Acrobat 4.0 (M) (disabled)")) << shown.front().text;
    EXPECT_TRUE(Has(shown.back().text, "check 1019: [ ] Save as a read-only file (R)")) << shown.back().text;
    EXPECT_TRUE(Has(shown.back().text, "Acrobat 4.0 (M) (disabled)")) << shown.back().text;
}

TEST_F(PreferencesTest, OkStoresTheOperationSettingsAndTheSaveChoice) {
    // 1019 is ticked before 1059 because the Acrobat 4.0 box is disabled while the read-only box
    // is clear, which is how it starts here.
    EXPECT_EQ(RunSheet({"CHECK 1019", "CHECK 1059", "UNCHECK 1013", "CHECK 1014", "CLICK 1021", "CLICK 1"}), IDOK);
    EXPECT_TRUE(m_env->GetReadOnly());
    EXPECT_TRUE(m_env->GetAction().GetAcro4Compati());
    EXPECT_FALSE(m_env->GetAction().GetShowTips());
    EXPECT_TRUE(m_env->GetAction().GetShowVerifiedDlg());
    EXPECT_TRUE(m_env->GetSaveOverWrite());
    const std::string ini = ReadText(Ini());
    for (const char* line : {"ReadOnly=1", "Acro4Compati=1", "ShowTips=0", "ShowVerifiedDlg=1", "SaveOverWrite=1"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

// ---- Cancel ----

TEST_F(PreferencesTest, CancelLeavesTheSettingsAndTheirFileAsTheyWere) {
    // Start values that differ from what the script picks on the third page (short name on, zone
    // 8), so a change that slipped through would show.
    m_env->GetTimeFormat().SetSetTimeZoneByShortName(false);
    m_env->GetTimeFormat().SetZoneId(1);
    const std::string before = ReadText(Ini());
    // Each of the three pages holds an unsaved change when Cancel comes, so this covers pages that
    // have been left as well as the one in front.
    EXPECT_EQ(RunSheet({"TEXT 1010 500", "CHECK 1019", "TAB 1", "CLICK 1009", "TAB 2", "CLICK 1072", "SELECT 1065 6",
                        "CLICK 2"}),
              IDCANCEL);
    EXPECT_EQ(ReadText(Ini()), before);
    EXPECT_EQ(m_env->GetNumMaxLog(), 1000u);
    EXPECT_FALSE(m_env->GetReadOnly());
    EXPECT_TRUE(m_env->GetSealFace().GetVisible());
    EXPECT_FALSE(m_env->GetTimeFormat().GetSetTimeZoneByShortName());
    EXPECT_EQ(m_env->GetTimeFormat().GetZoneId(), 1);
}

// ---- the seal face page ----

struct TransparencyCase {
    const char* name;
    bool transparentAtStart;
    std::vector<std::string> actions;
    // How many transparency warnings the actions must raise.
    std::size_t warnings;
};
void PrintTo(const TransparencyCase& c, std::ostream* os) { *os << c.name; }

class TransparencyWarningTest : public PreferencesTest, public ::testing::WithParamInterface<TransparencyCase> {};

TEST_P(TransparencyWarningTest, TheWarningFollowsOnlyTheUsersSwitchingOn) {
    const TransparencyCase& c = GetParam();
    m_env->GetSealFace().SetTransparent(c.transparentAtStart);
    std::vector<std::string> actions{"TAB 1"};
    actions.insert(actions.end(), c.actions.begin(), c.actions.end());
    actions.push_back("CLICK 1");
    EXPECT_EQ(RunSheet(actions), IDOK);
    // Other message boxes are passed over, so the count covers this warning alone.
    std::size_t warnings = 0;
    for (const std::string& text : BoxTexts())
        if (Has(text, "the stamp image may not print")) ++warnings;
    EXPECT_EQ(warnings, c.warnings);
}

// Filling the box from the settings when the page opens is not a switching on, nor is hiding and
// showing the seal while it is transparent. On, off, on gives two warnings, one for each tick, so
// the warning is not limited to once per sheet.
INSTANTIATE_TEST_SUITE_P(
    Toggles, TransparencyWarningTest,
    ::testing::Values(TransparencyCase{"OpenedTransparent", true, {}, 0},
                      TransparencyCase{"SwitchedOn", false, {"CHECK 1008"}, 1},
                      TransparencyCase{"SwitchedOnOffOn", false, {"CHECK 1008", "UNCHECK 1008", "CHECK 1008"}, 2},
                      TransparencyCase{"SwitchedOff", true, {"UNCHECK 1008"}, 0},
                      TransparencyCase{"VisibleToggledWhileTransparent", true, {"UNCHECK 1009", "CHECK 1009"}, 0}),
    [](const ::testing::TestParamInfo<TransparencyCase>& info) { return std::string(info.param.name); });

// What the preview was last rendered from.
SealFaceOptions g_lastOptions;
int g_renders = 0;
// Stands in for the real drawing: it notes the options it was asked to draw and reports success
// with an empty image. The tests read the note after the sheet has closed, so values are taken
// over here instead of keeping a reference to the options. Nothing clears the note between tests;
// a test must bring the seal page up before reading it.
bool RecordingRenderer(const SealFaceOptions& options, ImageInfo& out) {
    g_lastOptions.visible = options.visible;
    g_lastOptions.faceType = options.faceType;
    g_lastOptions.transparent = options.transparent;
    g_lastOptions.semiTransparent = options.semiTransparent;
    g_lastOptions.timeFormat.CopyFrom(options.timeFormat);
    ++g_renders;
    out.Clear();
    return true;
}

TEST_F(PreferencesTest, AnInvisibleSealDisablesTheFaceControlsAndIsPreviewedInvisible) {
    SetSealFaceRenderer(&RecordingRenderer);
    // Set so the end of the test can show that disabling the box doesn't clear its value: the seal
    // is stored invisible but still transparent.
    m_env->GetSealFace().SetTransparent(true);
    EXPECT_EQ(RunSheet({"TAB 1", "UNCHECK 1009", "CLICK 1"}), IDOK);
    const std::string page = LastDialog();
    for (const char* control : {"combo 1007", "check 1008", "check 1060"}) {
        const std::size_t at = page.find(control);
        ASSERT_NE(at, std::string::npos) << control << "\n" << page;
        // Cut down to the control's own line, since "(disabled)" on another control's line would
        // otherwise satisfy the check. On a last line without a newline, substr stops at the end
        // of the text.
        const std::string line = page.substr(at, page.find('\n', at) - at);
        EXPECT_TRUE(Has(line, "(disabled)")) << line;
    }
    EXPECT_FALSE(g_lastOptions.visible);
    EXPECT_FALSE(m_env->GetSealFace().GetVisible());
    EXPECT_TRUE(m_env->GetSealFace().GetTransparent());
}

TEST_F(PreferencesTest, TheFaceTypeComboStandsForTheOtherNumber) {
    SetSealFaceRenderer(&RecordingRenderer);
    // Entry 0 of the combo must give face type 1. Starting from 0, a page that stored the entry's
    // index would leave 0 and fail.
    m_env->GetSealFace().SetFaceType(0);
    EXPECT_EQ(RunSheet({"TAB 1", "SELECT 1007 0", "CLICK 1"}), IDOK);
    EXPECT_EQ(g_lastOptions.faceType, 1u);
    EXPECT_EQ(m_env->GetSealFace().GetFaceType(), 1u);
    EXPECT_NE(ReadText(Ini()).find("FaceType=1"), std::string::npos);
}

// The preview shows the date format chosen on the third page before OK.
TEST_F(PreferencesTest, ThePreviewFollowsTheFormatPagesWorkingCopy) {
    SetSealFaceRenderer(&RecordingRenderer);
    // The seal page is opened after the choice so that it renders with the new format. Entry 4 is
    // format number 5, as the numbers start at 1; Cancel then leaves the settings at format 1.
    EXPECT_EQ(RunSheet({"TAB 2", "SELECT 1027 4", "TAB 1", "CLICK 2"}), IDCANCEL);
    EXPECT_EQ(g_lastOptions.timeFormat.GetDateFormatNo(), 5);
    EXPECT_EQ(m_env->GetTimeFormat().GetDateFormatNo(), 1);
}

// ---- the date/time format page ----

TEST_F(PreferencesTest, AnAbbreviatedZoneIsStoredById) {
    // Entry 6 of the zone list has the ID 8, so storing the list position instead of the ID would
    // be caught.
    EXPECT_EQ(RunSheet({"TAB 2", "CLICK 1072", "SELECT 1065 6", "CLICK 1"}), IDOK);
    EXPECT_EQ(m_env->GetTimeFormat().GetZoneId(), 8);
    EXPECT_TRUE(m_env->GetTimeFormat().GetSetTimeZoneByShortName());
    const std::string ini = ReadText(Ini());
    EXPECT_NE(ini.find("ZoneID=8"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SetTimeZoneByShortName=1"), std::string::npos) << ini;
}

struct SpinCase {
    const char* name;
    // In seconds, negative for zones behind UTC.
    int offset;
    bool hours; // the hours spin, else the minutes spin
    int delta;  // -1 up, +1 down
    int expected;
};
void PrintTo(const SpinCase& c, std::ostream* os) { *os << c.name; }

// Needs no sheet or settings: the step functions are static and turn an offset and a direction
// into the new offset.
class OffsetSpinTest : public ::testing::TestWithParam<SpinCase> {};

TEST_P(OffsetSpinTest, StepsStayWithinMinus12And14Hours) {
    const SpinCase& c = GetParam();
    const int got =
        c.hours ? EnvTimeFormatPage::StepHours(c.offset, c.delta) : EnvTimeFormatPage::StepMinutes(c.offset, c.delta);
    EXPECT_EQ(got, c.expected);
}

// Seconds in an hour and in a minute; for example, 9 * H + 59 * M is 35940.
constexpr int H = 3600, M = 60;
// An hour step moves the signed hours and keeps the size of the minutes, which take the sign of
// the result: +0:30 down becomes -1:30, not -0:30. Past a limit it stops there, so +13:30 up gives
// +14:00, not +14:30. A minute step doesn't carry into the hours, so +9:59 up stays. It changes
// the size of the minutes, so up on -3:00 gives -3:01, further from zero.
INSTANTIATE_TEST_SUITE_P(
    Steps, OffsetSpinTest,
    ::testing::Values(SpinCase{"HoursUpAtPlus14", 14 * H, true, -1, 14 * H},
                      SpinCase{"HoursDownAtMinus12", -12 * H, true, 1, -12 * H},
                      SpinCase{"HoursUpFromPlus13h30", 13 * H + 30 * M, true, -1, 14 * H},
                      SpinCase{"HoursUpKeepsTheMinutesOfANegativeOffset", -(5 * H + 30 * M), true, -1,
                               -(4 * H + 30 * M)},
                      SpinCase{"HoursDownThroughZeroTurnsTheMinutes", 30 * M, true, 1, -(1 * H + 30 * M)},
                      SpinCase{"MinutesUpAt59WithZeroHours", 59 * M, false, -1, 59 * M},
                      SpinCase{"MinutesDownAtMinus59WithZeroHours", -59 * M, false, 1, -59 * M},
                      SpinCase{"MinutesUpStopsAt59WithinAnHour", 9 * H + 59 * M, false, -1, 9 * H + 59 * M},
                      SpinCase{"MinutesUpOnANegativeOffset", -(3 * H), false, -1, -(3 * H + 1 * M)},
                      SpinCase{"MinutesUpAtPlus14", 14 * H, false, -1, 14 * H}),
    [](const ::testing::TestParamInfo<SpinCase>& info) { return std::string(info.param.name); });

struct OffsetTextCase {
    const char* name;
    int offset;
    const char* hours;
    const char* minutes;
};
void PrintTo(const OffsetTextCase& c, std::ostream* os) { *os << c.name; }

class OffsetTextTest : public ::testing::TestWithParam<OffsetTextCase> {};

TEST_P(OffsetTextTest, HoursCarryTheSignUnlessZero) {
    const OffsetTextCase& c = GetParam();
    CString hours, minutes;
    EnvTimeFormatPage::OffsetTexts(c.offset, hours, minutes);
    // The cast reaches the characters of the CString, which EXPECT_STREQ then compares as text.
    EXPECT_STREQ(static_cast<const char*>(hours), c.hours);
    EXPECT_STREQ(static_cast<const char*>(minutes), c.minutes);
}

// Positive hours are padded to two digits, negative ones are not: "+09" but "-5". The minutes are
// bare while the hours carry the sign, so -5:30 is "-5" and "30". With zero hours the sign moves
// to the minutes, or +0:45 and -0:45 would look alike.
INSTANTIATE_TEST_SUITE_P(Offsets, OffsetTextTest,
                         ::testing::Values(OffsetTextCase{"Plus9", 9 * H, "+09", "00"},
                                           OffsetTextCase{"Minus5h30", -(5 * H + 30 * M), "-5", "30"},
                                           OffsetTextCase{"Plus45Minutes", 45 * M, "00", "+45"},
                                           OffsetTextCase{"Minus30Minutes", -30 * M, "00", "-30"},
                                           OffsetTextCase{"Zero", 0, "00", "00"}),
                         [](const ::testing::TestParamInfo<OffsetTextCase>& info) {
                             return std::string(info.param.name);
                         });

// The scripted user presses the hours spin at +14:00: the texts and the stored offset stay.
TEST_F(PreferencesTest, TheHoursSpinOnThePageStopsAtPlus14) {
    m_env->GetTimeFormat().SetSetTimeZoneByShortName(false);
    m_env->GetTimeFormat().SetManualOffset(14 * H);
    // 1068 is the hours spin and 1071 the minutes spin. Either step up would pass +14:00, so
    // neither may change anything.
    EXPECT_EQ(RunSheet({"TAB 2", "SPIN 1068 -1", "SPIN 1071 -1", "CLICK 1"}), IDOK);
    EXPECT_EQ(m_env->GetTimeFormat().GetManualOffset(), 14 * H);
    EXPECT_TRUE(Has(LastDialog(), "edit 1077: +14")) << LastDialog();
    // 14 * 3600 seconds.
    EXPECT_NE(ReadText(Ini()).find("TimeZoneManualOffset=50400"), std::string::npos);
}

TEST_F(PreferencesTest, SpinningDownFromZeroStoresANegativeOffset) {
    m_env->GetTimeFormat().SetSetTimeZoneByShortName(false);
    // Up on the minutes of a negative offset adds a minute to its size.
    EXPECT_EQ(RunSheet({"TAB 2", "SPIN 1068 1", "SPIN 1071 -1", "CLICK 1"}), IDOK);
    // Hours down takes 0 to -1:00, then minutes up makes it -1:01, which is -3660 seconds.
    EXPECT_EQ(m_env->GetTimeFormat().GetManualOffset(), -(1 * H + 1 * M));
    EXPECT_TRUE(Has(LastDialog(), "edit 1077: -1")) << LastDialog();
    EXPECT_TRUE(Has(LastDialog(), "edit 1078: 01")) << LastDialog();
}

// ---- the preview control ----

struct PlacementCase {
    const char* name;
    // The paint test doesn't read the control size; its window is fixed at 200 by 100, so each row
    // must use that size.
    int controlWidth, controlHeight, imageWidth, imageHeight;
    // The expected place of the image inside the control.
    int x, y, width, height;
    bool scaled;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

// An image that fits keeps its size: 100 by 60 sits at (200 - 100) / 2 = 50 and (100 - 60) / 2 =
// 20. A larger one shrinks to nine tenths of the tighter ratio: 400 by 100 has ratios 0.5 and 1,
// so the factor is 0.45, giving 180 by 45 at x 10 and y 27, the half pixel dropped. An image of
// exactly the control's size counts as fitting and is not scaled.
const PlacementCase kPlacements[] = {
    {"FitsCentred", 200, 100, 100, 60, 50, 20, 100, 60, false},
    {"TooWideScaledBy0_45", 200, 100, 400, 100, 10, 27, 180, 45, true},
    {"TooTallScaled", 200, 100, 100, 200, 77, 5, 45, 90, true},
    {"ExactlyTheControl", 200, 100, 200, 100, 0, 0, 200, 100, false},
};

class PreviewPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PreviewPlacementTest, ImagesFitCentredAndLargeOnesShrink) {
    const PlacementCase& c = GetParam();
    const PreviewPlacement p = PlacePreview(c.controlWidth, c.controlHeight, c.imageWidth, c.imageHeight);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.scaled, c.scaled);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PreviewPlacementTest, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                             return std::string(info.param.name);
                         });

// A solid 24-bit image (colour 0x00BBGGRR as Windows keeps it) in global memory.
void SolidImage(int width, int height, COLORREF colour, ImageInfo& out) {
    // Bitmap rows are padded to a multiple of four bytes: a width of 100 gives 300 bytes, while
    // 101 would need 303 and get 304.
    const unsigned stride = static_cast<unsigned>((width * 24 + 31) / 32 * 4);
    const unsigned size = stride * static_cast<unsigned>(height);
    // The block isn't freed in this function: Attach hands it to the ImageInfo, and AssignImage
    // later passes it on to the control.
    auto* bits = static_cast<std::uint8_t*>(ImageInfo::AllocateGlobalMemory(size));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bits + y * stride + x * 3;
            // Bitmap bytes run blue, green, red, while a COLORREF holds red in its lowest byte, so
            // kRed is written as 0, 0, 255.
            p[0] = static_cast<std::uint8_t>(colour >> 16);
            p[1] = static_cast<std::uint8_t>(colour >> 8);
            p[2] = static_cast<std::uint8_t>(colour);
        }
    // The fields left at zero mean an uncompressed bitmap without a palette.
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    // A positive height means the rows are stored bottom up, which makes no difference to a single
    // colour.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = size;
    out.Attach(bits, false, h, size);
}

constexpr COLORREF kRed = 0x000000FF;
constexpr COLORREF kWhite = 0x00FFFFFF;

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_preview.CreateEx(0, nullptr, "", WS_VISIBLE, 0, 0, 200, 100, nullptr, 0));
        // A border would make the client area smaller than the window and shift the expected
        // pixels. A failed ASSERT here keeps the test body from running.
        RECT client{};
        m_preview.GetClientRect(&client);
        ASSERT_EQ(client.right - client.left, 200);
        ASSERT_EQ(client.bottom - client.top, 100);
    }
    void TearDown() override { m_preview.DestroyWindow(); }
    // Repaints the window, then reads one pixel of the bitmap it was painted into, so each call
    // sees the image assigned last.
    COLORREF Pixel(int x, int y) {
        // RDW_UPDATENOW has the painting done before the call returns; a mere invalidation would
        // leave the old picture in the bitmap.
        m_preview.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        HBITMAP surface = AfxWindowSurface(m_preview.m_hWnd);
        // Not a colour: the top byte is set, so it equals neither kRed nor kWhite and the
        // comparison fails.
        if (surface == nullptr) return 0xFFFFFFFF;
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, surface);
        const COLORREF c = GetPixel(dc, x, y) & 0x00FFFFFF;
        // Only the device context made here is deleted; the bitmap is the window's surface and is
        // left alone.
        DeleteDC(dc);
        return c;
    }
    FigurePreviewWnd m_preview;
};

// Runs the placement table through a real window, so a control that painted somewhere other than
// PlacePreview says would fail.
class PreviewPaintTest : public PreviewWindow, public ::testing::WithParamInterface<PlacementCase> {};

// The drawn image covers exactly the placed rectangle; white all around it.
TEST_P(PreviewPaintTest, TheImageIsDrawnOnWhiteWhereItIsPlaced) {
    const PlacementCase& c = GetParam();
    ImageInfo image;
    SolidImage(c.imageWidth, c.imageHeight, kRed, image);
    m_preview.AssignImage(&image);
    EXPECT_TRUE(image.IsEmpty()) << "the control took the memory over";
    // The last column and row that are still covered, hence the - 1: for the image at x 50 with
    // width 100, right is 149.
    const int right = c.x + c.width - 1, bottom = c.y + c.height - 1;
    EXPECT_EQ(Pixel(c.x, c.y), kRed);
    EXPECT_EQ(Pixel(right, bottom), kRed);
    // A neighbour is checked only where the control has one. The image that fills the control has
    // its corners at 0, 0 and 199, 99, so all four checks are skipped for it.
    if (c.x > 0) {
        EXPECT_EQ(Pixel(c.x - 1, c.y), kWhite);
    }
    if (c.y > 0) {
        EXPECT_EQ(Pixel(c.x, c.y - 1), kWhite);
    }
    if (right < 199) {
        EXPECT_EQ(Pixel(right + 1, bottom), kWhite);
    }
    if (bottom < 99) {
        EXPECT_EQ(Pixel(right, bottom + 1), kWhite);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PreviewPaintTest, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PreviewWindow, AssigningNothingLeavesTheControlWhite) {
    ImageInfo image;
    SolidImage(100, 60, kRed, image);
    m_preview.AssignImage(&image);
    // The image covers x 50 to 149 and y 20 to 79, so this point lies inside it. If it weren't red
    // first, finding it white later would prove nothing.
    ASSERT_EQ(Pixel(100, 50), kRed);
    // Null drops the image held so far, and the control goes back to a plain white surface.
    m_preview.AssignImage(nullptr);
    EXPECT_TRUE(m_preview.GetImage().IsEmpty());
    EXPECT_EQ(Pixel(100, 50), kWhite);
    EXPECT_EQ(Pixel(0, 0), kWhite);
}

} // namespace
