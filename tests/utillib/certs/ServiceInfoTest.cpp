// Token creation through the core library, service information, the zone table, digest OIDs and
// the service of a policy.
#include "TempDir.h"
#include "TimeZoneTable.h"
#include "TsaResponder.h"
#include "UtilCertsFixture.h"

#include <cstring>
#include <string>

using utilcerts::Bytes;
using utilcerts::LibraryTest;

namespace {

// Checks the library's lookups and its token creation against fixed expectations. ServiceInfo
// covers what needs no server: the service texts, the zone table, the digest OIDs and the mapping
// from policy to service. TokenCreation starts a local TSA with a fresh certificate, requests
// tokens through both creation functions and feeds them back into the verifying and reading calls.
// Records are often filled with junk first, so that a field the library fails to write is noticed.
// Calls return 1 on success and a specific error code otherwise.
class ServiceInfo : public LibraryTest {};

TEST_F(ServiceInfo, TextsOfEveryService) {
    struct Expected {
        int type;
        const char* name;
        const char* policy;
        // Services 3 and 4 have a name and a policy but no address; for them the call still
        // succeeds and leaves url empty.
        bool hasUrl;
    } cases[] = {
        {0, "Vesko Time-Stamp Service 3161", "1.2.3.4.1", true},
        {1, "VESKO Time Stamp Service Zephra", "1.2.3.4.2", true},
        {2, "Government Time Stamp Service", "1.2.410.100001.2.1.7.2", true},
        {3, "Vesko Time-Stamp Service 3161", "1.2.3.4.3", false},
        {4, "Vesko Time-Stamp Service 3161", "1.2.3.4.4", false},
        {5, "Vesko Time-Stamp Service 3161", "1.2.3.4.5", true},
    };
    for (const auto& c : cases) {
        VeskoServiceInfo info;
        // A junk pattern instead of zeros: a field the call forgot would show 0x5A bytes and not
        // pass as an empty string.
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(KELDORUGetVeskoServiceInfo(c.type, &info), 1) << c.type;
        EXPECT_EQ(info.serviceType, static_cast<std::uint32_t>(c.type));
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.policyOid, c.policy);
        if (c.hasUrl) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(std::string(info.url).rfind("http://", 0), 0u) << info.url;
            EXPECT_NE(std::string(info.url).find("/quenbrook/TSRequest"), std::string::npos) << info.url;
        } else {
            EXPECT_STREQ(info.url, "") << c.type;
        }
        // Whatever was in the record before is gone.
        EXPECT_EQ(info.url[sizeof info.url - 1], '\0');
    }
}

// Even on failure the record is overwritten, so a caller that ignores the 1001 reads empty texts
// instead of leftovers. The comparison covers the whole record byte by byte.
TEST_F(ServiceInfo, UnknownServiceLeavesAZeroedRecord) {
    for (int type : {-1, 6, 1000}) {
        VeskoServiceInfo info;
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(KELDORUGetVeskoServiceInfo(type, &info), 1001);
        const VeskoServiceInfo zero{};
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << type;
    }
    EXPECT_EQ(KELDORUGetVeskoServiceInfo(0, nullptr), 1001);
}

TEST_F(ServiceInfo, GovernmentServiceDropsAnEmptyPageAddress) {
    ASSERT_EQ(KELDORUSetLanguage("TST"), 1); // its URL of service 2 reads "about:blank"
    VeskoServiceInfo info{};
    // The placeholder page counts as no address: the call succeeds and url comes back empty.
    ASSERT_EQ(KELDORUGetVeskoServiceInfo(2, &info), 1);
    EXPECT_STREQ(info.url, "");
    ASSERT_EQ(KELDORUGetVeskoServiceInfo(0, &info), 1);
    EXPECT_STREQ(info.url, "http://tst.lumivane.example/quenbrook/TSRequest");
    EXPECT_STREQ(info.policyOid, "9.9.9.9") << "display texts follow the language";
    // Which service a policy belongs to does not.
    int type = -1;
    EXPECT_EQ(KELDORUGetServiceId("9.9.9.9", 7, &type), 2651);
    EXPECT_EQ(KELDORUGetServiceId("1.2.3.4.1", 9, &type), 1);
    EXPECT_EQ(type, 0);
}

