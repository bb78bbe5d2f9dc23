/*
 * Checks how a zone id and a minutes value become an id, an abbreviation, an offset and a full
 * name. A table of expected rows drives one parameterised test over the ids 2 to 23, while plain
 * tests cover id 1, whose offset comes from the caller, then refused input and the constructors
 * that take a selection or a ready-made abbreviation. Refusals are read through a helper that
 * turns the exception into its code. The tests share nothing but constant data, so they can run in
 * any order.
 */
#include "LVException.h"
#include "LVTimeZoneInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>

namespace {

// Returns 0 when construction succeeds, so a comparison with 102 fails both when nothing is thrown
// and when the code differs. Another exception type is not caught here and fails the test by
// itself.
int CodeOf(int id, int minutes) {
    try {
        LVTimeZoneInfo zone(id, minutes);
        return 0;
    } catch (const LVException& e) {
        return e.GetCode();
    }
}

// What each built-in zone reads as, by its abbreviation.
struct ZoneCase {
    const char* abbreviation;
    int id;
    int minutes;
    const char* fullName;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.abbreviation; }

// A new built-in zone needs a row here as well as new literal counts and ids in the table test
// below. The offset does not identify a row: PDT and MST are both -420.
const ZoneCase kZoneCases[] = {
    {"PST", 2, -480, "Pacific Standard Time"},
    {"PDT", 3, -420, "Pacific Daylight Time"},
    {"MST", 4, -420, "Mountain Standard Time"},
    {"MDT", 5, -360, "Mountain Daylight Time"},
    {"CST", 6, -360, "Central Standard Time"},
    {"CDT", 7, -300, "Central Daylight Time"},
    {"EST", 8, -300, "Eastern Standard Time"},
    {"EDT", 9, -240, "Eastern Daylight Time"},
    {"UTC", 10, 0, "Coordinated Universal Time"},
    {"GMT", 11, 0, "Greenwich Mean Time"},
    {"WET", 12, 0, "Western European Time"},
    {"BST", 13, 60, "British Summer Time"},
    {"IST", 14, 60, "Irish Summer Time"},
    {"WEST", 15, 60, "Western European Summer Time"},
    {"CET", 16, 60, "Central European Time"},
    {"MEZ", 17, 60, "Mitteleuropaische Zeit"},
    {"CEST", 18, 120, "Central European Summer Time"},
    {"MESZ", 19, 120, "Mitteleuropaische Sommerzeit"},
    {"EET", 20, 120, "Eastern European Time"},
    {"EEST", 21, 180, "Eastern European Summer Time"},
    {"JST", 22, 540, "Japan Standard Time"},
    {"KST", 23, 540, "Korea Standard Time"},
};

} // namespace

class BuiltInZone : public testing::TestWithParam<ZoneCase> {};

