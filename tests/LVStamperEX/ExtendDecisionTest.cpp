// The Extend command's decisions from the results a validation leaves in the record's stamps:
// whether authenticity is confirmed, and which message tells the user what the new stamp extended.
#include "DocTimeStamp.h"
#include "ExtendCommand.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TimeStampArrayEx.h"
#include "VESKO3161TimeStamp.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// ---- authenticity ----

struct ResultCase {
    const char* name;
    VerifyResult first;
    VerifyResult second; // of a document time stamp after the first
    bool confirmed;
};
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

constexpr VerifyResult kGood{2501, 1, 2513, 2515};

class AuthenticityTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(AuthenticityTest, EveryRfc3161AndDocumentStampMustCarryGoodCodes) {
    const ResultCase& c = GetParam();
    TimeStampArrayEx stamps;
    stamps.Add(VESKO3161TimeStamp());
    stamps.Add(DocTimeStamp());
    // The list holds copies without results: set as a validation sets them.
    dynamic_cast<VESKO3161TimeStamp*>(stamps.Get(0))->m_verifyResult = c.first;
    dynamic_cast<DocTimeStamp*>(stamps.Get(1))->m_verifyResult = c.second;
    EXPECT_EQ(IsAuthenticityConfirmed(stamps), c.confirmed);
}

INSTANTIATE_TEST_SUITE_P(Results, AuthenticityTest,
                         ::testing::Values(ResultCase{"AllGood", kGood, kGood, true},
                                           ResultCase{
                                               "EditedAfterStampingWithGoodCodes", {2509, 1, 2513, 2515}, kGood, true},
                                           ResultCase{"ExtendedBefore", kGood, {2510, 1, 2513, 2515}, true},
                                           ResultCase{"Status2511", {2511, 1, 2513, 2515}, kGood, true},
                                           ResultCase{"NoCrlRevocation2514", {2501, 1, 2514, 2515}, kGood, false},
                                           ResultCase{"NotYetVerified", kGood, VerifyResult{}, false},
                                           ResultCase{"TokenAltered", {2508, 1, 2513, 2515}, kGood, false},
                                           ResultCase{"TsaCertificateInvalid", kGood, {2501, 0, 2513, 2515}, false},
                                           ResultCase{"ChainNotTrusted", kGood, {2501, 1, 2513, 2507}, false}),
                         [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST(AuthenticityOfOtherStamps, OtherKindsAreSkippedButAListOfOnlyThemConfirmsNothing) {
    TimeStampArrayEx stamps;
    stamps.Add(UnSupportedTimeStamp());
    EXPECT_FALSE(IsAuthenticityConfirmed(stamps));
    stamps.Add(DocTimeStamp());
    dynamic_cast<DocTimeStamp*>(stamps.Get(1))->m_verifyResult = kGood;
    EXPECT_TRUE(IsAuthenticityConfirmed(stamps));
}

// ---- what the extension extended ----

lvtest::StandardPki& Pki() {
    static lvtest::TempDir dir;
    static lvtest::StandardPki pki(dir.Path(), "http://127.0.0.1:9");
    return pki;
}

struct CoveredStamp {
    const char* vriTime; // nullptr: no VRI entry
    bool expiresBeforeNewest;
};
struct JudgeCase {
    const char* name;
    std::vector<CoveredStamp> covered; // the last is the stamp right before the new one
    UINT message;
};
void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.name; }

class JudgeExtensionTest : public ::testing::TestWithParam<JudgeCase> {};

// The covered stamps' TSA certificates are valid for about a year; the new stamp's certificate
// ends a year after it or a year before it.
TEST_P(JudgeExtensionTest, OnlyTheEntriesOfThisExtensionAreJudgedByTheirCertificatesEnd) {
    const JudgeCase& c = GetParam();
    const lvtest::Bytes tsa = Pki().tsa.Der();
    CertificateBlob signer[2] = {{const_cast<std::uint8_t*>(tsa.data()), static_cast<std::uint32_t>(tsa.size()), 2},
                                 {nullptr, 0, 0}};
    TimeStampArrayEx selected;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::int64_t newestEnd = now + 2 * 365 * 86400;
    for (std::size_t i = 0; i < c.covered.size(); ++i) {
        DocTimeStamp stamp;
        stamp.SetIndex(static_cast<int>(i));
        stamp.SetHasVRIEntry(c.covered[i].vriTime != nullptr);
        if (c.covered[i].vriTime != nullptr) stamp.SetVRITime(c.covered[i].vriTime);
        stamp.SetValidationMaterial(signer, nullptr, nullptr);
        selected.Add(stamp);
    }
    DocTimeStamp newest;
    newest.SetIndex(static_cast<int>(c.covered.size()));
    selected.Add(newest);
    // One certificate for all covered stamps: "expires before" is decided by the newest end.
    const bool before = !c.covered.empty() && c.covered.front().expiresBeforeNewest;
    if (!before) newestEnd = now - 365 * 86400;
    EXPECT_EQ(ExtendResultMessage(JudgeExtension(selected, newestEnd)), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, JudgeExtensionTest,
    ::testing::Values(JudgeCase{"OneStampWhoseCertificateEndsFirst", {{"D:20240101000000Z", true}}, 5302},
                      JudgeCase{"OneStampWhoseCertificateOutlastsTheNewOne", {{"D:20240101000000Z", false}}, 5307},
                      JudgeCase{"EntriesOfAnotherTimeAreNotCounted",
                                {{"D:20200101000000Z", true}, {"D:20200101000000Z", true}, {nullptr, true}},
                                5307},
                      JudgeCase{"OnlyEntriesWithTheReferenceTimeCount",
                                {{"D:20200101000000Z", true}, {"D:20240101000000Z", true}},
                                5302}),
    [](const ::testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

TEST(ExtendResultMessageTest, BothMarksGiveTheMixedMessage) {
    EXPECT_EQ(ExtendResultMessage(ExtensionMarks{true, true}), 5310u);
    EXPECT_EQ(ExtendResultMessage(ExtensionMarks{true, false}), 5302u);
    EXPECT_EQ(ExtendResultMessage(ExtensionMarks{false, true}), 5307u);
    EXPECT_EQ(ExtendResultMessage(ExtensionMarks{}), 5307u);
}

} // namespace
