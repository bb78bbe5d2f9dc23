/*
 * Tests the time stamp classes apart from any open document: the time parser, the token intake,
 * the producer check, the certificate lists, the defaults and the copy rules. Token bytes go in
 * through SetToken; each class keeps its own copy, and the two RFC 3161 classes also parse it into
 * policy, time and digest, which the tests read back. The token fixture creates one temporary
 * directory and one set of test certificates for its whole suite, and each test issues its own
 * token from them. Copies are mostly checked through TimeStampArrayEx, which stores a copy of the
 * stamp it is given.
 */
#include "DocTimeStamp.h"
#include "LVResultCodes.h"
#include "PDFTimeStampInfo.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TimeStampArrayEx.h"
#include "TsaResponder.h"
#include "VESKO3161TimeStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using lvtest::Bytes;

// ---- ParseGeneralizedTime ----

TEST(ParseGeneralizedTime, Table) {
    // One input and the two results expected from it. A text that cannot be read gives 0 seconds,
    // the same value as the start of 1970, so the return value alone cannot tell the two apart.
    struct Case {
        const char* text;
        std::int64_t seconds;
        // The fraction is the number its digits spell, without a scale: ".5" gives 5, not 500, and
        // ".123" gives 123. Twelve nines exceed 32 bits and stop at 0xFFFFFFFF.
        std::uint32_t fraction;
    } cases[] = {
        {"20240229235959Z", 1709251199, 0},
        {"20240229235959.5Z", 1709251199, 5},
        {"20240101120000.123Z", 1704110400, 123},
        {"19700101000000Z", 0, 0},
        {"19691231235959Z", -1, 0},
        {"20380119031408Z", 2147483648LL, 0}, // one past the 32-bit limit
        {"20400101000000Z", 2208988800LL, 0},
        {"30001231235959Z", 32535215999LL, 0},
        {"20231301000000Z", 1704067200, 0},                        // month 13 carries into January
        {"20240300000000Z", 1709164800, 0},                        // day 0 is the last day of February
        {"20240101120000.999999999999Z", 1704110400, 0xFFFFFFFFu}, // fraction saturates
        {"2024010112000", 0, 0},                                   // 13 characters
        {"20240101120000", 0, 0},                                  // 14 characters
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at 77, a value no row expects, so a parser that left the output alone for a text
        // without a fraction, or for a rejected one, would fail here.
        std::uint32_t fraction = 77;
        EXPECT_EQ(ParseGeneralizedTime(c.text, &fraction), c.seconds) << c.text;
        EXPECT_EQ(fraction, c.fraction) << c.text;
        // The fraction pointer is optional; leaving it out must not change the seconds.
        EXPECT_EQ(ParseGeneralizedTime(c.text), c.seconds) << c.text;
    }
    EXPECT_EQ(ParseGeneralizedTime(nullptr), 0);
}

// Formats random moments with the C library and parses them back. The range covers years before
// 1970 and both kinds of century: 2000 is a leap year, 2100 is not.
TEST(ParseGeneralizedTime, AgreesWithTheCLibraryOverFourCenturies) {
    // The fixed seed repeats the same sequence on each run with the same library, so a failing
    // text can be reproduced.
    std::mt19937_64 rng(20240229);
    std::uniform_int_distribution<std::int64_t> pick(-2208988800LL, 32535215999LL); // 1900..3000
    for (int i = 0; i < 20000; ++i) {
        const std::time_t t = static_cast<std::time_t>(pick(rng));
        std::tm tm{};
        // Stops at once if the C library cannot convert the moment, because tm would then hold
        // nothing worth comparing.
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        char text[32];
        // The years drawn have four digits, so the text is always 14 digits and "Z", the shortest
        // form the parser accepts.
        std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &tm);
        ASSERT_EQ(ParseGeneralizedTime(text), static_cast<std::int64_t>(t)) << text;
    }
}

