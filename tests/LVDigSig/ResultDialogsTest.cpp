// The result dialogs of legacy time stamps, shown headless: what the transcript records of the
// verification result (DlgVerified) for each result, zone and format.
#include "DlgVerifyResult.h"
#include "LVDateAndTimeFormat.h"
#include "PDFTimeStampInfo.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The transcript text of the last dialog with that caption.
std::string LastShown(const std::string& caption) {
    // The loop runs on after a match, so a later dialog with the same caption replaces an earlier
    // one. The result is empty when none matched, which the caller asserts against before it looks
    // at single lines.
    std::string text;
    for (const lvui::Entry& e : lvui::Transcript())
        if (e.kind == "Dialog" && e.caption == caption) text = e.text;
    return text;
}

// The line of a control ("label 6002: ..."); empty when the control is not shown.
std::string Line(const std::string& text, const std::string& start) {
    // Finds the first occurrence anywhere in the text and cuts before the next line end, or at the
    // end of the text for the last line.
    std::size_t at = text.find(start);
    if (at == std::string::npos) return std::string();
    std::size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Joins the picture numbers found in ascending order, as in "6014,6015,6016". The colon in the
// search text keeps a longer number with the same beginning from matching.
std::string BannersShown(const std::string& text) {
    std::string shown;
    for (int id : {6014, 6015, 6016})
        if (text.find("picture " + std::to_string(id) + ":") != std::string::npos)
            shown += (shown.empty() ? "" : ",") + std::to_string(id);
    return shown;
}

struct VerifiedCase {
    const char* name;
    int result;
    bool modified;
    int formatMajor, formatMinor;
    std::uint32_t stampTime;
    int zoneOffset;
    int zoneCode;     // the record's zone code (format 1.0: 257 UTC, 258 UTC+9)
    const char* time; // the time line's text
    const char* note; // the start of the note
    const char* banners;
};
void PrintTo(const VerifiedCase& c, std::ostream* os) { *os << c.name; }

class VerifiedDialogTest : public ::testing::TestWithParam<VerifiedCase> {
protected:
    // Transcript and script are shared by the tests of this program. Without clearing them,
    // LastShown could pick up a dialog of an earlier case.
    void SetUp() override {
        LVTimeUtil::BuildFormatTables();
        lvui::ClearTranscript();
        lvui::ClearScript();
    }
    void TearDown() override { lvui::ClearTranscript(); }
};

// 2001-09-09 01:46:40 UTC
constexpr std::uint32_t kTime = 1000000000u;

TEST_P(VerifiedDialogTest, ShowsTheResultsNoteBannerAndTime) {
    const VerifiedCase& c = GetParam();
    // Declared before the dialog, which is given its address, so the stamp is destroyed after the
    // dialog.
    PDFTimeStampInfo stamp;
    stamp.SetFormatVersion(c.formatMajor, c.formatMinor);
    stamp.SetZoneCode(c.zoneCode);
    // The label is CET in each case, yet the format 1.0 case with zone code 258 and offset 32400
    // shows JST. The label therefore counts for format 1.1 only in this table.
    stamp.SetZoneLabel("CET");
    DlgVerified dialog;
    dialog.SetStampTime(c.stampTime);
    dialog.SetZoneOffset(c.zoneOffset);
    dialog.SetStamp(&stamp);
    dialog.SetResult(c.result);
    dialog.SetModified(c.modified);
    dialog.DoModal();
    const std::string shown = LastShown("Time-Stamp Verification Result");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(Line(shown, "label 6002:"), std::string("label 6002: ") + c.time) << shown;
    // rfind with position 0 is a prefix test, so the rest of the note is free to differ. An empty
    // expected note still requires the control's line to exist.
    EXPECT_EQ(Line(shown, "label 6013:").rfind(std::string("label 6013: ") + c.note, 0), 0u) << shown;
    EXPECT_EQ(BannersShown(shown), c.banners) << shown;
}

// The offset is in seconds: 01:46:40 UTC plus 3600 gives 02:46:40, and plus 32400 gives 10:46:40.
// In format 1.0 the code 258 goes with 32400, and 3600 beside it gives an unknown time. The
// modified mark changes the note but not the banner, and result 1 leaves the three banners in
// place.
INSTANTIATE_TEST_SUITE_P(
    LegacyResults, VerifiedDialogTest,
    ::testing::Values(
        VerifiedCase{"ValidUnmodified", 3, false, 1, 1, kTime, 3600, 3600, "2001/09/09 02:46:40 CET",
                     "As the result of offline verification", "6014"},
        VerifiedCase{"ValidModified", 3, true, 1, 1, kTime, 3600, 3600, "2001/09/09 02:46:40 CET",
                     "The status of this PDF data changed", "6014"},
        VerifiedCase{"Altered", 2, false, 1, 1, kTime, 0, 0, "2001/09/09 01:46:40 CET",
                     "This PDF has been found to detect alteration", "6016"},
        VerifiedCase{"Format10AtJst", 3, false, 1, 0, kTime, 32400, 258, "2001/09/09 10:46:40 JST", "As the result",
                     "6014"},
        VerifiedCase{"Format10AtAnHourIsUnknown", 3, false, 1, 0, kTime, 3600, 258, "(Time unknown)", "As the result",
                     "6014"},
        VerifiedCase{"NoStampTime", 3, false, 1, 0, 0, 32400, 258, "(Time unknown)", "As the result", "6014"},
        VerifiedCase{"NotVerifiedKeepsTheTemplate", 1, false, 1, 1, kTime, 0, 0, "", "", "6014,6015,6016"}),
    [](const ::testing::TestParamInfo<VerifiedCase>& info) { return std::string(info.param.name); });

} // namespace