// Keys run from 2 to 23 without a gap. Several names share an offset, such as CET and MEZ at 60
// minutes, so the key and not the offset identifies a zone.
TEST_F(ServiceInfo, TwentyTwoZones) {
    const struct {
        int key;
        const char* name;
        int minutes;
    } table[] = {
        {2, "PST", -480}, {3, "PDT", -420},  {4, "MST", -420}, {5, "MDT", -360}, {6, "CST", -360},  {7, "CDT", -300},
        {8, "EST", -300}, {9, "EDT", -240},  {10, "UTC", 0},   {11, "GMT", 0},   {12, "WET", 0},    {13, "BST", 60},
        {14, "IST", 60},  {15, "WEST", 60},  {16, "CET", 60},  {17, "MEZ", 60},  {18, "CEST", 120}, {19, "MESZ", 120},
        {20, "EET", 120}, {21, "EEST", 180}, {22, "JST", 540}, {23, "KST", 540},
    };
    // Stops the build when a row is added or lost, so the loop below cannot silently test fewer
    // zones.
    static_assert(sizeof table / sizeof table[0] == 22);
    for (const auto& row : table) {
        TimeZoneEntry entry;
        std::memset(&entry, 0x5A, sizeof entry);
        ASSERT_EQ(KELDORUGetTimeZoneInfo(row.key, &entry), 1) << row.key;
        EXPECT_EQ(entry.key, static_cast<std::uint32_t>(row.key));
        EXPECT_STREQ(entry.name, row.name);
        EXPECT_EQ(entry.offsetMinutes, row.minutes);
    }
    // These are the direct neighbours of the valid range and a negative key. Key 1 has no table
    // entry, because it stands for a freely chosen offset, as the label test shows.
    for (int key : {0, 1, 24, -2}) {
        TimeZoneEntry entry;
        std::memset(&entry, 0x5A, sizeof entry);
        EXPECT_EQ(KELDORUGetTimeZoneInfo(key, &entry), 2650) << key;
        EXPECT_EQ(entry.key, 0u);
        EXPECT_STREQ(entry.name, "");
    }
    EXPECT_EQ(KELDORUGetTimeZoneInfo(10, nullptr), 1001);
}

// Only key 1 uses the given offset: -90 splits into 1 hour and 30 minutes and reads "-01:30",
// while 0 reads "UTC". A named zone ignores it, so {18, 77} still gives 120 minutes. An unknown
// key yields an empty label and 0.
TEST_F(ServiceInfo, ZoneLabels) {
    const struct {
        TimeZoneSelection selection;
        const char* label;
        int minutes;
    } cases[] = {
        {{1, -90}, "-01:30", -90},   {{1, 330}, "+05:30", 330}, {{1, 0}, "UTC", 0},
        {{1, -720}, "-12:00", -720}, {{1, 840}, "+14:00", 840}, {{23, 0}, "KST", 540},
        {{18, 77}, "CEST", 120},     {{99, 5}, "", 0},          {{1, INT32_MIN}, "-35791394:", INT32_MIN},
    };
    for (const auto& c : cases) {
        keldorutil::LVTimeZoneInfo zone(c.selection);
        EXPECT_EQ(zone.key, c.selection.key);
        // The INT32_MIN row tests the extreme: 2147483648 minutes are 35791394 hours and 8
        // minutes, and the label ends after ten characters, before the minutes. The negation must
        // not overflow on the way.
        EXPECT_EQ(zone.label, c.label) << c.selection.key << "/" << c.selection.offsetMinutes;
        EXPECT_EQ(zone.minutes, c.minutes);
    }
    // The limits apply to key 1: 841 is one minute above the allowed 840, while 900 fits within
    // 1440. For other keys it matters whether the zone exists, so 24 fails and 2 passes.
    EXPECT_EQ(keldorutil::CheckTimeZoneSelection({1, 841}, -720, 840), 2650);
    EXPECT_EQ(keldorutil::CheckTimeZoneSelection({1, 900}, -1440, 1440), 1);
    EXPECT_EQ(keldorutil::CheckTimeZoneSelection({24, 0}, -1440, 1440), 2650);
    EXPECT_EQ(keldorutil::CheckTimeZoneSelection({2, 0}, -1440, 1440), 1);
}