// ---- tokens from the test responder ----

class StampTokenTest : public ::testing::Test {
protected:
    // The certificates are written below the temporary directory, so the directory has to exist
    // first and, in the teardown, go last.
    static void SetUpTestSuite() {
        s_dir = new lvtest::TempDir;
        s_pki = new lvtest::StandardPki(s_dir->Path() / "pki", "http://127.0.0.1:9");
    }
    static void TearDownTestSuite() {
        delete s_pki;
        delete s_dir;
        // Cleared so that a use after the suite's end meets a null pointer and not a freed object.
        s_pki = nullptr;
        s_dir = nullptr;
    }

    // A token over `data` at 2040-06-30 12:34:56.125 UTC (after 2038 on purpose).
    static Bytes Token(const Bytes& data, const std::string& policy = "1.2.3.4.1") {
        // Fixing the clock makes the time in the token predictable. 125000 microseconds written
        // with three digits become ".125", which the parser returns as the fraction 125.
        lvtest::TsaOptions options;
        options.policy = policy;
        options.genTime = kGenTime;
        options.genTimeMicros = 125000;
        options.clockPrecisionDigits = 3;
        lvtest::TsaResponder responder(s_pki->tsa, {&s_pki->inter}, options);
        return responder.MakeTokenForData(data, "sha256", true);
    }

    // Start of 2040 (2208988800) plus 181 days (15638400) plus 12:34:56 (45296) gives 2224672496.
    // That is above 2147483647, so a time held in 32 signed bits anywhere on the way would show up
    // as a wrong value.
    static constexpr std::int64_t kGenTime = 2224672496LL; // 2040-06-30 12:34:56 UTC
    static lvtest::TempDir* s_dir;
    static lvtest::StandardPki* s_pki;
    const Bytes data = lvtest::ToBytes("the signed byte ranges");
};
lvtest::TempDir* StampTokenTest::s_dir = nullptr;
lvtest::StandardPki* StampTokenTest::s_pki = nullptr;

