// The dialog exports: every refusal comes before any dialog, in the documented order, and the
// verifying exports answer the status after their dialog.
#include "DialogFixture.h"
#include "TestCertificates.h"

#include <functional>

namespace dialogtests {
namespace {

class DialogExports : public DialogTest {
protected:
    const Bytes token = MakeToken();
    const Bytes noCertificate = MakeToken({}, false);
    const Bytes garbage = lvtest::ToBytes("this is no time-stamp token at all");
    TimeStampToken good = utilcerts::Token(token);
    TimeStampToken bare = utilcerts::Token(noCertificate);
    TimeStampToken bad = utilcerts::Token(garbage);
    TimeStampToken empty{nullptr, 0};
    DigestRecord digest = utilcerts::DigestOf(data);
    DigestRecordV1 digestV1 = utilcerts::DigestV1Of(data);
};

TEST_F(DialogExports, RefusalsComeBeforeAnyDialog) {
    KELDORCertStore* store = KELDORCreateCertStore();
    const TimeZoneSelection utc{1, 0}, tooEastForVerifying{1, 841}, tooWest{1, -721};
    TimeZoneSelection farEast{1, 1441}, noKey{99, 0}; // items hold zones by non-const pointer
    SignaturePropertiesContext goodContext{&good, nullptr}, badContext{&bad, nullptr};
    const struct {
        const char* name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"token props: no token", [&] { return KELDORUShowTimeStampTokenProp(nullptr, nullptr); }, 1001},
        {"token props: empty token", [&] { return KELDORUShowTimeStampTokenProp(nullptr, &empty); }, 1001},
        {"token props: unreadable", [&] { return KELDORUShowTimeStampTokenProp(nullptr, &bad); }, 2001},
        {"token props Ex2: unreadable before the store",
         [&] { return KELDORUShowTimeStampTokenPropEx2(nullptr, &bad, nullptr); }, 2001},
        {"token props Ex2: no store", [&] { return KELDORUShowTimeStampTokenPropEx2(nullptr, &good, nullptr); }, 1001},
        {"PRV single: status 2510", [&] { return KELDORUPRVShowTimeStampTokenProp(nullptr, &good, 2510); }, 1001},
        {"PRV single: status 2499", [&] { return KELDORUPRVShowTimeStampTokenProp(nullptr, &good, 2499); }, 1001},
        {"PRV single: no token", [&] { return KELDORUPRVShowTimeStampTokenProp(nullptr, nullptr, 2501); }, 1001},
        {"PRV single: empty token", [&] { return KELDORUPRVShowTimeStampTokenProp(nullptr, &empty, 2501); }, 1001},
        {"PRV single: unreadable", [&] { return KELDORUPRVShowTimeStampTokenProp(nullptr, &bad, 2501); }, 2001},
        {"PRV single: no TSA certificate", [&] { return KELDORUPRVShowTimeStampTokenProp(nullptr, &bare, 2501); },
         1700},
        {"PRV Ex: status 2513", [&] { return KELDORUPRVShowTimeStampTokenPropEx(nullptr, &good, 2513, nullptr); },
         1001},
        {"PRV Ex: status 2499", [&] { return KELDORUPRVShowTimeStampTokenPropEx(nullptr, &good, 2499, nullptr); },
         1001},
        {"PRV Ex: unreadable", [&] { return KELDORUPRVShowTimeStampTokenPropEx(nullptr, &bad, 2509, nullptr); }, 2001},
        {"PRV Ex: empty token", [&] { return KELDORUPRVShowTimeStampTokenPropEx(nullptr, &empty, 2501, nullptr); },
         1001},
        {"PRV Ex: offset", [&] { return KELDORUPRVShowTimeStampTokenPropEx(nullptr, &good, 2501, &farEast); }, 2650},
        {"PRV Ex: key", [&] { return KELDORUPRVShowTimeStampTokenPropEx(nullptr, &good, 2501, &noKey); }, 2650},
        {"verify: 2",
         [&] { return KELDORUShowTimeStampTokenPropWithVerification(nullptr, 2, &good, &digestV1, nullptr, 0); }, 1001},
        {"verify Ex: 2",
         [&] {
             return KELDORUShowTimeStampTokenPropWithVerificationEx(nullptr, 2, &good, &digestV1, nullptr, 0, nullptr);
         },
         1001},
        {"verify Ex2: 2",
         [&] {
             return KELDORUShowTimeStampTokenPropWithVerificationEx2(nullptr, 2, &good, &digestV1, &utc, 0, nullptr,
                                                                     nullptr);
         },
         1001},
        {"verify Ex2: no zone",
         [&] {
             return KELDORUShowTimeStampTokenPropWithVerificationEx2(nullptr, 0, &good, &digestV1, nullptr, 0, nullptr,
                                                                     nullptr);
         },
         1001},
        {"verify Ex2: east",
         [&] {
             return KELDORUShowTimeStampTokenPropWithVerificationEx2(nullptr, 0, &good, &digestV1, &tooEastForVerifying,
                                                                     0, nullptr, nullptr);
         },
         2650},
        {"verify Ex3: west",
         [&] {
             return KELDORUShowTimeStampTokenPropWithVerificationEx3(nullptr, 0, &good, &digest, &tooWest, 0, nullptr,
                                                                     nullptr);
         },
         2650},
        {"verify Ex3: key",
         [&] {
             return KELDORUShowTimeStampTokenPropWithVerificationEx3(nullptr, 1, &good, &digest, &noKey, 0, nullptr,
                                                                     nullptr);
         },
         2650},
        {"verify Ex3: no TSA certificate",
         [&] {
             return KELDORUShowTimeStampTokenPropWithVerificationEx3(nullptr, 1, &bare, &digest, &utc, 0, nullptr,
                                                                     nullptr);
         },
         1700},
        {"verify Ex2: no TSA certificate",
         [&] {
             return KELDORUShowTimeStampTokenPropWithVerificationEx2(nullptr, 1, &bare, &digestV1, &utc, 0, nullptr,
                                                                     nullptr);
         },
         1700},
        {"list Ex2: no items", [&] { return KELDORUPRVShowSignaturePropEx2(nullptr, nullptr, 2); }, 1001},
        {"list Ex2: one item",
         [&] {
             const SignaturePropertiesItemV2 items[] = {{2501, &goodContext, nullptr}};
             return KELDORUPRVShowSignaturePropEx2(nullptr, items, 1);
         },
         1001},
        {"list Ex2: no context",
         [&] {
             const SignaturePropertiesItemV2 items[] = {{2501, &goodContext, nullptr}, {2501, nullptr, nullptr}};
             return KELDORUPRVShowSignaturePropEx2(nullptr, items, 2);
         },
         1006},
        {"list Ex2: status",
         [&] {
             const SignaturePropertiesItemV2 items[] = {{2501, &goodContext, nullptr}, {2513, &goodContext, nullptr}};
             return KELDORUPRVShowSignaturePropEx2(nullptr, items, 2);
         },
         1001},
        {"list Ex2: later zone",
         [&] {
             const SignaturePropertiesItemV2 items[] = {{2501, &goodContext, nullptr}, {2502, &goodContext, &farEast}};
             return KELDORUPRVShowSignaturePropEx2(nullptr, items, 2);
         },
         2650},
        {"list Ex2: later token",
         [&] {
             const SignaturePropertiesItemV2 items[] = {{2501, &goodContext, nullptr}, {2502, &badContext, nullptr}};
             return KELDORUPRVShowSignaturePropEx2(nullptr, items, 2);
         },
         2001},
        {"list Ex3: none",
         [&] {
             const SignaturePropertiesItem items[] = {{2501, {}, &goodContext, nullptr}};
             return KELDORUPRVShowSignaturePropEx3(nullptr, items, 0);
         },
         1001},
        {"list Ex3: status 2502",
         [&] {
             const SignaturePropertiesItem items[] = {{2502, {}, &goodContext, nullptr}};
             return KELDORUPRVShowSignaturePropEx3(nullptr, items, 1);
         },
         1001},
        {"list Ex3: no context",
         [&] {
             const SignaturePropertiesItem items[] = {{2501, {}, &goodContext, nullptr}, {2512, {}, nullptr, nullptr}};
             return KELDORUPRVShowSignaturePropEx3(nullptr, items, 2);
         },
         1006},
        {"list Ex3: later zone",
         [&] {
             const SignaturePropertiesItem items[] = {{2501, {}, &goodContext, nullptr},
                                                      {2510, {}, &goodContext, &noKey}};
             return KELDORUPRVShowSignaturePropEx3(nullptr, items, 2);
         },
         2650},
    };
    for (const auto& c : cases) {
        lvui::ClearTranscript();
        EXPECT_EQ(c.call(), c.expected) << c.name;
        EXPECT_TRUE(Entries("Dialog").empty()) << c.name;
    }
    KELDORFreeCertStore(store);
}

TEST_F(DialogExports, NotVerifiedShowsEvenAnEmptyToken) {
    const TimeZoneSelection utc{1, 0};
    EXPECT_EQ(
        KELDORUShowTimeStampTokenPropWithVerificationEx2(nullptr, 0, &empty, &digestV1, &utc, 0, nullptr, nullptr),
        2500);
    EXPECT_EQ(Entries("Dialog").size(), 1u);
    lvui::ClearTranscript();
    EXPECT_EQ(KELDORUShowTimeStampTokenPropWithVerificationEx3(nullptr, 0, &good, &digest, &utc, 0, nullptr, nullptr),
              2500);
    const std::string s = Shown("Signature Properties").value_or("");
    EXPECT_TRUE(Has(s, "edit 1046: Data has not yet been verified."));
    lvui::ClearTranscript();
    EXPECT_EQ(KELDORUShowTimeStampTokenPropWithVerificationEx(nullptr, 0, &good, &digestV1, nullptr, 0, nullptr), 2500);
    EXPECT_TRUE(Has(Shown("Signature Properties").value_or(""), "picture 1047: bitmap 1006"));
    lvui::ClearTranscript();
    // 2512 without a token is shown on the tabbed page.
    SignaturePropertiesContext none{nullptr, nullptr};
    const SignaturePropertiesItem item{2512, {}, &none, nullptr};
    EXPECT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1);
    EXPECT_EQ(Entries("Dialog").size(), 1u);
}

TEST_F(DialogExports, VerifyingShowsTheOutcomeAndAnswersIt) {
    // The test PKI's root is not in the user's ROOT store: policy 1 finds no trusted chain.
    testcerts::CertStoreSandbox stores;
    const TimeZoneSelection utc{1, 0};
    const int status =
        KELDORUShowTimeStampTokenPropWithVerificationEx3(nullptr, 1, &good, &digest, &utc, 0, nullptr, nullptr);
    EXPECT_EQ(status, 2507);
    EXPECT_TRUE(Has(Shown("Signature Properties").value_or(""),
                    "edit 1046: Cannot confirm authenticity of certificate used for time-stamp."));
}

} // namespace
} // namespace dialogtests