// The given length takes part in the match. "1.3.14.3.2.26" has 13 characters, so with length 12
// its last digit is lost and the result is 1001.
TEST_F(ServiceInfo, DigestOidToAlgorithm) {
    const struct {
        const char* oid;
        int length;
        int rc;
        int algorithm;
    } cases[] = {
        {"1.3.14.3.2.26", 13, 1, 1},
        {"1.2.840.113549.2.5", 18, 1, 2},
        {"2.16.840.1.101.3.4.2.1", 22, 1, 3},
        {"2.16.840.1.101.3.4.2.2", 22, 1, 4},
        {"2.16.840.1.101.3.4.2.3", 22, 1, 5},
        {"1.3.14.3.2.26", 12, 1001, 0},
        {"1.3.14.3.2.2", 12, 1001, 0},
        {"2.16.840.1.101.3.4.2.4", 22, 1001, 0},
        {"", 0, 1001, 0},
    };
    for (const auto& c : cases) {
        // Reset for each row, so a result left by the previous OID cannot satisfy the check.
        int algorithm = 0;
        EXPECT_EQ(KELDORUGetOIDValueToOID(c.oid, c.length, &algorithm), c.rc) << c.oid << "/" << c.length;
        EXPECT_EQ(algorithm, c.algorithm) << c.oid;
    }
    int algorithm = 0;
    // Null pointers give 1006 here, unlike the service calls in this fixture, which answer 1001.
    EXPECT_EQ(KELDORUGetOIDValueToOID(nullptr, 13, &algorithm), 1006);
    EXPECT_EQ(KELDORUGetOIDValueToOID("1.3.14.3.2.26", 13, nullptr), 1006);
}

TEST_F(ServiceInfo, ServiceOfAPolicy) {
    int type = -1;
    EXPECT_EQ(KELDORUGetServiceId("1.2.410.100001.2.1.7.2", 22, &type), 1);
    EXPECT_EQ(type, 2);
    for (int expected : {0, 1, 3, 4, 5}) {
        // Services 0 and 1 have the policies ending in 1 and 2, and the others end in their own
        // number: 0 gives "1.2.3.4.1", 3 gives "1.2.3.4.3". Service 2 has an OID of another form
        // and is tested above.
        const std::string oid = "1.2.3.4." + std::to_string(expected == 0 ? 1 : expected == 1 ? 2 : expected);
        // The length passed is 1 although the OID has nine characters, and the service is still
        // found. The length is not used to cut the text.
        EXPECT_EQ(KELDORUGetServiceId(oid.c_str(), 1, &type), 1) << oid;
        EXPECT_EQ(type, expected) << oid;
    }
    EXPECT_EQ(KELDORUGetServiceId("", 1, &type), 2651);
    EXPECT_EQ(KELDORUGetServiceId("1.2.3.4.1 ", 10, &type), 2651) << "compared exactly";
    // A length of 0 is an argument error, whereas the same empty text with length 1 above is
    // looked up and not found.
    EXPECT_EQ(KELDORUGetServiceId("", 0, &type), 1001);
    EXPECT_EQ(KELDORUGetServiceId(nullptr, 5, &type), 1001);
    EXPECT_EQ(KELDORUGetServiceId("1.2.3.4.1", 9, nullptr), 1001);
}

class TokenCreation : public LibraryTest {
protected:
    lvtest::TempDir dir;
    lvtest::TestTsaServer tsa;
    lvtest::TestPki pki{dir.Path()};
    const Bytes data = lvtest::ToBytes("a document to stamp\n");
    // All tokens of a test land in this one buffer. A token that is needed after the next request
    // has to be copied out first.
    Bytes buffer = Bytes(20000);