// What both token classes must show for a real token: policy, time, digest, certificate.
template <class Stamp>
void ExpectTokenRead(Stamp& stamp, const Bytes& token, const Bytes& data, const lvtest::TestCert& tsa) {
    // A failed ASSERT in this helper leaves only the helper; the calling test goes on with its own
    // checks of time and fraction.
    stamp.SetToken(token.data(), static_cast<std::int64_t>(token.size()));
    ASSERT_EQ(stamp.GetTokenLength(), static_cast<std::int64_t>(token.size()));
    EXPECT_NE(stamp.GetToken(), token.data()); // a copy of its own
    EXPECT_EQ(0, std::memcmp(stamp.GetToken(), token.data(), token.size()));

    const KELDORTimeStampInfo* info = stamp.GetTokenInfo();
    EXPECT_STREQ(info->policy, "1.2.3.4.1");
    EXPECT_STREQ(info->genTime, "20400630123456.125Z");
    // The digest is computed here from the data and not taken from the token, so the comparison
    // shows that the parsed imprint really belongs to these bytes.
    const Bytes digest = lvtest::TsaResponder::Digest(data, "sha256");
    ASSERT_EQ(info->digestLength, static_cast<int>(digest.size()));
    EXPECT_EQ(0, std::memcmp(info->digest, digest.data(), digest.size()));

    // The blob is a view of the bytes the stamp holds, not a second copy, as the pointer
    // comparison shows.
    const TimeStampToken* blob = stamp.GetTokenBlob();
    ASSERT_EQ(blob->length, token.size());
    EXPECT_EQ(blob->data, stamp.GetToken());
    std::vector<std::uint8_t> buffer(20000);
    // The length goes in as the room in the buffer and comes back as the size of the certificate,
    // so it must be set before the call and read only after it succeeds.
    CertificateBlob cert{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    ASSERT_EQ(KELDORGetTSACert(blob, &cert), KELDOR_OK);
    const Bytes expected = tsa.Der();
    ASSERT_EQ(cert.length, expected.size());
    EXPECT_EQ(0, std::memcmp(buffer.data(), expected.data(), expected.size()));
}

TEST_F(StampTokenTest, VESKO3161TimeStampReadsARealToken) {
    const Bytes token = Token(data);
    VESKO3161TimeStamp stamp;
    ExpectTokenRead(stamp, token, data, s_pki->tsa);
    EXPECT_EQ(stamp.m_stampTime, kGenTime);
    EXPECT_EQ(stamp.m_timeFraction, 125);
}

// Same token and same expectations as for the other class, but here time and fraction are read
// through getters, not from public members.
TEST_F(StampTokenTest, DocTimeStampReadsARealToken) {
    const Bytes token = Token(data);
    DocTimeStamp stamp;
    ExpectTokenRead(stamp, token, data, s_pki->tsa);
    EXPECT_EQ(stamp.GetStampTime(), kGenTime);
    EXPECT_EQ(stamp.GetTimeFraction(), 125);
}

// The road of a real stamp: the token comes from the loopback TSA over HTTP, and the stamp's
// token view is what the core library verifies.
TEST(StampTokenOverHttp, DocTimeStampTokenFromTheLoopbackTsaVerifies) {
    lvtest::TempDir dir;
    // The server has to be running before the certificates are made, because they take its base
    // URL; only then can it be given the signer from those certificates. This fixes the order of
    // the three steps.
    lvtest::TestTsaServer tsa;
    lvtest::StandardPki pki(dir.Path() / "pki", tsa.Http().BaseUrl());
    tsa.SetSigner(pki.tsa, {&pki.inter});

    const Bytes data = lvtest::ToBytes("bytes of the document");
    const Bytes sha256 = lvtest::TsaResponder::Digest(data, "sha256");
    TimeStampRequest request{};
    // The object identifier of SHA-256; it has to name the algorithm that produced the digest
    // copied in below.
    std::strcpy(request.digest.oid, "2.16.840.1.101.3.4.2.1");
    std::memcpy(request.digest.digest, sha256.data(), sha256.size());
    request.digest.length = static_cast<std::uint32_t>(sha256.size());
    request.option1 = 1;
    request.option2 = 1;
    KELDORConnection connection{};
    // Copies at most one byte less than the field holds. The structure was zeroed above, so the
    // last byte stays zero and the URL is terminated even if it is cut.
    std::strncpy(connection.url, tsa.Url().c_str(), sizeof connection.url - 1);
    connection.timeoutMs = 10000;
    std::vector<std::uint8_t> buffer(16384);
    TimeStampTokenBuffer out{};
    out.data = buffer.data();
    // Capacity on the way in, token length on the way out; SetToken below relies on the updated
    // value, not on the buffer's 16384 bytes.
    out.length = static_cast<std::uint32_t>(buffer.size());
    ASSERT_EQ(KELDORHTTP3161CreateTimeStampToken(&connection, &request, &out), KELDOR_OK);

    DocTimeStamp stamp;
    stamp.SetToken(buffer.data(), out.length);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // The responder stamps with the current time here, so the test allows five minutes either way
    // instead of an exact value.
    EXPECT_LE(std::llabs(stamp.GetStampTime() - now), 300);
    EXPECT_STREQ(stamp.GetTokenInfo()->policy, "1.2.3.4.1");
    // Verifying against the digest that was requested ties the stamp's token view to the original
    // data, not just to a well-formed token.
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(stamp.GetTokenBlob(), &request.digest, nullptr, nullptr), KELDOR_OK);
}

