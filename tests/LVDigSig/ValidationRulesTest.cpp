// The rules of the validation that need no document: the host's validity state of a stored
// result, the picture a result puts on the seal, the digest algorithm a token names, and the
// checks of positions read from a file (signed ranges, the /M hole, the seal's text slots).
#include "AcrobatDocumentInfo.h"
#include "DocumentRegistry.h"
#include "LVException.h"
#include "MessageRootingWnd.h"
#include "LVResultCodes.h"
#include "ResultMarks.h"
#include "TempDir.h"
#include "TestNames.h"
#include "TokenVerifier.h"
#include "Validation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Each case is named after its own `name` field.
constexpr auto ByName = [](const auto& info) { return lvtest::TestNamePart(info.param.name); };

// The last two values are the revocation and the chain check, as the revoked and untrusted rows
// below show. With 2513 and 2515 there, a valid status reaches host state 4; most cases start from
// this result and change one value.
constexpr VerifyResult kConfirmed{lv::kStatusValid, 1, 2513, 2515};

// Takes the checks by value, so replacing the status never touches the shared constant. With one
// argument the checks stay confirmed, and the status alone decides what the case expects.
VerifyResult With(int status, VerifyResult checks = kConfirmed) {
    checks.status = status;
    return checks;
}

// ---- validity state and seal picture of one stored result ----

struct ResultCase {
    std::string name;
    VerifyResult result;
    // What the host is told: 4 for a confirmed result, 3 where a check stayed open, 2 for a bad
    // one, and 1 where the result gives no judgement, as for one not verified yet.
    int state;
    ResultPicture picture;
};
// GoogleTest finds this overload by argument type and prints the case's name on failure; without
// it the struct would be dumped as raw bytes.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class StoredResultTest : public ::testing::TestWithParam<ResultCase> {};

// State and picture are checked separately because neither follows from the other: a confirmed
// result gives 4 both with the Valid and with the Edited picture, and state 1 goes with Restore or
// Unchanged.
TEST_P(StoredResultTest, GivesTheHostStateAndTheSealPicture) {
    const ResultCase& c = GetParam();
    EXPECT_EQ(ValidStateOf(c.result), c.state);
    EXPECT_EQ(ChooseResultPicture(c.result), c.picture);
}

// A good status is not enough; the two checks can lower it. Revocation 2514 in place of 2513 turns
// 4 into 3, and a revoked certificate turns it into 2. With revocation 2506 the chain value
// decides: 2516 gives 3, 2515 gives 2. The altered and expired rows show the opposite: confirmed
// checks do not lift a bad status.
INSTANTIATE_TEST_SUITE_P(
    Results, StoredResultTest,
    ::testing::Values(
        ResultCase{"NotVerified", VerifyResult{}, 1, ResultPicture::Restore},
        ResultCase{"ValidAndConfirmed", kConfirmed, 4, ResultPicture::Valid},
        ResultCase{"ExtendedAndConfirmed", With(lv::kStatusValidExtended), 4, ResultPicture::Valid},
        ResultCase{"ValidWithoutRevocationList", VerifyResult{lv::kStatusValid, 1, 2514, 2515}, 3,
                   ResultPicture::Edited},
        ResultCase{"ValidButRevoked", VerifyResult{lv::kStatusValid, 1, lv::kStatusRevoked, 2515}, 2,
                   ResultPicture::Invalid},
        ResultCase{"ValidButUntrustedChain", VerifyResult{lv::kStatusValid, 1, 2513, lv::kStatusNotTrusted}, 2,
                   ResultPicture::Invalid},
        ResultCase{"UndeterminedWithoutRoot", VerifyResult{lv::kStatusValid, 1, 2506, 2516}, 3, ResultPicture::Edited},
        ResultCase{"UndeterminedWithRoot", VerifyResult{lv::kStatusValid, 1, 2506, 2515}, 2, ResultPicture::Invalid},
        ResultCase{"EditedAndConfirmed", With(lv::kStatusDocumentEdited), 4, ResultPicture::Edited},
        // Changed in memory only reads as edited everywhere.
        ResultCase{"ChangedInMemoryAndConfirmed", With(kStatusModifiedInMemory), 4, ResultPicture::Edited},
        ResultCase{"ChangedInMemoryAndRevoked", With(kStatusModifiedInMemory, {0, 1, lv::kStatusRevoked, 2515}), 2,
                   ResultPicture::Invalid},
        ResultCase{"Altered", With(lv::kStatusTokenAltered), 2, ResultPicture::Invalid},
        ResultCase{"ExtensionUnconfirmed", With(lv::kStatusExtensionUnconfirmed), 3, ResultPicture::Edited},
        ResultCase{"CertificateExpired", With(lv::kStatusCertExpired), 1, ResultPicture::Unchanged}),
    ByName);

