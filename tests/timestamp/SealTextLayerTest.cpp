// The seal text layer's bytes: the paddings that centre the three-line seal, the one-line seal's
// geometry, the fixed-capacity buffer they are assembled in, and the slots the token writer finds
// again in what was built.
#include "KAVELMOR3161ImprintCreator.h"
#include "KELDORException.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVStringBuffer.h"
#include "TestNames.h"
#include "TimeStampSignatureFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

std::string Content(const std::uint8_t* data, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

} // namespace

// ---- LVStringBuffer ----

TEST(LVStringBuffer, ATextAppendAlwaysLeavesOneByteFreeAByteAppendMayFillIt) {
    // The buffer writes straight into this array, so the 0xEE filling reveals a write that should
    // not have happened.
    std::uint8_t memory[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    LVStringBuffer buffer(memory, 4);
    buffer.AppendString("a");
    buffer.AppendString("b");
    buffer.AppendString("c");
    try {
        // A text needs its own length plus one free byte: 3 + 1 + 1 = 5 is more than the capacity
        // of 4. The third text still fitted with 2 + 1 + 1 = 4.
        buffer.AppendString("d");
        FAIL() << "a fourth one-byte text was taken";
    } catch (const KELDORException& e) {
        EXPECT_EQ(e.GetCode(), 1000);
        EXPECT_EQ(e.GetText(), "LVStringBuffer error");
    }
    EXPECT_EQ(buffer.GetLength(), 3u);
    EXPECT_EQ(memory[3], 0xEE) << "a refused append wrote a byte";
    // A single byte needs no spare place, so 3 + 1 = 4 fills the buffer to the end.
    buffer.AppendByte('d');
    EXPECT_EQ(buffer.GetText(), "abcd");
    EXPECT_THROW(buffer.AppendByte('e'), KELDORException);
    EXPECT_THROW(buffer.AppendString(""), KELDORException) << "even an empty text needs a free byte";
    EXPECT_EQ(buffer.GetLength(), 4u);
}

TEST(LVStringBuffer, ALongTextIsRefusedWholeAndNothingIsTerminated) {
    std::uint8_t memory[8] = {};
    LVStringBuffer buffer(memory, 8);
    buffer.AppendString("1234");
    // 4 + 4 + 1 = 9 exceeds 8. The check covers the whole text before copying, so not even the
    // part that would fit is written.
    EXPECT_THROW(buffer.AppendString("5678"), KELDORException);
    EXPECT_EQ(buffer.GetText(), "1234");
    EXPECT_EQ(memory[4], 0) << "nothing of the refused text may be written";
    // A count of zero or less appends nothing and raises no error. This matters because a computed
    // padding can be negative.
    buffer.AppendBlanks(0);
    buffer.AppendBlanks(-3);
    buffer.AppendBlanks(3);
    EXPECT_EQ(buffer.GetText(), "1234   ");
}

// ---- paddings ----

struct PaddingCase {
    const char* name;
    int zoneLength;
    int textLength;
    // Blanks before the date or time line. The expected values follow (12 - text length) / 2
    // whatever the zone length, so 10 characters get 1 and 8 get 2.
    int textPadding;
    // Blanks before the zone line. The expected values follow (13 - zone length) / 2 rounded down,
    // so 3 letters get 5 and 4 letters get 4.
    int lastLinePadding;
};

void PrintTo(const PaddingCase& c, std::ostream* os) {
    *os << c.name << " (zone " << c.zoneLength << ", text " << c.textLength << ")";
}

class SealPadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(SealPadding, CentresTheLinesOnTheirCells) {
    const PaddingCase& c = GetParam();
    EXPECT_EQ(KAVELMOR3161ImprintCreator::TextPadding(c.zoneLength, c.textLength), c.textPadding);
    EXPECT_EQ(KAVELMOR3161ImprintCreator::LastLinePadding(c.zoneLength), c.lastLinePadding);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SealPadding,
    ::testing::Values(PaddingCase{"ThreeLetterZoneTenCharacterDate", 3, 10, 1, 5},
                      PaddingCase{"ThreeLetterZoneEightCharacterTime", 3, 8, 2, 5},
                      PaddingCase{"EvenZoneTenCharacterDate", 4, 10, 1, 4},
                      PaddingCase{"TwelveCharacterDateGetsNone", 2, 12, 0, 5},
                      PaddingCase{"OddZoneTwelveCharacterDateGetsNone", 1, 12, 0, 6},
                      // -1 / 2 truncates toward zero: no blanks, not a negative count rounded down.
                      PaddingCase{"ThirteenCharactersTruncateTowardZero", 2, 13, 0, 5},
                      PaddingCase{"FourteenCharactersGiveMinusOne", 0, 14, -1, 6},
                      PaddingCase{"SixCharacterZone", 6, 8, 2, 3}, PaddingCase{"ElevenCharacterZone", 11, 8, 2, 1},
                      PaddingCase{"EmptyZone", 0, 0, 6, 6}),
    [](const ::testing::TestParamInfo<PaddingCase>& info) { return std::string(info.param.name); });

// ---- the three-line content ----

TEST(SealTextLayer, KindTwoWithAThreeLetterZoneUsesTheOddHeaderAndItsBlanks) {
    // Date, time and zone get 1, 2 and 5 blanks here. The creator is kept in a variable while the
    // returned bytes are in use.
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    const std::uint8_t* data = creator.BuildTextContent(2, "####/##/##", "##:##:##", "JST", &length);
    // The "\\r" inside the parentheses is a backslash and an r, an escape within the PDF string,
    // while the "\n" line ends are real bytes. TD also sets the line spacing, so the later T*
    // moves down by the same 1.052. The whole text is compared because a changed blank or number
    // would shift the seal.
    const std::string expected =
        "q\n1 12 289.917 32.0435 re\nW* n\nq\n1 0 0 1 1 12 cm\n1 1 287.917 30.0435 re\nW n\n1 0 0 1 -1 -12 cm\n"
        "0 g\n1 i \n/RelativeColorimetric ri\nBT\n/T1_0 1 Tf\n8.1345 0 0 8.1345 3 33.4861 Tm\n"
        "( ####/##/##\\r)Tj\n0 -1.052 TD\n(  ##:##:##\\r)Tj\nT*\n(     JST )Tj\nET\nQ Q \n";
    EXPECT_EQ(Content(data, length), expected);
}

TEST(SealTextLayer, KindTwoWithAnEvenZoneUsesTheEvenHeader) {
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    const std::uint8_t* data = creator.BuildTextContent(2, "####/##/##", "##:##", "CEST", &length);
    const std::string content = Content(data, length);
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // content.
    EXPECT_EQ(content.rfind("q\n3.4 12 290 32 re\n", 0), 0u);
    EXPECT_NE(content.find("8.1345 0 0 8.1345 5.4 33.4426 Tm\n( ####/##/##\\r)Tj"), std::string::npos);
    EXPECT_NE(content.find("(    CEST )Tj"), std::string::npos) << "four blanks before a four-letter zone";
    EXPECT_NE(content.find("(   ##:##\\r)Tj"), std::string::npos) << "three blanks before a five-character time";
    // 289.917 belongs to the header for odd zone lengths, which must not be mixed into this one.
    EXPECT_EQ(content.find("289.917"), std::string::npos);
}

TEST(SealTextLayer, AnotherKindGivesAnEmptyContent) {
    KAVELMOR3161ImprintCreator creator;
    // Preset to 99 to show that the length is really written for a kind without a layout, and that
    // such a kind does not throw.
    std::size_t length = 99;
    creator.BuildTextContent(1, "####/##/##", "##:##", "JST", &length);
    EXPECT_EQ(length, 0u);
    length = 99;
    creator.BuildTextContent(4, "####/##/##", "##:##", "JST", &length);
    EXPECT_EQ(length, 0u);
}

TEST(SealTextLayer, AContentThatDoesNotFitIsRefused) {
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    // Long enough to exceed the fixed buffer in both layouts. The exception of the string buffer
    // must reach the caller, since a cut content would be a broken drawing.
    const std::string zone(1300, 'Z');
    for (int kind : {2, 3}) {
        try {
            creator.BuildTextContent(kind, "####/##/##", "##:##", zone, &length);
            FAIL() << "kind " << kind << " built " << length << " bytes";
        } catch (const KELDORException& e) {
            EXPECT_EQ(e.GetCode(), 1000);
            EXPECT_EQ(e.GetText(), "LVStringBuffer error");
        }
    }
}

// ---- the one-line content ----

struct GeometryCase {
    const char* name;
    int lineLength;
    // With t = 21 - n and e = t / 2, the entries are 59.5 + 2.5t, 121 - 5.5t, the second minus 2,
    // 8.8557 + 0.0342e, the first plus 2, and 15.0599 - 0.0114e. For n = 12, t is 9 and e is 4,
    // which gives 82, 71.5, 69.5, 8.9925, 84 and 15.0143.
    double values[6];
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name << " (n = " << c.lineLength << ")"; }

class SingleLineGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(SingleLineGeometry, FollowsTheLineLength) {
    const GeometryCase& c = GetParam();
    double values[6] = {};
    // Returns the number of entries written; the last argument is the room in the array.
    EXPECT_EQ(KAVELMOR3161ImprintCreator::ComputeSingleLineGeometry(c.lineLength, values, 6), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(values[i], c.values[i], 1e-9) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, SingleLineGeometry,
                         ::testing::Values(GeometryCase{"TwentyOne", 21, {59.5, 121.0, 119.0, 8.8557, 61.5, 15.0599}},
                                           // t = -2, e = -1
                                           GeometryCase{"TwentyThree", 23, {54.5, 132.0, 130.0, 8.8215, 56.5, 15.0713}},
                                           // t = -5, e = -5 / 2 = -2 (truncated toward zero, not -3)
                                           GeometryCase{"TwentySix", 26, {47.0, 148.5, 146.5, 8.7873, 49.0, 15.0827}},
                                           GeometryCase{"Twelve", 12, {82.0, 71.5, 69.5, 8.9925, 84.0, 15.0143}}),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) {
                             return std::string(info.param.name);
                         });

// Too little room is an LVException with code -1, not the KELDORException of a full buffer. It
// comes before the first entry is written, so values[0] is still 1.
TEST(SealTextLayer, TheGeometryNeedsRoomForSixValues) {
    double values[6] = {1, 2, 3, 4, 5, 6};
    try {
        KAVELMOR3161ImprintCreator::ComputeSingleLineGeometry(21, values, 5);
        FAIL() << "five entries were taken";
    } catch (const LVException& e) {
        EXPECT_EQ(e.GetCode(), -1);
    }
    EXPECT_EQ(values[0], 1.0);
}

TEST(SealTextLayer, KindThreeWritesTheNineNumbersWithSixDecimals) {
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    // The line is 10 + 1 + 8 + 1 + 3 = 23 characters long, counting the blanks between the parts
    // but not the one after the zone. This selects the numbers of the TwentyThree case.
    const std::uint8_t* data = creator.BuildTextContent(3, "####/##/##", "##:##:##", "JST", &length);
    // Six values make nine numbers: the left edge appears three times, once negated to undo the
    // shift, and the font size twice. Line ends are "\r" here, unlike the "\n" of the three-line
    // seal.
    const std::string expected =
        "q\r54.500000 5 132.000000 26 re\rW* n\rq\r1 0 0 1 54.500000 5 cm\r1 1 130.000000 24 re\rW n\r"
        "1 0 0 1 -54.500000 -5 cm\r0 g\r1 i \r/RelativeColorimetric ri\rBT\r/T1_0 1 Tf\r"
        "8.821500 0 0 8.821500 56.500000 15.071300 Tm\r(####/##/## ##:##:## JST )Tj\rET\rQ Q \r";
    EXPECT_EQ(Content(data, length), expected);
}

TEST(SealTextLayer, KindThreeWithTwentySixCharacters) {
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    // 11 + 1 + 11 + 1 + 2 = 26
    const std::uint8_t* data = creator.BuildTextContent(3, "###.###.###", "##:##:## ##", "+9", &length);
    // t = -5 is odd, so this also carries the truncation of e to -2 into the finished text: 8.8557
    // - 2 * 0.0342 = 8.7873.
    const std::string content = Content(data, length);
    EXPECT_EQ(content.rfind("q\r47.000000 5 148.500000 26 re\r", 0), 0u) << lvtest::QuotedForTest(content);
    EXPECT_NE(content.find("\r8.787300 0 0 8.787300 49.000000 15.082700 Tm\r"), std::string::npos);
}

TEST(SealTextLayer, ThePictureContentScalesTheImage) {
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    // A PDF image is drawn into a unit square, so width and height go into the matrix as its
    // scale. The line ends are "\n\r" in this content.
    const std::uint8_t* data = creator.BuildPictureContent(70, 26, &length);
    EXPECT_EQ(Content(data, length), "q\n\rq\n\r70 0 0 26 0 0 cm\n\r/Im0 Do\n\r\n\rQ\n\rQ\n\r");
}

// ---- the slots the token writer finds again ----

struct SlotCase {
    const char* name;
    int sealKind;
    int dateFormat;
    int timeFormat;
    const char* zone;
    // In minutes, as BuildTextLayerContent takes it. The formatter and the finder want seconds, so
    // 540 is passed to them as 32400.
    int zoneOffsetMinutes;
};

void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << c.name << " (kind " << c.sealKind << ", date " << c.dateFormat << ", time " << c.timeFormat << ")";
}

