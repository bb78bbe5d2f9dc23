// End to end: a token from the local TSA (lvtsa), verified by policy, shown to the user as the
// signature-handler plug-in does; the transcript holds what the user reads.
#include "DialogFixture.h"
#include "TestCertificates.h"
#include "ToolProcess.h"

#include <ctime>
#include <filesystem>
#include <regex>

namespace dialogtests {
namespace {

TEST_F(DialogTest, VerifiedTokenOfTheLocalTsaAsTheUserSeesIt) {
    testcerts::CertStoreSandbox stores;
    const auto folder = dir.Path() / "tsa";
    lvtest::LocalTsaProcess tsa(folder);
    ASSERT_EQ(tsa.Url().rfind("http://127.0.0.1:", 0), 0u) << tsa.Url();
    testcerts::WriteFile(stores.Dir() / "ROOT" / "root.pem", lvtest::ReadFileBytes(folder / "root.pem"));

    const DigestRecord digest = utilcerts::DigestOf(data);
    std::vector<std::uint8_t> bytes(16384);
    TimeStampTokenBuffer out{bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0, 0};
    ASSERT_EQ(KELDORUHTTP3161CreateTimeStampToken(tsa.Url().c_str(), &digest, &out), 1);
    TimeStampToken token{bytes.data(), out.length};

    CRLCacheStore* cache = nullptr;
    ASSERT_EQ(KELDORUCreateCRLCacheStore(&cache), 1);
    const int status = KELDORUPRVVerifyTimeStampTokenByPolicy(&token, &digest, &digest, cache, 0, nullptr, 1);
    ASSERT_EQ(status, 2501);
    CertificateBlob tsaCertificate{};
    CertificateBlob* cas = nullptr;
    CertificateBlob* crls = nullptr;
    TSACertificateCheckResult check{};
    const int got = KELDORUGetCertificates(&token, 0, nullptr, &tsaCertificate, &cas, &crls);
    ASSERT_TRUE(got == 1 || got == 2704) << got;
    ASSERT_EQ(KELDORUVerifyTSACertificate(&tsaCertificate, cache, 0, nullptr, &check), 1);
    if (cas != nullptr) KELDORUFreeCertificates(&cas);
    if (crls != nullptr) KELDORUFreeCertificates(&crls);
    KELDORUFreeCRLCacheStore(cache);
    EXPECT_EQ(check.validity, 1u);
    EXPECT_EQ(check.revocation, 2513u);
    EXPECT_EQ(check.chain, 2515u);

    ASSERT_EQ(KELDORUPRVSetModuleName("lumivane_KAVELMOR_DigSig", 24, KELDORU_PRV_CALLER_GUARD), 1);
    TimeZoneSelection zone{22, 0}; // JST
    SignaturePropertiesContext context{&token, nullptr};
    const SignaturePropertiesItem item{static_cast<std::uint32_t>(status), check, &context, &zone};
    ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1);

    const std::string s = Shown("Signature Properties").value_or("");
    EXPECT_EQ(Line(s, "edit 1046:"), "edit 1046: Data has not been edited after time-stamping.");
    EXPECT_TRUE(Has(s, "picture 1048: bitmap 1003"));
    EXPECT_EQ(Line(s, "edit 1018:"), "edit 1018:  lumivane_KAVELMOR_DigSig");
    // The stamping time: now, in Japan.
    const std::string time = Line(s, "edit 1019:");
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(edit 1019:  \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}(\.\d+)? JST)")))
        << time;
    const std::time_t now = std::time(nullptr) + 9 * 3600;
    std::tm parts{};
    gmtime_r(&now, &parts);
    char today[16];
    std::strftime(today, sizeof today, "%Y/%m/%d", &parts);
    EXPECT_TRUE(Has(time, today) || parts.tm_hour == 0) << time; // around midnight the day may differ
    // A user's own authority under the demo service's policy is named as its certificate names it.
    EXPECT_EQ(Line(s, "edit 1020:"), "edit 1020:  LV Local TSA, tsa");
    EXPECT_EQ(Line(s, "edit 1021:"), "edit 1021:  1.2.3.4.1");
    EXPECT_EQ(Line(s, "button 1001:"), "button 1001: Details (D)");
}

// A token of the authority whose root the build carries for the service keeps the service's name.
TEST_F(DialogTest, TheAuthorityTheBuildCarriesIsNamedByItsService) {
    const std::filesystem::path demo = dir.Path() / "demo";
    std::filesystem::create_directories(demo);
    for (const char* file : {"root.pem", "root.key"})
        std::filesystem::copy_file(std::filesystem::path(DEMO_TSA_DIR) / file, demo / file);
    lvtest::TestPki carried(demo);
    const lvtest::TestCert& root = carried.Load("root");
    lvtest::CertOptions options;
    options.isCa = false;
    options.timeStamping = true;
    options.organization = "LV Local TSA";
    const lvtest::TestCert& tsa = carried.AddCert("tsa", root, options);
    lvtest::TsaResponder responder(tsa, {});
    const Bytes token = responder.MakeToken(lvtest::TsaResponder::Digest(data, "sha256"), "sha256", true);
    const TimeStampToken t = utilcerts::Token(token);
    const TimeZoneSelection zone{1, 0};
    ASSERT_EQ(KELDORUPRVShowTimeStampTokenPropEx(nullptr, &t, 2501, &zone), 1);
    const std::string s = Shown("Signature Properties").value_or("");
    EXPECT_EQ(Line(s, "edit 1020:"), "edit 1020:  Vesko Time-Stamp Service 3161");
    EXPECT_EQ(Line(s, "edit 1021:"), "edit 1021:  1.2.3.4.1");
}

} // namespace
} // namespace dialogtests