TEST(ResultImageNameTest, SealKindThreeHasItsOwnPicturesAndEveryOtherKindTheSecondSet) {
    EXPECT_EQ(ResultImageName(3, ResultPicture::Valid), "TYPE3_RESULT_VALID_PDF");
    EXPECT_EQ(ResultImageName(3, ResultPicture::Edited), "TYPE3_RESULT_EDIT_PDF");
    EXPECT_EQ(ResultImageName(2, ResultPicture::Invalid), "TYPE2_RESULT_INVALID_PDF");
    // A seal of a kind this plug-in does not know is stored as altered and drawn invalid.
    EXPECT_EQ(ResultImageName(4, ChooseResultPicture(With(lv::kStatusTokenAltered))), "TYPE2_RESULT_INVALID_PDF");
    // Restore has no image of its own, so callers must be ready for an empty name.
    EXPECT_EQ(ResultImageName(2, ResultPicture::Restore), "");
}

// The older results use another numbering than the host's states: 2 stays 2, but 3 becomes 4.
// Passing the number through unchanged would show a valid document as state 3.
TEST(LegacyStateTest, OnlyInvalidAndValidDocumentResultsAreJudged) {
    EXPECT_EQ(LegacyValidStateOf(2), 2);
    EXPECT_EQ(LegacyValidStateOf(3), 4);
    // The value is streamed into the message because every round fails on the same line and could
    // not be told apart otherwise.
    for (int other : {1, 4, 5, 6, 7})
        EXPECT_EQ(LegacyValidStateOf(other), 1) << other;
}

// Stricter than the host state: revocation 2514 and an unconfirmed extension both give the middle
// state 3 above, yet neither counts as a good extension. A change in memory only does not spoil
// one.
TEST(ExtensionResultTest, AnExtensionHoldsOnlyWithAConfirmedCertificate) {
    EXPECT_TRUE(IsGoodExtensionResult(kConfirmed));
    EXPECT_TRUE(IsGoodExtensionResult(With(kStatusModifiedInMemory)));
    EXPECT_FALSE(IsGoodExtensionResult(VerifyResult{lv::kStatusValid, 1, 2514, 2515}));
    EXPECT_FALSE(IsGoodExtensionResult(With(lv::kStatusTokenAltered)));
    EXPECT_FALSE(IsGoodExtensionResult(With(lv::kStatusExtensionUnconfirmed)));
}

// ---- the digest a token names ----

struct OidCase {
    std::string name;
    std::string oid;
    int id;
};
void PrintTo(const OidCase& c, std::ostream* os) { *os << c.name; }

class DigestOidTest : public ::testing::TestWithParam<OidCase> {};