// This class stores the token without parsing it: the length is right, but the time text stays
// empty even though the token is a real one.
TEST_F(StampTokenTest, PlainTimeStampsOnlyKeepTheBytes) {
    const Bytes token = Token(data);
    UnSupportedTimeStamp stamp;
    stamp.SetToken(token.data(), static_cast<std::int64_t>(token.size()));
    EXPECT_EQ(stamp.GetTokenLength(), static_cast<std::int64_t>(token.size()));
    EXPECT_EQ(stamp.GetTokenInfo()->genTime[0], '\0');
}

// SetToken always replaces the bytes, but replaces the parsed information only when the new token
// can be read. After a bad or empty token, the information therefore still describes the earlier
// one, and callers must not take it as proof that the current bytes are readable.
TEST_F(StampTokenTest, UnreadableOrEmptyTokenKeepsTheEarlierInformation) {
    const Bytes token = Token(data);
    VESKO3161TimeStamp stamp;
    stamp.SetToken(token.data(), static_cast<std::int64_t>(token.size()));
    ASSERT_EQ(stamp.m_stampTime, kGenTime);

    const Bytes junk = {0x30, 0x03, 0x02, 0x01, 0x05};
    stamp.SetToken(junk.data(), static_cast<std::int64_t>(junk.size()));
    EXPECT_EQ(stamp.GetTokenLength(), 5); // kept, though unreadable
    EXPECT_EQ(stamp.m_stampTime, kGenTime);
    EXPECT_STREQ(stamp.GetTokenInfo()->policy, "1.2.3.4.1");

    // Clearing drops the bytes, and the blob view follows with a null pointer and length 0; only
    // the parsed values stay.
    stamp.SetToken(nullptr, 0);
    EXPECT_EQ(stamp.GetToken(), nullptr);
    EXPECT_EQ(stamp.GetTokenLength(), 0);
    EXPECT_EQ(stamp.GetTokenBlob()->data, nullptr);
    EXPECT_EQ(stamp.GetTokenBlob()->length, 0u);
    EXPECT_EQ(stamp.m_stampTime, kGenTime);

    // Setting a stamp's own token again is safe.
    DocTimeStamp doc;
    doc.SetToken(token.data(), static_cast<std::int64_t>(token.size()));
    // The source pointer is the very buffer that SetToken is about to replace, so the new copy
    // must be made before the old bytes are released.
    doc.SetToken(doc.GetToken(), doc.GetTokenLength());
    ASSERT_EQ(doc.GetTokenLength(), static_cast<std::int64_t>(token.size()));
    EXPECT_EQ(0, std::memcmp(doc.GetToken(), token.data(), token.size()));
    EXPECT_EQ(doc.GetStampTime(), kGenTime);
}

// ---- CheckProducer ----

TEST(VESKO3161TimeStamp, CheckProducerLowersTheHoleForOtherWriters) {
    // The result and the length are independent: revision 17 under the expected name returns 0 and
    // still lowers the length. The name must match exactly, including case and without a suffix.
    // With that name, the length stays for revisions 0 and 16 unless the first imprint value is 1.
    struct Case {
        const char* producer;
        int imprint0;
        int revision;
        bool lowered;
        bool sameName;
    } cases[] = {
        {"lumi_VESKO.KAVELMOR", 0, 16, false, true},
        {"lumi_VESKO.KAVELMOR", 0, 0, false, true},
        {"lumi_VESKO.KAVELMOR", 0, 17, true, true},
        {"lumi_VESKO.KAVELMOR", 0, -1, true, true}, // taken as unsigned
        {"lumi_VESKO.KAVELMOR", 1, 16, true, true},
        {"lumi_VESKO.KAVELMOR", 2, 16, false, true},
        {"lumi_VESKO.KAVELMOR.for_Acrobat", 0, 16, true, false},
        {"LUMI_VESKO.KAVELMOR", 0, 16, true, false},
        {"", 0, 16, true, false},
    };
    for (const Case& c : cases) {
        VESKO3161TimeStamp stamp;
        stamp.m_producerName = c.producer;
        stamp.m_imprintInfo[0] = c.imprint0;
        stamp.m_producerRevision = c.revision;
        // 8194 is the hole of "<", 8192 digits and ">". A lowered length is one byte less, 8193,
        // and is passed back through the same variable.
        std::int64_t length = 8194;
        const int rc = stamp.CheckProducer(length);
        EXPECT_EQ(length, c.lowered ? 8193 : 8194) << c.producer << " " << c.imprint0 << " " << c.revision;
        EXPECT_EQ(rc == 0, c.sameName) << c.producer;
    }
}

