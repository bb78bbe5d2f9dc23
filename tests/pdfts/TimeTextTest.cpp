// PDF dates, zone texts and seal date and time texts, under several TZ and LC_ALL values.
#include "KELDORException.h"
#include "LibraryTimeText.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace keldorpdf;

// 2025-03-05 00:05:00 UTC.
constexpr std::int64_t kMarch5 = 1741133100;

struct Environment {
    const char* name;
    const char* tz;
    const char* lcAll;
};
void PrintTo(const Environment& c, std::ostream* os) { *os << c.name; }

// Runs each test once per environment. The expected texts are the same in all of them, so a result
// that picks up the process's zone or locale fails.
class TimeTexts : public testing::TestWithParam<Environment> {
protected:
    // tzset makes the C library read the new TZ. LC_ALL takes effect only when something calls
    // setlocale with an empty name.
    void SetUp() override {
        ::setenv("TZ", GetParam().tz, 1);
        ::setenv("LC_ALL", GetParam().lcAll, 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::unsetenv("LC_ALL");
        ::tzset();
    }
};

TEST_P(TimeTexts, PdfDatesOfTheExamples) {
    EXPECT_STREQ(PdfDateText(0, 32400), "D:19700101090000+09'00'");
    EXPECT_STREQ(PdfDateText(0, 0), "D:19700101000000Z");
    // Offsets here are in seconds: -19800 moves 00:05 UTC back 5 h 30 min, to 18:35 on the
    // previous day.
    EXPECT_STREQ(PdfDateText(kMarch5, -5 * 3600 - 1800), "D:20250304183500-05'30'");
}

TEST_P(TimeTexts, OffsetTexts) {
    EXPECT_EQ(OffsetTextColon(-(5 * 3600 + 1800)), "-05:30");
    EXPECT_EQ(OffsetTextColon(0), "Z");
    EXPECT_STREQ(OffsetTextPdf(3600), "+01'00'");
    // A full day is out of range in both directions.
    EXPECT_THROW(OffsetTextPdf(24 * 3600), KELDORException);
    EXPECT_THROW(OffsetTextColon(-24 * 3600), KELDORPDFException);
}

TEST_P(TimeTexts, SealTexts) {
    EXPECT_EQ(SealDateText(kMarch5, 0, 14), "Mar 05,2025");
    EXPECT_EQ(SealDateText(kMarch5, 0, 4), "05/Mar/2025");
    EXPECT_EQ(SealTimeText(kMarch5, 0, 2), "12:05 AM");
    // Minus 5 minutes plus 12 hours is exactly noon, which must read 12 PM; the line above covers
    // 12 AM for the hour after midnight.
    EXPECT_EQ(SealTimeText(kMarch5 - 5 * 60 + 12 * 3600, 0, 2), "12:00 PM");
    // Seal texts take the offset in minutes, unlike the PDF dates: 540 is nine hours.
    EXPECT_EQ(SealTimeText(kMarch5, 540, 3), "09:05:00");
    std::tm tm{};
    // tm_year counts from 1900, so 125 is 2025.
    tm.tm_year = 125;
    // Neither "%%" nor an unknown conversion such as "%q" leaves anything in the text; ordinary
    // characters like the dash stay.
    EXPECT_EQ(FormatStampTime("%Y%%", tm), "2025");
    EXPECT_EQ(FormatStampTime("%Y-%q", tm), "2025-");
}

INSTANTIATE_TEST_SUITE_P(Environments, TimeTexts,
                         testing::Values(Environment{"utc_c", "UTC", "C"},
                                         Environment{"tokyo_de", "Asia/Tokyo", "de_DE.UTF-8"},
                                         Environment{"newyork_fr", "America/New_York", "fr_FR.UTF-8"},
                                         Environment{"kolkata_ja", "Asia/Kolkata", "ja_JP.UTF-8"}),
                         [](const testing::TestParamInfo<Environment>& info) { return std::string(info.param.name); });

// With key 1 the zone is built from minutes, so -150 becomes "-02:30"; the other keys listed bring
// their own label and offset.
struct ZoneCase {
    const char* name;
    int key;
    int minutes;
    const char* label;
    int offset;
};
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.name; }

class Zones : public testing::TestWithParam<ZoneCase> {};

TEST_P(Zones, LabelsAndOffsets) {
    const ZoneCase& c = GetParam();
    const LibraryZone zone = MakeZone(c.key, c.minutes);
    EXPECT_STREQ(zone.label, c.label);
    EXPECT_EQ(zone.offsetMinutes, c.offset);
}

INSTANTIATE_TEST_SUITE_P(Table, Zones,
                         testing::Values(ZoneCase{"explicit_utc", 1, 0, "UTC", 0},
                                         ZoneCase{"explicit_minus_2_30", 1, -150, "-02:30", -150},
                                         ZoneCase{"explicit_plus_9", 1, 540, "+09:00", 540},
                                         ZoneCase{"pst", 2, 0, "PST", -480}, ZoneCase{"utc", 10, 0, "UTC", 0},
                                         ZoneCase{"mesz", 19, 0, "MESZ", 120}, ZoneCase{"kst", 23, 0, "KST", 540}),
                         [](const testing::TestParamInfo<ZoneCase>& info) { return std::string(info.param.name); });

TEST(Zones, UnknownKeysAreRefused) {
    // 24 and 0 lie just outside the lowest and highest keys in the table, 1 and 23.
    EXPECT_THROW(MakeZone(24, 0), KAVELMORFormatException);
    EXPECT_THROW(MakeZone(0, 0), KAVELMORFormatException);
}

TEST(Hex, TextAndDigits) {
    // The leading zero byte must give two digits and not end the input.
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_STREQ(HexText(bytes, 3, true), "00AB7F");
    EXPECT_STREQ(HexText(bytes, 3, false), "00ab7f");
    std::string big(200, '\x5A');
    // The size is counted up to the terminator, so 400 shows that 200 bytes are neither cut short
    // nor overrun.
    EXPECT_EQ(std::string(HexText(reinterpret_cast<const std::uint8_t*>(big.data()), big.size(), true)).size(), 400u);
}

} // namespace
