// The time-stamping log's line and time text.
#include "CExStringArray.h"
#include "StampLog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the text of the stamping log by formatting a line, splitting it again with CExStringArray
// and comparing the four values, and by formatting fixed times against known dates. The paths hold
// quotes and commas, the characters that could break the line apart.
struct LineCase {
    const char* name;
    const char* path;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class StampLogLineTest : public ::testing::TestWithParam<LineCase> {};

// Whatever the path holds, the line splits back into its four values with the path whole.
TEST_P(StampLogLineTest, TheLineReadsBackAsFourValuesWithThePathWhole) {
    const LineCase& c = GetParam();
    const CString line = FormatStampLogLine("2026/12/18 09:00:00 JST", c.path);
    CExStringArray fields;
    fields.SplitCsvLine(line);
    // The size is asserted first because the checks below index up to fields[3].
    ASSERT_EQ(fields.GetSize(), 4) << line.GetString();
    EXPECT_STREQ(fields[0].GetString(), "0");
    EXPECT_STREQ(fields[1].GetString(), "0");
    EXPECT_STREQ(fields[2].GetString(), "2026/12/18 09:00:00 JST");
    EXPECT_STREQ(fields[3].GetString(), c.path);
}

// In the last case the path ends in quote, comma, quote, which looks like a separator between two
// values unless the quotes inside a value are doubled.
INSTANTIATE_TEST_SUITE_P(Paths, StampLogLineTest,
                         ::testing::Values(LineCase{"Plain", "/home/a/report.pdf"},
                                           LineCase{"WithQuote", "/home/a/the \"final\" report.pdf"},
                                           LineCase{"WithComma", "/home/a/one, two.pdf"},
                                           LineCase{"QuoteAndCommaAtTheEnd", "/home/a/x\",\""}),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(StampLogLine, ValuesAreQuotedAndSeparatedByCommasOnly) {
    // Each quote inside the path is written twice, so "b" becomes ""b"" within the outer pair.
    EXPECT_STREQ(FormatStampLogLine("T", "/a \"b\".pdf").GetString(), "\"0\",\"0\",\"T\",\"/a \"\"b\"\".pdf\"");
}

TEST(StampTimeText, TheOffsetIsAddedAndTheZoneTextFollows) {
    // Second 0 plus 32400 seconds is nine in the morning of the same day.
    EXPECT_STREQ(FormatStampTimeText(0, 9 * 3600, "JST").GetString(), "1970/01/01 09:00:00 JST");
    // 1798243200 is midnight UTC on 26 December 2026, so taking five hours off must also carry the
    // date back to the 25th.
    EXPECT_STREQ(FormatStampTimeText(1798243200, -5 * 3600, "EST").GetString(), "2026/12/25 19:00:00 EST");
}

} // namespace