// ---- validation material ----

struct CertList {
    // Owns the bytes that the entries point into, so it must live as long as they are used. A
    // copied CertList would still point into the original's bytes.
    std::vector<Bytes> bytes;
    std::vector<CertificateBlob> entries;
    explicit CertList(std::vector<std::string> texts) {
        for (const auto& t : texts)
            bytes.push_back(lvtest::ToBytes(t));
        for (auto& b : bytes)
            entries.push_back(CertificateBlob{b.data(), static_cast<std::uint32_t>(b.size()), 2});
        // A null data pointer ends the list, since no count travels with it; an empty list is this
        // entry alone.
        entries.push_back(CertificateBlob{nullptr, 0, 0});
    }
    const CertificateBlob* Get() const { return entries.data(); }
};

// Uses the stored length because the bytes carry no terminating zero.
std::string Text(const CertificateBlob* e) { return std::string(reinterpret_cast<const char*>(e->data), e->length); }

// The signer list is cut to its first entry, while chain and revocation lists are taken whole. The
// last chain certificate is the final entry before the terminator, "sub" out of three.
TEST(ValidationMaterial, DeepCopiesAndLastChainCertificate) {
    CertList signer({"tsa", "ignored"});
    CertList chain({"root", "inter", "sub"});
    CertList crls({"crl1", "crl2"});
    VESKO3161TimeStamp stamp;
    EXPECT_TRUE(stamp.HasNoChainCertificates());
    EXPECT_EQ(stamp.GetLastChainCertificate(), nullptr);

    stamp.SetValidationMaterial(signer.Get(), chain.Get(), crls.Get());
    // Changing the source after the call would turn "tsa" into "Xsa" if the stamp had kept
    // pointers instead of copies.
    signer.bytes[0][0] = 'X'; // the stamp holds copies
    chain.bytes[2][0] = 'X';
    ASSERT_FALSE(stamp.HasNoChainCertificates());
    ASSERT_NE(stamp.GetLastChainCertificate(), nullptr);
    EXPECT_EQ(Text(stamp.GetLastChainCertificate()), "sub");
    EXPECT_EQ(Text(stamp.GetSignerCertificate()), "tsa");
    EXPECT_EQ(stamp.GetSignerCertificate()[1].data, nullptr); // a single entry
    EXPECT_EQ(lvts::CountCertificateList(stamp.GetChainCertificates()), 3u);
    EXPECT_EQ(lvts::CountCertificateList(stamp.GetRevocationLists()), 2u);
    EXPECT_EQ(stamp.GetRevocationLists()[1].format, 2u);

    // A list whose first entry has no data is empty; null lists too.
    CertList none({});
    DocTimeStamp doc;
    doc.SetValidationMaterial(nullptr, none.Get(), nullptr);
    EXPECT_TRUE(doc.HasNoChainCertificates());
    EXPECT_EQ(doc.GetChainCertificates(), nullptr);
    EXPECT_EQ(doc.GetSignerCertificate(), nullptr);

    // Re-setting from the stamp's own lists keeps them intact.
    stamp.SetValidationMaterial(stamp.GetSignerCertificate(), stamp.GetChainCertificates(), stamp.GetRevocationLists());
    EXPECT_EQ(Text(stamp.GetLastChainCertificate()), "sub");
    EXPECT_EQ(Text(stamp.GetSignerCertificate()), "tsa");
}

