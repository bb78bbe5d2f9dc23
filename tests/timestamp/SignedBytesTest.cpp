// The signed-bytes checks both verifiers stand on: a wrong answer here lets an edited file read as
// valid in the library and in the plug-ins alike.
#include "SignedBytes.h"

#include "keldor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using lvsig::SignedSpan;

// One row of the table: ranges as offset and length, in order of offset, and the positions where a
// gap may begin. Those positions may come in any order.
struct TilingCase {
    // The lambda at the end of the table makes this part of the test's name, so it must be unique
    // and hold letters and digits only.
    const char* name;
    std::vector<SignedSpan> sorted;
    std::vector<std::uint64_t> holes;
    bool tiles;
};

class RangesTileWithHoles : public testing::TestWithParam<TilingCase> {};

// A true answer needs a first range at 0, a gap after every range but the last, and each gap
// starting at a listed hole that no other gap has used. The call gets no file length, so the
// answer says nothing about what follows the last range.
TEST_P(RangesTileWithHoles, AcceptsOnlyTheExpectedHoles) {
    const TilingCase& c = GetParam();
    EXPECT_EQ(lvsig::RangesTileWithHoles(c.sorted, c.holes), c.tiles);
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// With three holes the ranges end at 10, 30 and 50, which matches the list 50, 10, 30. In the last
// row 20 + kMax wraps to 19, which is below 40 and is listed as a hole, so a check that adds
// without looking for overflow would accept it.
INSTANTIATE_TEST_SUITE_P(
    Table, RangesTileWithHoles,
    testing::Values(TilingCase{"OneHoleForContents", {{0, 100}, {180, 20}}, {100}, true},
                    TilingCase{"ThreeHolesInAnyOrder", {{0, 10}, {20, 10}, {40, 10}, {60, 5}}, {50, 10, 30}, true},
                    TilingCase{"FirstRangeNotAtTheStart", {{1, 99}, {180, 20}}, {100}, false},
                    TilingCase{"GapWhereNoHoleIsExpected", {{0, 90}, {180, 20}}, {100}, false},
                    TilingCase{"RangesThatTouchLeaveNoHole", {{0, 100}, {100, 20}}, {100}, false},
                    TilingCase{"RangesThatOverlap", {{0, 100}, {50, 80}}, {100}, false},
                    TilingCase{"OneHoleUsedTwice", {{0, 10}, {20, 10}, {40, 10}}, {10, 10}, false},
                    TilingCase{"AnExtraRangeBeyondTheHoles", {{0, 10}, {20, 10}, {40, 10}}, {10}, false},
                    TilingCase{"AHoleLeftOver", {{0, 10}, {20, 10}}, {10, 30}, false},
                    TilingCase{"NoRangesAtAll", {}, {}, false},
                    TilingCase{"AnEndThatWrapsAround", {{0, 10}, {20, kMax}, {40, 1}}, {10, 19}, false}),
    [](const testing::TestParamInfo<TilingCase>& info) { return std::string(info.param.name); });

struct LiteralCase {
    const char* name;
    const char* text;
    bool literal;
};

class IsOneLiteralString : public testing::TestWithParam<LiteralCase> {};

// The string must close at the bracket that matches its first one, and only blanks may follow.
TEST_P(IsOneLiteralString, TakesOneStringAndBlanksOnly) {
    const LiteralCase& c = GetParam();
    EXPECT_EQ(lvsig::IsOneLiteralString(c.text), c.literal);
}

// Brackets nest, so "(a(b)" is still one level deep at its end and counts as open. An escaped
// bracket changes no level: "(a\)b)" ends at its last character.
INSTANTIATE_TEST_SUITE_P(Table, IsOneLiteralString,
                         testing::Values(LiteralCase{"APlainDate", "(D:20240102030405+09'00')", true},
                                         LiteralCase{"PaddedWithBlanks", "(D:20240102030405Z)   ", true},
                                         LiteralCase{"NestedBrackets", "(a(b)c)", true},
                                         LiteralCase{"AnEscapedClosingBracket", "(a\\)b)", true},
                                         LiteralCase{"ASecondStringAfterIt", "(a)(b)", false},
                                         LiteralCase{"AnOperatorAfterIt", "(a) Tj", false},
                                         LiteralCase{"NeverClosed", "(a(b)", false},
                                         LiteralCase{"AHexString", "<41>", false}, LiteralCase{"Empty", "", false}),
                         [](const testing::TestParamInfo<LiteralCase>& info) { return std::string(info.param.name); });

// The hole is the text with both brackets, while the bytes are the raw values its digits must
// spell.
struct HoleCase {
    const char* name;
    std::string bytes;
    std::string hole;
    bool holds;
};

// 300 bytes of every value and their digits in lower case, with the digit at `changed` (counted
// from the first digit) made upper case or another digit, and a few zeros.
std::string ManyBytes() {
    std::string bytes;
    // 300 bytes are more than the 256 possible values, and steps of 7 reach every one of them, so
    // each digit pair is met at least once.
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    return bytes;
}
std::string ManyDigits(std::size_t changed = std::string::npos, bool anotherDigit = false) {
    static const char kDigits[] = "0123456789abcdef";
    std::string digits;
    // Unsigned, because a negative char would shift to a negative index into the digit table.
    for (unsigned char b : ManyBytes()) {
        digits.push_back(kDigits[b >> 4]);
        digits.push_back(kDigits[b & 15]);
    }
    // The default position is larger than any size, so without an argument nothing is changed.
    if (changed < digits.size()) {
        char& c = digits[changed];
        if (anotherDigit)
            c = c == '0' ? '1' : '0';
        else if (c >= 'a')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return "<" + digits + "0000>";
}

// "<12", 9,000 zeros and ">", with a "1" for the zero at `changed` when it is inside the zeros.
std::string LongHole(std::size_t changed = 0) {
    // The hole has 9004 characters: the zeros are at 3 to 9002 and the bracket is at 9003. The
    // default of 0 therefore changes nothing.
    std::string hole = "<12" + std::string(9000, '0') + ">";
    if (changed >= 3 && changed < hole.size() - 1) hole[changed] = '1';
    return hole;
}

class ContentsHole : public testing::TestWithParam<HoleCase> {};

// What a verifier does: the capacity first, then the hole's bytes.
TEST_P(ContentsHole, HoldsExactlyTheBytes) {
    const HoleCase& c = GetParam();
    // The order matters: the contents are compared only after the hole is known to have room for
    // two digits per byte and both brackets. "<12A>" has 5 characters where two bytes need 6, so
    // it already fails here.
    const bool holds = lvsig::ContentsHoleFits(c.bytes.size(), c.hole.size()) &&
                       lvsig::ContentsHoleMatches(c.bytes, c.hole.size(), 0, c.hole);
    EXPECT_EQ(holds, c.holds);
}

// Digits may be in either case, but the filling must be zeros without blanks. For the long rows,
// digit 500 is the "d" of byte 250, 0xD6, and turns into "D", which still matches; digit 501 is
// its "6" and turns into "0", which does not.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentsHole,
    testing::Values(HoleCase{"DigitsAndZeros", "\x12\xAB", "<12AB0000>", true},
                    HoleCase{"LowerCaseDigits", "\x12\xAB", "<12ab00>", true},
                    HoleCase{"JustRoomForTheDigits", "\x12\xAB", "<12AB>", true},
                    HoleCase{"TheLastDigitGivesWayToTheBracket", "\x12\xAB", "<12A>", false},
                    HoleCase{"ADigitChanged", "\x12\xAB", "<12AC00>", false},
                    HoleCase{"NotZerosAfterTheDigits", "\x12\xAB", "<12AB01>", false},
                    HoleCase{"NoClosingBracket", "\x12\xAB", "<12AB000", false},
                    HoleCase{"AnotherOpening", "\x12\xAB", "(12AB00>", false},
                    HoleCase{"ASpaceForAZero", "\x12\xAB", "<12AB 0>", false},
                    HoleCase{"ALongRunOfZeros", "\x12", LongHole(), true},
                    HoleCase{"ADigitFarIntoTheZeros", "\x12", LongHole(5000), false},
                    HoleCase{"ADigitJustBeforeTheBracket", "\x12", LongHole(9002), false},
                    HoleCase{"ADigitRightAfterTheBytes", "\x12", LongHole(3), false},
                    HoleCase{"MixedCaseDigits", "\x12\xAB", "<12aB00>", true},
                    HoleCase{"ManyLowerCaseDigits", ManyBytes(), ManyDigits(), true},
                    HoleCase{"OneUpperCaseDigitPastTheFirstBlock", ManyBytes(), ManyDigits(500), true},
                    HoleCase{"ADigitChangedPastTheFirstBlock", ManyBytes(), ManyDigits(501, true), false}),
    [](const testing::TestParamInfo<HoleCase>& info) { return std::string(info.param.name); });

// Each piece comes with its position in the hole and is judged alone, so a hole matches only if
// all its pieces do. The cut at 4 falls between the two digits of FE, and the three zeros show
// that the filling may be an odd number of digits.
TEST(ContentsHole, ARunReadInPiecesMatchesAsAWhole) {
    const std::string bytes = "\x01\xFE";
    const std::string hole = "<01FE000>";
    EXPECT_TRUE(lvsig::ContentsHoleMatches(bytes, hole.size(), 0, hole.substr(0, 4)));
    EXPECT_TRUE(lvsig::ContentsHoleMatches(bytes, hole.size(), 4, hole.substr(4)));
    EXPECT_FALSE(lvsig::ContentsHoleMatches(bytes, hole.size(), 4, "0000>"));
    // Pieces that start and end inside a long run of zeros.
    const std::string longHole = LongHole();
    // The pieces start at 0, 4096 and 8192, and the last holds only 812 characters, so the middle
    // one has neither bracket.
    for (std::size_t at = 0; at < longHole.size(); at += 4096)
        EXPECT_TRUE(
            lvsig::ContentsHoleMatches("\x12", longHole.size(), at, std::string_view(longHole).substr(at, 4096)));
    // The changed digit at 6000 lies 1904 characters into the middle piece, and that piece alone
    // must reveal it.
    EXPECT_FALSE(lvsig::ContentsHoleMatches("\x12", longHole.size(), 4096, LongHole(6000).substr(4096, 4096)));
}

// The length is the size of the digest in bytes, and the id is the KELDOR constant for the same
// algorithm.
TEST(DigestAlgorithmOf, KnowsTheFiveDigestsByOid) {
    struct Case {
        const char* oid;
        int id;
        int length;
    };
    const Case cases[] = {{"1.2.840.113549.2.5", KELDOR_HASH_MD5, 16},
                          {"1.3.14.3.2.26", KELDOR_HASH_SHA1, 20},
                          {"2.16.840.1.101.3.4.2.1", KELDOR_HASH_SHA256, 32},
                          {"2.16.840.1.101.3.4.2.2", KELDOR_HASH_SHA384, 48},
                          {"2.16.840.1.101.3.4.2.3", KELDOR_HASH_SHA512, 64}};
    for (const Case& c : cases) {
        const lvsig::DigestAlgorithm* a = lvsig::DigestAlgorithmOf(c.oid);
        ASSERT_NE(a, nullptr) << c.oid;
        EXPECT_EQ(a->id, c.id) << c.oid;
        EXPECT_EQ(a->length, c.length) << c.oid;
    }
}

// The identifier must match as a whole. One entry extends the SHA-1 identifier and another is cut
// short by a digit, so comparing only the beginning, in either direction, would accept one of
// them. A refusal is a null pointer, to be tested before use.
TEST(DigestAlgorithmOf, RefusesAnUnknownOrLongerOid) {
    for (const char* oid : {"", "2.16.840.1.101.3.4.2.4", "1.3.14.3.2.26.1", "1.3.14.3.2.2"})
        EXPECT_EQ(lvsig::DigestAlgorithmOf(oid), nullptr) << oid;
}

} // namespace