TEST_P(DigestOidTest, NamesTheCoreLibrarysAlgorithm) {
    EXPECT_EQ(DigestIdOfOid(GetParam().oid.c_str()), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Oids, DigestOidTest,
                         ::testing::Values(OidCase{"Sha1", "1.3.14.3.2.26", KELDOR_HASH_SHA1},
                                           OidCase{"Md5", "1.2.840.113549.2.5", KELDOR_HASH_MD5},
                                           OidCase{"Sha256", "2.16.840.1.101.3.4.2.1", KELDOR_HASH_SHA256},
                                           OidCase{"Sha384", "2.16.840.1.101.3.4.2.2", KELDOR_HASH_SHA384},
                                           OidCase{"Sha512", "2.16.840.1.101.3.4.2.3", KELDOR_HASH_SHA512}),
                         ByName);

// The second identifier is the SHA-1 one with a further arc, so a comparison of the beginning
// alone would wrongly accept it. The empty one must be refused by the same exception.
TEST(DigestOidTest, AnyOtherAlgorithmIsRefusedWith5003) {
    for (const char* oid : {"2.16.840.1.101.3.4.2.4", "1.3.14.3.2.26.1", ""}) {
        try {
            DigestIdOfOid(oid);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // identifiers are still tried.
            ADD_FAILURE() << "accepted " << oid;
        } catch (const LVException& e) {
            EXPECT_EQ(e.GetCode(), kErrUnsupportedDigest) << oid;
        }
    }
}

// ---- signed ranges: every byte up to the last range signed but the stamp's own holes ----

struct RangeCase {
    std::string name;
    // Offset and length of each range, signed so that a case can hold the negative numbers a
    // damaged file may carry.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    // The offset at which each hole must start, which is the end of the range before it: {0, 100}
    // followed by {150, 50} leaves a hole at 100. The size of a hole is not stated.
    std::vector<std::uint64_t> holes;
    bool accepted;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class SignedRangesTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SignedRangesTest, LeaveOnlyTheExpectedHoles) {
    LVByteRangeArray ranges;
    for (const auto& [offset, length] : GetParam().ranges)
        ranges.push_back(HashByteRange(offset, length));
    EXPECT_EQ(RangesLeaveOnlyHoles(ranges, GetParam().holes), GetParam().accepted);
}

// Sorted by offset, the seal's ranges end at 100, 150, 180 and 240; the first three are its holes
// and the last is the end of the signed part. Among the refused rows, the empty range leaves its
// hole at the right place and still fails, and no ranges fail even when no hole is expected.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SignedRangesTest,
    ::testing::Values(RangeCase{"DocumentTimeStamp", {{0, 100}, {150, 50}}, {100}, true},
                      // Stored in hashing order, not file order.
                      RangeCase{
                          "SealInHashingOrder", {{120, 30}, {170, 10}, {200, 40}, {0, 100}}, {100, 150, 180}, true},
                      RangeCase{"PlainStampThreeRanges", {{0, 100}, {110, 40}, {160, 40}}, {100, 150}, true},
                      RangeCase{"AHoleWhereNoneIsExpected", {{0, 100}, {110, 40}, {160, 40}}, {100}, false},
                      RangeCase{"FirstRangeNotAtTheStart", {{10, 90}, {150, 50}}, {100}, false},
                      RangeCase{"HoleAtAnotherPlace", {{0, 90}, {150, 50}}, {100}, false},
                      RangeCase{"OverlappingRanges", {{0, 100}, {90, 50}}, {100}, false},
                      RangeCase{"TwoRangesWhereThreeAreNeeded", {{0, 100}, {150, 50}}, {100, 150}, false},
                      RangeCase{"EmptyRange", {{0, 100}, {150, 0}}, {100}, false},
                      RangeCase{"NegativeLength", {{0, 100}, {150, -50}}, {100}, false},
                      RangeCase{"NoRanges", {}, {}, false}),
    ByName);

// ---- the /M hole and the seal's text slots ----

struct LiteralCase {
    std::string name;
    std::string text;
    bool accepted;
};
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

class SigningDateHoleTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(SigningDateHoleTest, HoldsOneLiteralStringThenBlanks) {
    EXPECT_EQ(IsOneLiteralString(GetParam().text), GetParam().accepted);
}