// The end of a list is marked by a null pointer, not by length 0: the first entry has no bytes but
// a valid pointer, so the count is 2. Freeing also sets the caller's pointer to null.
TEST(ValidationMaterial, EmptyEntryDataIsNotTheEnd) {
    std::uint8_t byte = 0;
    CertificateBlob list[] = {{&byte, 0, 2}, {&byte, 1, 2}, {nullptr, 0, 0}};
    CertificateBlob* copy = lvts::CopyCertificateList(list);
    EXPECT_EQ(lvts::CountCertificateList(copy), 2u);
    lvts::FreeCertificateList(copy);
    EXPECT_EQ(copy, nullptr);
}

// ---- defaults, copies and the list ----

TEST(TimeStampDefaults, AfterConstruction) {
    // A new stamp has status 2500 and is extended by no other stamp, which is index -1, because 0
    // is a valid list position. The copy tests expect the same two values again.
    VESKO3161TimeStamp s;
    EXPECT_EQ(s.m_verifyResult.status, 2500);
    EXPECT_EQ(s.m_timeStampFlags, -1);
    EXPECT_TRUE(s.m_hasTimeStampFlags);
    EXPECT_TRUE(s.m_producerNameIsString);
    EXPECT_FALSE(s.m_hasPropBuild);
    EXPECT_EQ(s.GetExtendedByIndex(), -1);
    EXPECT_EQ(s.GetIndex(), 0);
    for (int v : s.m_imprintInfo)
        EXPECT_EQ(v, 0);

    DocTimeStamp d;
    EXPECT_EQ(d.m_verifyResult.status, 2500);
    EXPECT_EQ(d.GetExtendedByIndex(), -1);
    EXPECT_FALSE(d.HasBuildProperties());

    // The defaults of the interface hold no VRI data and ignore what is set.
    UnSupportedTimeStamp u;
    u.SetVRITime("20240101");
    u.SetHasVRIEntry(true);
    u.SetExtensionStamp(true);
    EXPECT_TRUE(u.GetVRITime().IsEmpty());
    EXPECT_FALSE(u.HasVRIEntry());
    EXPECT_FALSE(u.IsExtensionStamp());
    CString key = "untouched";
    // Returns -1 and leaves the key alone, so a caller must look at the result before using the
    // key.
    EXPECT_EQ(u.ComputeVRIKey(key, nullptr, 0), -1);
    EXPECT_EQ(key, CString("untouched"));
}