class SealTextSlots : public ::testing::TestWithParam<SlotCase> {};

// Builds a text layer and then searches it with the finder, so that a change to the layout on one
// side alone is caught. The slots are compared with freshly formatted and masked texts, not with
// fixed offsets.
TEST_P(SealTextSlots, ThePlaceholdersLieWhereTheFinderLooks) {
    const SlotCase& c = GetParam();
    // Just three of the 17 values are set: index 0 is the seal kind, 9 the date format and 12 the
    // time format.
    std::int32_t info[17] = {};
    info[0] = c.sealKind;
    info[9] = c.dateFormat;
    info[12] = c.timeFormat;
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    const std::uint8_t* data = creator.BuildTextLayerContent(c.zone, c.zoneOffsetMinutes, info, 17, &length);
    const std::string content = Content(data, length);
    ASSERT_GT(length, 0u);
    std::string date, time;
    // The clock has moved on since the content was built. Masking turns digits and letters into
    // "#", so a changed digit makes no difference, while the length and the separators still have
    // to agree.
    LVDateAndTimeFormat::FormatDate(LVTimeUtil::GetAdjustedNow(), c.zoneOffsetMinutes * 60, c.dateFormat, date);
    LVDateAndTimeFormat::FormatTime(LVTimeUtil::GetAdjustedNow(), c.zoneOffsetMinutes * 60, c.timeFormat, time);

    int dateSlot = -1, timeSlot = -1, end = -1;
    // The second argument is 1 for the three-line seal of kind 2 and 0 for the one-line seal of
    // kind 3.
    lvsig::LocateSealTextSlots(content.c_str(), c.sealKind == 2 ? 1 : 0, c.zoneOffsetMinutes * 60, c.dateFormat,
                               c.timeFormat, dateSlot, timeSlot, end);
    // Both slots start at -1, so this check has to stand before they are cast to an unsigned
    // position for substr.
    ASSERT_GE(dateSlot, 0);
    ASSERT_GE(timeSlot, 0);
    // Each slot holds the placeholder: "#" wherever the real text has a letter or digit.
    const std::string dateHere = content.substr(static_cast<std::size_t>(dateSlot), date.size());
    const std::string timeHere = content.substr(static_cast<std::size_t>(timeSlot), time.size());
    EXPECT_EQ(dateHere, LVTimeUtil::MaskText('#', date.c_str())) << lvtest::QuotedForTest(content);
    EXPECT_EQ(timeHere, LVTimeUtil::MaskText('#', time.c_str())) << lvtest::QuotedForTest(content);
    // The zone is written as it is, not masked.
    EXPECT_NE(content.find(c.zone), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SealTextSlots,
                         ::testing::Values(SlotCase{"ThreeLinesSlashDateSeconds", 2, 1, 3, "JST", 540},
                                           SlotCase{"ThreeLinesMonthNameAmPm", 2, 14, 4, "CEST", 120},
                                           SlotCase{"OneLineSlashDateSeconds", 3, 1, 3, "JST", 540},
                                           SlotCase{"OneLineDashesMinutes", 3, 9, 1, "UTC", 0}),
                         [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

TEST(SealTextLayer, TooFewImprintValuesGiveAnEmptyContent) {
    // Twelve values end at index 11, so the time format at index 12 would lie outside the array.
    // The seal kind is valid, which leaves the count as the reason for the empty content.
    std::int32_t info[12] = {2};
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 99;
    creator.BuildTextLayerContent("JST", 540, info, 12, &length);
    EXPECT_EQ(length, 0u);
}
