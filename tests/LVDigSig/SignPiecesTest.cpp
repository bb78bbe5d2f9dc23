// The pieces of the signing flow that need no host: the token request's retries and what each
// result means, the ranges of a document time stamp, the places found in the saved file, the
// contents text, the dates, the seal position and the random owner password.
#include "SignFlow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- token request ----
std::vector<int> gScript;
// Script position and request count in one. It must go back to 0 whenever a test sets a new
// script, since both are globals.
std::size_t gCalls = 0;
// Plays the script one result per request. Past its end it answers 1, the success value, without
// counting, so a script needs a spare entry at its end for a surplus request to show in the count.
int Scripted(bool, const KELDORConnection&, const DigestRecord&, TimeStampTokenBuffer&) {
    return gCalls < gScript.size() ? gScript[gCalls++] : 1;
}

struct RetryCase {
    const char* name;
    std::vector<int> results;
    int answer;
    std::size_t requests;
    int failure;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }
class TokenRetryTest : public ::testing::TestWithParam<RetryCase> {};

// The first connect try counts apart from the transfer tries that follow it, so the limit depends
// on which result comes back.
TEST_P(TokenRetryTest, ThreeTriesOnConnectThenTwoOnTransfer) {
    const RetryCase& c = GetParam();
    gScript = c.results;
    gCalls = 0;
    KELDORConnection target{};
    DigestRecord digest{};
    const int result = RequestTokenWithRetries(&Scripted, true, target, digest, GetTokenBuffer());
    EXPECT_EQ(result, c.answer);
    EXPECT_EQ(gCalls, c.requests);
    EXPECT_EQ(TokenFailureCode(result), c.failure);
}
// The 1 behind three failures is never reached, which proves that no fourth request is made. After
// 1202 and then three times 1204 the count is four: the second request ends the connect phase and
// two more transfer tries follow. The failure code is 30000 plus the result, as 1202 gives 31202,
// except that success gives 0 and 1900 gives 2018.
INSTANTIATE_TEST_SUITE_P(
    Results, TokenRetryTest,
    ::testing::Values(RetryCase{"FirstTry", {1}, 1, 1, 0}, RetryCase{"ConnectTwiceThenToken", {1202, 1202, 1}, 1, 3, 0},
                      RetryCase{"ConnectThreeTimes", {1202, 1202, 1202, 1}, 1202, 3, 31202},
                      RetryCase{"TransferThreeTimes", {1204, 1204, 1204, 1}, 1204, 3, 31204},
                      RetryCase{"ConnectThenTransferThrice", {1202, 1204, 1204, 1204, 1}, 1204, 4, 31204},
                      RetryCase{"TransferThenToken", {1204, 1}, 1, 2, 0},
                      RetryCase{"ServiceRefused", {1900}, 1900, 1, 2018},
                      RetryCase{"OtherFailure", {1003}, 1003, 1, 31003}),
    [](const ::testing::TestParamInfo<RetryCase>& i) { return std::string(i.param.name); });

TEST(TokenRequestTest, OneTryMakesExactlyOneRequest) {
    gScript = {1202, 1};
    gCalls = 0;
    KELDORConnection target{};
    DigestRecord digest{};
    // The script has a success ready as its second answer, so one retry too many would change both
    // the result and the count.
    EXPECT_EQ(RequestTimeStampTokenWith(&Scripted, false, target, 1, 1202, digest, GetTokenBuffer()), 1202);
    EXPECT_EQ(gCalls, 1u);
}

TEST(TokenRequestTest, TheBufferIsResetToItsCapacity) {
    // Asking for the buffer sets its length back to 4096. The length of a received token must
    // therefore be read through a reference already held, not through a new call.
    TimeStampTokenBuffer& b = GetTokenBuffer();
    b.length = 10;
    EXPECT_EQ(GetTokenBuffer().length, 4096u);
}

// ---- byte ranges ----
TEST(ByteRangeTest, TheDocumentTimeStampExampleLeavesOutTheContentsHole) {
    LVByteRangeArray ranges;
    // The first range ends where the hole begins, and the second starts at 60000 + 8194 = 68194
    // and runs to the end of the file, 31806 bytes.
    ASSERT_TRUE(CollectDocTimeStampByteRanges(60000, 8194, 100000, 0, ranges));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].GetOffset(), 0);
    EXPECT_EQ(ranges[0].GetLength(), 60000);
    EXPECT_EQ(ranges[1].GetOffset(), 68194);
    EXPECT_EQ(ranges[1].GetLength(), 100000 - 68194);
}