    // The TSA certificate needs the time-stamping option and a root above it, and the server must
    // have its signer before a test sends a request.
    void SetUp() override {
        LibraryTest::SetUp();
        lvtest::CertOptions ca;
        const auto& root = pki.AddRoot("root", ca);
        lvtest::CertOptions options;
        options.timeStamping = true;
        tsa.SetSigner(pki.AddCert("tsa", root, options));
    }

    // The length goes in as the capacity and comes back as the size of the token. A fresh record
    // is therefore needed for each request, or the next one would see only the previous token's
    // size as room.
    TimeStampTokenBuffer Out() {
        TimeStampTokenBuffer out{};
        out.data = buffer.data();
        out.length = static_cast<std::uint32_t>(buffer.size());
        return out;
    }

    // Besides reading the policy, it expects the token to belong to service 0, so it suits only
    // tokens made under the server's default policy.
    std::string PolicyOf(const TimeStampTokenBuffer& out) const {
        Bytes token(out.data, out.data + out.length);
        const TimeStampToken t = utilcerts::Token(token);
        KELDORTimeStampInfo info{};
        // The record's size is set before the call, as the structure carries its own length.
        info.size = sizeof info;
        EXPECT_EQ(KELDORGetTimeStampInfoEx(&t, &info), 1);
        int type = -1;
        EXPECT_EQ(KELDORUGetServiceIdFromTimeStampToken(&t, &type), 1);
        EXPECT_EQ(type, 0) << "the demo policy is service 0's";
        return info.policy;
    }
};

TEST_F(TokenCreation, BothRoadsGiveAVerifiableToken) {
    for (int algorithm : {KELDOR_HASH_SHA1, KELDOR_HASH_SHA256, KELDOR_HASH_SHA512}) {
        const DigestRecord digest = utilcerts::DigestOf(data, algorithm);
        TimeStampTokenBuffer out = Out();
        ASSERT_EQ(KELDORUHTTP3161CreateTimeStampToken(tsa.Url().c_str(), &digest, &out), 1);
        // The token is written into the caller's memory; the pointer is not swapped for another
        // one.
        EXPECT_EQ(out.data, buffer.data());
        EXPECT_EQ(PolicyOf(out), "1.2.3.4.1");
        Bytes token(out.data, out.data + out.length);
        const TimeStampToken t = utilcerts::Token(token);
        EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, nullptr), 1);

        int context = 0;
        out = Out();
        ASSERT_EQ(KELDORUCreateTimeStampToken(&context, tsa.Url().c_str(), &digest, &out), 1);
        token.assign(out.data, out.data + out.length);
        const TimeStampToken t2 = utilcerts::Token(token);
        EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t2, &digest, nullptr, nullptr), 1);
    }
    // Three algorithms times two creation functions, with one request for each token.
    EXPECT_EQ(tsa.Requests(), 6);
}

// Every call here fails on its arguments. The request counter at the end proves that the checks
// come before any network traffic.
TEST_F(TokenCreation, DigestRecordAndAddressAreCheckedFirst) {
    DigestRecord digest = utilcerts::DigestOf(data);
    TimeStampTokenBuffer out = Out();
    const std::string url = tsa.Url();
    EXPECT_EQ(KELDORUHTTP3161CreateTimeStampToken(url.c_str(), nullptr, &out), 1001);
    EXPECT_EQ(KELDORUCreateTimeStampToken(nullptr, url.c_str(), nullptr, &out), 1001);

    DigestRecord wrong = digest;
    wrong.length = 20; // SHA-256 OID with a SHA-1 length
    EXPECT_EQ(KELDORUHTTP3161CreateTimeStampToken(url.c_str(), &wrong, &out), 1401);
    // Starts again from the valid record, so that each case has exactly one thing wrong.
    wrong = digest;
    wrong.length = 4096; // beyond the record's array
    EXPECT_EQ(KELDORUCreateTimeStampToken(nullptr, url.c_str(), &wrong, &out), 1401);
    wrong = digest;
    std::memset(wrong.oid, '1', sizeof wrong.oid); // no end within the field
    EXPECT_EQ(KELDORUHTTP3161CreateTimeStampToken(url.c_str(), &wrong, &out), 1401);

    EXPECT_EQ(KELDORUHTTP3161CreateTimeStampToken(nullptr, &digest, &out), 1001);
    // The 300 added characters exceed the accepted address length, which has its own code, 1003,
    // separate from the 1001 for a null address.
    const std::string tooLong = url + "?" + std::string(300, 'q');
    EXPECT_EQ(KELDORUHTTP3161CreateTimeStampToken(tooLong.c_str(), &digest, &out), 1003);
    EXPECT_EQ(KELDORUCreateTimeStampToken(nullptr, tooLong.c_str(), &digest, &out), 1003);
    EXPECT_EQ(tsa.Requests(), 0) << "nothing was sent";
}