// In NestedAndEscaped the inner pair opens and closes one level and the escaped bracket does not
// count, so only the last bracket ends the string. EscapeAtTheEnd has no character left after its
// backslash, where a scan that skips two at a time would run past the end.
INSTANTIATE_TEST_SUITE_P(Holes, SigningDateHoleTest,
                         ::testing::Values(LiteralCase{"Plain", "(D:20240101120000Z)", true},
                                           LiteralCase{"TrailingBlanks", "(D:20240101120000Z)   ", true},
                                           LiteralCase{"NestedAndEscaped", "(a(b)\\)c)", true},
                                           LiteralCase{"SomethingAfter", "(D:2024) x", false},
                                           LiteralCase{"NotClosed", "(D:2024", false},
                                           LiteralCase{"EscapeAtTheEnd", "(D:2024\\", false},
                                           LiteralCase{"NoBracket", "D:2024", false}, LiteralCase{"Empty", "", false}),
                         ByName);

TEST(SealTextSlotTest, PositionsFromTheFileNeverReachOutsideTheLayer) {
    const std::string data = "BT (2024/01/01) Tj (12:00:00) Tj ET";
    // The date starts at offset 4, after "BT (", and is 10 characters long.
    EXPECT_TRUE(TextStandsAt(data, 4, 10, "2024/01/01"));
    EXPECT_FALSE(TextStandsAt(data, 4, 9, "2024/01/01"));   // another length than the slot
    EXPECT_FALSE(TextStandsAt(data, -1, 10, "2024/01/01")); // before the data
    // The layer has 35 characters, so the slot would start inside it at 32 but end at 42.
    EXPECT_FALSE(TextStandsAt(data, static_cast<std::int64_t>(data.size()) - 3, 10, "2024/01/01"));
    // Adding the length to this offset would overflow, so a bounds check of the form offset +
    // length <= size cannot be relied on here.
    EXPECT_FALSE(TextStandsAt(data, INT64_MAX - 2, 10, "2024/01/01"));
    // Converted to an unsigned size, a negative length would become a huge one.
    EXPECT_FALSE(TextStandsAt(data, 4, -10, "2024/01/01"));
}

} // namespace

// ---- a deferred result is looked up again when it is presented ----

namespace {

class DeferredResultTest : public ::testing::Test {
protected:
    // Each record reads the settings file: keep it in this test's folder.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1); }
    // Both tests use the same handle, so a record left behind would be found by the next one. This
    // runs before dir_ is destroyed, while the settings folder still exists.
    void TearDown() override { ForgetTrackedDocument(Doc()); }
    // A made-up handle with no document behind it: it can serve as the registry's key but must not
    // be dereferenced.
    static host::PDDoc Doc() { return reinterpret_cast<host::PDDoc>(static_cast<std::uintptr_t>(0x5000)); }
    lvtest::TempDir dir_;
};

TEST_F(DeferredResultTest, AResultForADocumentThatClosedIsDropped) {
    GetTrackedDocumentInfo(Doc(), true);
    ForgetTrackedDocument(Doc()); // the document closed before the message arrived
    const DeferredResultBlock block{Doc(), 12, 0, false};
    // Both outputs start as non-null junk, so the null checks below prove that a failed lookup
    // clears them rather than leaving them as they were.
    AcrobatDocumentInfo* record = reinterpret_cast<AcrobatDocumentInfo*>(1);
    TimeStamp* stamp = reinterpret_cast<TimeStamp*>(1);
    EXPECT_FALSE(LookUpDeferredResult(block, record, stamp));
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(stamp, nullptr);
}

TEST_F(DeferredResultTest, AResultWhoseStampWasCollectedAwayIsDropped) {
    AcrobatDocumentInfo* open = GetTrackedDocumentInfo(Doc(), true);
    open->SetTimeStamps(TimeStampArrayEx()); // the stamps were collected anew: none left
    const DeferredResultBlock block{Doc(), 12, 0, true};
    AcrobatDocumentInfo* record = nullptr;
    TimeStamp* stamp = nullptr;
    EXPECT_FALSE(LookUpDeferredResult(block, record, stamp));
    // The document is still tracked here, yet its record is not handed out either: without the
    // stamp the caller gets neither pointer.
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(stamp, nullptr);
}

} // namespace