TEST(ByteRangeTest, AHeaderOffsetShortensTheLastRangeAndAHoleBeyondTheFileIsRefused) {
    LVByteRangeArray ranges;
    // The offset of 10 is taken off the file length of 100010, so the last range is again 100000 -
    // 68194 = 31806 bytes. In the refused case the hole would end at 95000 + 8194 = 103194, beyond
    // the 100000 bytes, and the array stays empty.
    ASSERT_TRUE(CollectDocTimeStampByteRanges(60000, 8194, 100010, 10, ranges));
    EXPECT_EQ(ranges[1].GetLength(), 100000 - 68194);
    LVByteRangeArray none;
    EXPECT_FALSE(CollectDocTimeStampByteRanges(95000, 8194, 100000, 0, none));
    EXPECT_TRUE(none.empty());
}

TEST(DateValueTest, WithoutASpaceTheHoleStartsAtTheParenthesisWithOneAfterTheSpace) {
    const std::string tight = "> /M(D:19990101010000Z)/Filter";
    std::int64_t at = 0, length = 0;
    // 17 is the length of D:19990101010000Z. The hole is 19 long in both texts: without a space it
    // is the parenthesis, the 17 characters and the closing parenthesis, and with a space it is
    // the space, the opening parenthesis and the 17 characters.
    ASSERT_TRUE(LocateDateValueIn(tight.data(), tight.size(), false, false, 17, at, length));
    EXPECT_EQ(tight[static_cast<std::size_t>(at)], '(');
    EXPECT_EQ(tight[static_cast<std::size_t>(at + length - 1)], ')');
    const std::string spaced = "> /M (D:19990101010000Z)/Filter";
    ASSERT_TRUE(LocateDateValueIn(spaced.data(), spaced.size(), false, false, 17, at, length));
    EXPECT_EQ(spaced[static_cast<std::size_t>(at)], ' ');
    // The closing parenthesis stays in the signed bytes.
    EXPECT_EQ(spaced[static_cast<std::size_t>(at + length)], ')');
}

TEST(DateValueTest, HexadecimalPlaceholdersHaveTheirOwnLengths) {
    // The 46 digits stand for 23 bytes, the length passed below, and with the two angle brackets
    // the hole is 48 long.
    const std::string hex = "/M <" + std::string(46, '0') + ">";
    std::int64_t at = 0, length = 0;
    ASSERT_TRUE(LocateDateValueIn(hex.data(), hex.size(), true, false, 23, at, length));
    EXPECT_EQ(length, 48);
    ASSERT_TRUE(LocateDateValueIn(hex.data(), hex.size(), true, true, 23, at, length));
    EXPECT_EQ(length, 98);
    // The same text is refused when the literal form is asked for, because it has no parenthesis.
    EXPECT_FALSE(LocateDateValueIn(hex.data(), hex.size(), false, false, 23, at, length));
}

struct ImprintCase {
    const char* name;
    const char* text;
    bool found;
};
class ImprintInfoTest : public ::testing::TestWithParam<ImprintCase> {};
TEST_P(ImprintInfoTest, AMissingKeyOrBracketIsNotFoundAndNothingIsGuessed) {
    const ImprintCase& c = GetParam();
    // The positions are looked at only when the array was found; after a failure -1 would index
    // outside the text.
    std::int64_t start = -1, length = -1;
    EXPECT_EQ(LocateImprintInfoArray(c.text, std::strlen(c.text), start, length), c.found);
    if (c.found) {
        EXPECT_EQ(c.text[start], '[');
        // The length takes in both brackets, so [1 0 0 0] counts 9 characters.
        EXPECT_EQ(c.text[start + length - 1], ']');
    }
}
// The NoKey text holds a beginning of the key, /Imprint, which must not pass for the whole key.
INSTANTIATE_TEST_SUITE_P(Texts, ImprintInfoTest,
                         ::testing::Values(ImprintCase{"Present", "/ImprintInfo [1 0 0 0]/X", true},
                                           ImprintCase{"NoKey", "/Imprint [1 0]", false},
                                           ImprintCase{"NoOpen", "/ImprintInfo 1 0 0]", false},
                                           ImprintCase{"NoClose", "/ImprintInfo [1 0 0", false}),
                         [](const ::testing::TestParamInfo<ImprintCase>& i) { return std::string(i.param.name); });