TEST_F(TokenCreation, CoreResultsComeBackUnchanged) {
    const DigestRecord digest = utilcerts::DigestOf(data);
    TimeStampTokenBuffer out = Out();
    // Claims room for only 100 bytes, too few for a token, although the buffer behind it is
    // larger. The answer is 1002.
    out.length = 100;
    EXPECT_EQ(KELDORUHTTP3161CreateTimeStampToken(tsa.Url().c_str(), &digest, &out), 1002);

    tsa.SetTweak(lvtest::TsaTweak::Reject);
    out = Out();
    EXPECT_EQ(KELDORUHTTP3161CreateTimeStampToken(tsa.Url().c_str(), &digest, &out), 1900);
    tsa.SetTweak(lvtest::TsaTweak::None);

    // Nothing listens on this port, so the connection fails and gives 1202. An address with
    // another scheme is instead rejected as an argument, with 1001.
    const std::string nobody = "http://127.0.0.1:" + std::to_string(lvtest::UnusedLoopbackPort()) + "/tsa";
    out = Out();
    EXPECT_EQ(KELDORUCreateTimeStampToken(nullptr, nobody.c_str(), &digest, &out), 1202);
    out = Out();
    EXPECT_EQ(KELDORUHTTP3161CreateTimeStampToken("ftp://127.0.0.1/tsa", &digest, &out), 1001);
}

TEST_F(TokenCreation, ServiceOfATokenAndUnreadableTokens) {
    lvtest::TsaOptions options = tsa.Options();
    options.policy = "1.2.410.100001.2.1.7.2";
    tsa.SetOptions(options);
    const DigestRecord digest = utilcerts::DigestOf(data);
    TimeStampTokenBuffer out = Out();
    ASSERT_EQ(KELDORUHTTP3161CreateTimeStampToken(tsa.Url().c_str(), &digest, &out), 1);
    // Copied because the second request below writes into the same buffer.
    const Bytes token(out.data, out.data + out.length);
    TimeStampToken t = utilcerts::Token(token);
    int type = -1;
    EXPECT_EQ(KELDORUGetServiceIdFromTimeStampToken(&t, &type), 1);
    EXPECT_EQ(type, 2);

    // The server issues the token without complaint; only the mapping fails, since no service has
    // this policy.
    options.policy = "1.3.6.1.4.1.99999.7";
    tsa.SetOptions(options);
    out = Out();
    ASSERT_EQ(KELDORUHTTP3161CreateTimeStampToken(tsa.Url().c_str(), &digest, &out), 1);
    const Bytes other(out.data, out.data + out.length);
    t = utilcerts::Token(other);
    EXPECT_EQ(KELDORUGetServiceIdFromTimeStampToken(&t, &type), 2651);

    const Bytes garbage = lvtest::ToBytes("not a token at all");
    t = utilcerts::Token(garbage);
    EXPECT_EQ(KELDORUGetServiceIdFromTimeStampToken(&t, &type), 1004);
    TimeStampToken empty{nullptr, 10};
    EXPECT_EQ(KELDORUGetServiceIdFromTimeStampToken(&empty, &type), 1001);
    // t still holds garbage, but the result is 1001 and not 1004: the output pointer is checked
    // before the token is parsed.
    EXPECT_EQ(KELDORUGetServiceIdFromTimeStampToken(&t, nullptr), 1001);
}

} // namespace