// Gives the source values that differ from the defaults, so a field the copy forgot would show.
// The record is carried over; the verification outcome is not, because it belongs to the source's
// own check.
TEST_F(StampTokenTest, VESKO3161CopyTakesTheRecordButNotTheResults) {
    const Bytes token = Token(data);
    VESKO3161TimeStamp src;
    src.SetFieldName("Sig1");
    src.SetFormatVersion(2, 0);
    src.SetFormatCopy(2, 0);
    src.SetIndex(4);
    src.SetToken(token.data(), static_cast<std::int64_t>(token.size()));
    src.AddByteRange(HashByteRange(0, 100));
    src.AddByteRange(HashByteRange(120, 50));
    src.m_name = "name";
    src.m_imprintInfo[16] = 9;
    src.m_zoneId = 3;
    src.m_zoneOffsetMinutes = 540;
    src.m_zoneText = "JST";
    src.m_timeStampFlags = 6;
    src.m_hasPropUnderscoreBuild = true;
    src.m_producerNameIsString = false;
    src.m_producerName = "lumi_VESKO.KAVELMOR";
    src.m_producerRevision = 16;
    src.SetHasVRIEntry(true);
    src.SetVRITime("D:20400630");
    src.SetExtensionStamp(true);
    CertList chain({"root"});
    src.SetValidationMaterial(nullptr, chain.Get(), nullptr);
    // These three results must not reach the copy: status 2501 falls back to 2500, index 7 to -1,
    // and the reference to an empty text.
    src.m_verifyResult = VerifyResult{2501, 1, 2513, 2515};
    src.SetExtendedByIndex(7);
    src.SetVerifyReference("ref");

    TimeStampArrayEx list;
    ASSERT_EQ(list.Add(src), 0);
    auto* copy = dynamic_cast<VESKO3161TimeStamp*>(list.Get(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetFieldName(), CString("Sig1"));
    EXPECT_EQ(copy->GetFormatVersionMajor(), 2);
    EXPECT_EQ(copy->GetFormatMajor(), 2);
    EXPECT_EQ(copy->GetIndex(), 4);
    EXPECT_EQ(copy->GetTokenLength(), static_cast<std::int64_t>(token.size()));
    EXPECT_STREQ(copy->GetTokenInfo()->policy, "1.2.3.4.1"); // parsed again
    EXPECT_EQ(copy->m_stampTime, kGenTime);
    EXPECT_EQ(copy->GetByteRanges(), src.GetByteRanges());
    EXPECT_EQ(copy->m_name, CString("name"));
    EXPECT_EQ(copy->m_imprintInfo[16], 9);
    EXPECT_EQ(copy->m_zoneOffsetMinutes, 540);
    EXPECT_EQ(copy->m_zoneText, CString("JST"));
    EXPECT_EQ(copy->m_timeStampFlags, 6);
    EXPECT_TRUE(copy->m_hasPropUnderscoreBuild);
    EXPECT_FALSE(copy->m_producerNameIsString);
    EXPECT_EQ(copy->m_producerRevision, 16);
    EXPECT_TRUE(copy->HasVRIEntry());
    EXPECT_EQ(copy->GetVRITime(), CString("D:20400630"));
    EXPECT_TRUE(copy->IsExtensionStamp());
    ASSERT_NE(copy->GetLastChainCertificate(), nullptr);
    // Different addresses show that the copy owns its certificate bytes, so source and copy can be
    // destroyed in either order.
    EXPECT_NE(copy->GetLastChainCertificate()->data, src.GetLastChainCertificate()->data);
    EXPECT_EQ(copy->m_verifyResult.status, 2500);
    EXPECT_EQ(copy->m_verifyResult.chain, 0);
    EXPECT_EQ(copy->GetExtendedByIndex(), -1);
    EXPECT_TRUE(copy->GetVerifyReference().IsEmpty());
}

TEST_F(StampTokenTest, DocTimeStampCopyTakesTheSourcesInformation) {
    const Bytes token = Token(data);
    DocTimeStamp src;
    src.SetFormatVersion(3, 0);
    src.SetFormatCopy(3, 0);
    src.SetToken(token.data(), static_cast<std::int64_t>(token.size()));
    src.AddByteRange(HashByteRange(0, 10));
    src.AddByteRange(HashByteRange(8206, 5));
    // Works on a copy of the information and sets a policy that the token does not contain. If the
    // copied stamp parsed its token again, "1.2.3.4.1" would come back instead of "9.9.9".
    KELDORTimeStampInfo info = *src.GetTokenInfo();
    std::strcpy(info.policy, "9.9.9");
    src.SetTokenInfo(info); // what the source holds wins over a fresh parse
    src.SetHasBuildProperties(true);
    src.m_producerName = "lumi_VESKO.KAVELMOR";
    src.m_producerRevision = 3;
    src.m_verifyResult.status = 2501;
    src.SetExtendedByIndex(2);

    TimeStampArrayEx list;
    ASSERT_EQ(list.Add(src), 0);
    auto* copy = dynamic_cast<DocTimeStamp*>(list.Get(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetTokenInfo()->policy, "9.9.9");
    EXPECT_EQ(copy->GetStampTime(), kGenTime);
    EXPECT_EQ(copy->GetTimeFraction(), 125);
    EXPECT_EQ(copy->GetFormatMajor(), 3);
    EXPECT_TRUE(copy->HasBuildProperties());
    EXPECT_EQ(copy->m_producerRevision, 3);
    EXPECT_EQ(copy->GetByteRanges().size(), 2u);
    EXPECT_EQ(copy->m_verifyResult.status, 2500);
    EXPECT_EQ(copy->GetExtendedByIndex(), -1);
}

// The two token classes copy only from their own kind. Given the other one, CopyFrom changes
// nothing, not even shared fields such as name and index, and reports no error.
TEST(TimeStampCopy, AcrossClassesCopiesNothing) {
    DocTimeStamp doc;
    doc.SetFieldName("Doc");
    doc.SetIndex(3);
    doc.SetVRITime("T");
    VESKO3161TimeStamp stamp;
    stamp.SetFieldName("Own");
    stamp.m_name = "kept";
    stamp.CopyFrom(doc);
    EXPECT_EQ(stamp.GetFieldName(), CString("Own"));
    EXPECT_EQ(stamp.GetIndex(), 0);
    EXPECT_TRUE(stamp.GetVRITime().IsEmpty());
    EXPECT_EQ(stamp.m_name, CString("kept"));

    doc.CopyFrom(stamp);
    EXPECT_EQ(doc.GetFieldName(), CString("Doc"));

    // The plain classes take the base copy from any stamp, never the token or ranges.
    stamp.SetToken(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    stamp.AddByteRange(HashByteRange(0, 1));
    stamp.SetFormatVersion(2, 0);
    UnSupportedTimeStamp u;
    u.CopyFrom(stamp);
    EXPECT_EQ(u.GetFieldName(), CString("Own"));
    EXPECT_EQ(u.GetFormatVersionMajor(), 2);
    EXPECT_EQ(u.GetTokenLength(), 0);
    EXPECT_TRUE(u.GetByteRanges().empty());
}

// Add returns the position of the new copy, or -1 for a kind the list does not take, which leaves
// the count as it was. Get answers null outside the range, so callers have to check it.
TEST(TimeStampArrayEx, AddAssignClearGet) {
    TimeStampArrayEx list;
    DocTimeStamp doc;
    doc.m_verifyResult.status = 2501;
    doc.SetIndex(0);
    VESKO3161TimeStamp own;
    own.SetIndex(1);
    UnSupportedTimeStamp other;
    other.SetFormatVersion(7, 1);
    PDFTimeStampInfo legacy;

    EXPECT_EQ(list.Add(doc), 0);
    EXPECT_EQ(list.Add(own), 1);
    EXPECT_EQ(list.Add(other), 2);
    EXPECT_EQ(list.Add(legacy), -1); // never listed
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_NE(list.Get(0), &doc);
    // The source was set to 2501; the stored copy is back at 2500, so adding a stamp to a list
    // loses its verification result.
    EXPECT_EQ(dynamic_cast<DocTimeStamp*>(list.Get(0))->m_verifyResult.status, 2500);
    EXPECT_NE(dynamic_cast<VESKO3161TimeStamp*>(list.Get(1)), nullptr);
    EXPECT_EQ(list.Get(2)->GetFormatVersionMajor(), 7);
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);

    TimeStampArrayEx second;
    second.Add(own);
    // Assign replaces what the list held: the one stamp added before is gone, and three new copies
    // stand in its place.
    second.Assign(list);
    ASSERT_EQ(second.GetCount(), 3);
    EXPECT_NE(second.Get(0), list.Get(0));
    EXPECT_NE(dynamic_cast<DocTimeStamp*>(second.Get(0)), nullptr);
    // Emptying the target before copying would lose the stamps here, since source and target are
    // the same list.
    second.Assign(second); // assigning a list to itself keeps it
    EXPECT_EQ(second.GetCount(), 3);
    second.Clear();
    EXPECT_EQ(second.GetCount(), 0);
    EXPECT_EQ(list.GetCount(), 3);
}

} // namespace