// ---- contents ----
TEST(ContentsTest, AThreeThousandByteTokenGivesSixThousandDigitsThenZeros) {
    // Each byte becomes two upper-case digits, so 3000 bytes fill 6000 places and the remaining
    // 2192 of the 8192 are filled with zeros.
    std::vector<std::uint8_t> token(3000, 0xAB);
    std::string text;
    ASSERT_TRUE(BuildDocTimeStampContents(token.data(), token.size(), 8192, text));
    ASSERT_EQ(text.size(), 8192u);
    for (std::size_t i = 0; i < 6000; i += 2)
        ASSERT_EQ(text.compare(i, 2, "AB"), 0) << i;
    EXPECT_EQ(text.substr(6000), std::string(2192, '0'));
}

TEST(ContentsTest, ATokenLargerThanTheHoleIsRefused) {
    // 4097 bytes need 8194 digits, two more than fit. The largest token for a hole of 8192 is 4096
    // bytes.
    std::vector<std::uint8_t> token(4097, 1);
    std::string text;
    EXPECT_FALSE(BuildDocTimeStampContents(token.data(), token.size(), 8192, text));
}

// The method is ignored for a plain document. For method 7 the flag decides between 8256 and 8192,
// and an unknown method answers 0, which is no usable width.
struct WidthCase {
    const char* name;
    bool encrypted;
    int method;
    int flag;
    std::size_t width;
};
class ContentsWidthTest : public ::testing::TestWithParam<WidthCase> {};
TEST_P(ContentsWidthTest, TheCryptMethodChoosesTheWidth) {
    const WidthCase& c = GetParam();
    EXPECT_EQ(DocTimeStampContentsWidth(c.encrypted, c.method, c.flag), c.width);
}
INSTANTIATE_TEST_SUITE_P(Methods, ContentsWidthTest,
                         ::testing::Values(WidthCase{"Plain", false, -1, 0, 8192}, WidthCase{"Rc4", true, 2, 0, 8192},
                                           WidthCase{"AesFlag0", true, 6, 0, 8256},
                                           WidthCase{"Aes256Flag0", true, 7, 0, 8256},
                                           WidthCase{"Aes256Flag1", true, 7, 1, 8192},
                                           WidthCase{"UnknownMethod", true, 5, 0, 0}),
                         [](const ::testing::TestParamInfo<WidthCase>& i) { return std::string(i.param.name); });

// ---- dates and positions ----
TEST(DateTest, FormatDateRecordWritesTheZone) {
    // The last value is the zone in half hours: 18 gives +09'00' and -10 gives -05'00'. Zero is
    // written as Z, not as a signed offset.
    DateRecord r{2024, 12, 27, 12, 28, 23, 0, 5, 18};
    EXPECT_EQ(FormatDateRecord(r, 0), "D:20241227122823+09'00'");
    r.offsetHalfHours = -10;
    EXPECT_EQ(FormatDateRecord(r, 0), "D:20241227122823-05'00'");
    r.offsetHalfHours = 0;
    EXPECT_EQ(FormatDateRecord(r, 0), "D:20241227122823Z");
    EXPECT_EQ(FormatDateRecord(r, 1), "2024.12.27 12:28:23 Z");
}

TEST(SealPositionTest, ARotationOfNinetyDegreesSwapsAndShifts) {
    host::FixedRect crop{0, 792 << 16, 612 << 16, 0};
    std::int32_t x = 0, y = 0;
    // The inputs are 16.16 fixed-point numbers and the results are whole points. The two
    // coordinates change places, and 300 comes out 70 lower, as 230, while 100 stays as it is.
    ComputeSealPagePosition(100 << 16, 300 << 16, 90, crop, 1, x, y);
    EXPECT_EQ(x, 230);
    EXPECT_EQ(y, 100);
}

// ---- owner password ----
TEST(OwnerPasswordTest, ThirtyTwoRandomBytesNeverHoldAZero) {
    std::uint8_t a[32], b[32];
    // A fill that let zeros through would pass a single round of 32 bytes most of the time, at 1
    // chance in 256 per byte. Over 200 rounds, 6400 bytes, about 25 zeros would be expected.
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(FillRandomNonZero(a, sizeof a));
        for (std::uint8_t v : a)
            ASSERT_NE(v, 0);
    }
    ASSERT_TRUE(FillRandomNonZero(b, sizeof b));
    // Compares with the bytes of the last round, so a generator that repeats itself is caught,
    // while equal random fills are practically impossible.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

} // namespace