TEST_P(BuiltInZone, IgnoresTheMinutesArgument) {
    const ZoneCase& z = GetParam();
    // With id 1, -1440 and INT_MIN are refused, so accepting them here shows that the range check
    // is not applied to built-in ids.
    for (int minutes : {0, 100, -1440, INT_MIN}) {
        SCOPED_TRACE(minutes);
        LVTimeZoneInfo zone(z.id, minutes);
        EXPECT_EQ(zone.id, z.id);
        EXPECT_STREQ(zone.abbreviation, z.abbreviation);
        EXPECT_EQ(zone.offsetMinutes, z.minutes);
        EXPECT_STREQ(zone.fullName, z.fullName);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BuiltInZone, testing::ValuesIn(kZoneCases),
                         [](const testing::TestParamInfo<ZoneCase>& info) {
                             return std::string(info.param.abbreviation);
                         });

TEST(LVTimeZoneInfo, BuiltInTableHoldsIdsTwoToTwentyThree) {
    std::size_t count = 0;
    const LVBuiltInTimeZone* rows = LVTimeZoneInfo::BuiltInZones(&count);
    // Ids 2 to 23 make 22 rows. This has to be an ASSERT, since rows[21] is read below and a
    // shorter table would be overrun.
    ASSERT_EQ(count, 22u);
    ASSERT_EQ(count, std::size(kZoneCases));
    EXPECT_EQ(rows[0].id, 2);
    EXPECT_EQ(rows[21].id, 23);
    EXPECT_EQ(LVTimeZoneInfo::FindBuiltInZone(1), nullptr);
    EXPECT_EQ(LVTimeZoneInfo::FindBuiltInZone(24), nullptr);
}

// The sign is split off before the hours and minutes are formed: -210 is 3 * 60 + 30 with a minus,
// hence "-03:30". Zero reads "UTC" instead of "+00:00", yet the id stays 1 and does not become 10.
TEST(LVTimeZoneInfo, ExplicitOffsets) {
    struct Case {
        int minutes;
        const char* abbreviation;
    } cases[] = {
        {0, "UTC"},        {540, "+09:00"},  {330, "+05:30"}, {-210, "-03:30"},
        {-1439, "-23:59"}, {1439, "+23:59"}, {1, "+00:01"},   {-60, "-01:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        LVTimeZoneInfo zone(1, c.minutes);
        EXPECT_EQ(zone.id, 1);
        EXPECT_EQ(zone.offsetMinutes, c.minutes);
        EXPECT_STREQ(zone.abbreviation, c.abbreviation);
        EXPECT_STREQ(zone.fullName, "");
    }
}

// An explicit offset must stay under one day in both directions, so 1439 is the last accepted
// value. INT_MIN has no positive counterpart in an int, which makes it the edge case for code that
// negates before comparing.
TEST(LVTimeZoneInfo, RefusedIdsAndOffsetsRaise102) {
    EXPECT_EQ(CodeOf(1, 1440), 102);
    EXPECT_EQ(CodeOf(1, -1440), 102);
    EXPECT_EQ(CodeOf(1, INT_MIN), 102);
    EXPECT_EQ(CodeOf(1, INT_MAX), 102);
    EXPECT_EQ(CodeOf(0, 0), 102);
    EXPECT_EQ(CodeOf(24, 0), 102);
    EXPECT_EQ(CodeOf(-1, 0), 102);
    TimeZoneSelection bad{1, 2000};
    // The braces matter: with parentheses the statement would declare a variable named bad instead
    // of constructing a zone from it.
    EXPECT_THROW(LVTimeZoneInfo{bad}, LVException);
}

TEST(LVTimeZoneInfo, SelectionLeavesFullNameEmpty) {
    // The 7 is ignored because 22 is a built-in id; the offset comes from the table.
    LVTimeZoneInfo jst(TimeZoneSelection{22, 7});
    EXPECT_STREQ(jst.abbreviation, "JST");
    EXPECT_EQ(jst.offsetMinutes, 540);
    EXPECT_STREQ(jst.fullName, "");
    EXPECT_TRUE(jst == LVTimeZoneInfo(22, 0)); // the full name is not compared

    LVTimeZoneInfo custom(TimeZoneSelection{1, -150});
    EXPECT_STREQ(custom.abbreviation, "-02:30");
    TimeZoneSelection back = custom.ToSelection();
    EXPECT_EQ(back.key, 1);
    EXPECT_EQ(back.offsetMinutes, -150);
}

// The copy ends at whichever comes first: the given length, ten characters or the terminator. A
// negative length or a null text gives an empty abbreviation.
TEST(LVTimeZoneInfo, AbbreviationConstructorKeepsAtMostTenCharacters) {
    LVTimeZoneInfo twelve(5, "ABCDEFGHIJKL", 12, 77);
    EXPECT_EQ(twelve.id, 5);
    EXPECT_EQ(twelve.offsetMinutes, 77); // unchecked against the table
    EXPECT_STREQ(twelve.abbreviation, "ABCDEFGHIJ");
    EXPECT_STREQ(twelve.fullName, "");

    LVTimeZoneInfo shorter(1, "ABCDEF", 3, 0);
    EXPECT_STREQ(shorter.abbreviation, "ABC");
    // A short text with a generous length stops at its terminator.
    LVTimeZoneInfo terminated(1, "AB", 10, 0);
    EXPECT_STREQ(terminated.abbreviation, "AB");
    LVTimeZoneInfo negative(1, "AB", -5, 0);
    EXPECT_STREQ(negative.abbreviation, "");
    LVTimeZoneInfo none(1, nullptr, 4, 0);
    EXPECT_STREQ(none.abbreviation, "");
}

TEST(LVTimeZoneInfo, EqualityComparesIdOffsetAndAbbreviation) {
    EXPECT_FALSE(LVTimeZoneInfo(1, 60) == LVTimeZoneInfo(13, 0)); // same offset, other id
    EXPECT_FALSE(LVTimeZoneInfo(3, 0) == LVTimeZoneInfo(4, 0));   // same offset, other zone
    EXPECT_TRUE(LVTimeZoneInfo(1, 540) == LVTimeZoneInfo(1, "+09:00", 6, 540));
    // Five characters are taken, so the abbreviation is the one field that differs from the
    // generated "+09:00".
    EXPECT_FALSE(LVTimeZoneInfo(1, 540) == LVTimeZoneInfo(1, "+09:0", 5, 540));
    EXPECT_TRUE(LVTimeZoneInfo(1, 540) != LVTimeZoneInfo(1, 541));
}

TEST(TimeZoneSelection, IsAPlainTwoIntRecord) {
    // Checked at compile time, so an added or widened field stops the build.
    static_assert(sizeof(TimeZoneSelection) == 8);
    TimeZoneSelection s{};
    EXPECT_EQ(s.key, 0);
    EXPECT_EQ(s.offsetMinutes, 0);
}
