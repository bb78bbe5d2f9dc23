/*
 * Pins the binary layout of the public records and checks what the calls that fill them write. The
 * static assertions stop the build when a field moves; the tests then read tokens made in-process,
 * without HTTP, through the information, certificate and store calls. Output calls follow a common
 * pattern: the caller states a size or capacity, and a short buffer gets an error together with
 * the length needed. Certificate stores are created by the library, filled in order and freed by
 * the library, which refuses a record it did not set up.
 */
#include "KeldorFixture.h"

#include <cstddef>

using namespace keldortest;

// The records are shared with every caller: their layout is part of the interface.
static_assert(sizeof(DigestRecord) == 260);
static_assert(sizeof(DigestRecordV1) == 172);
// The length at 8 follows an 8-byte pointer and the total is padded to 16, so these figures hold
// for 64-bit builds.
static_assert(sizeof(TimeStampToken) == 16 && offsetof(TimeStampToken, length) == 8);
static_assert(sizeof(TimeStampTokenBuffer) == 32 && offsetof(TimeStampTokenBuffer, reserved1) == 16 &&
              offsetof(TimeStampTokenBuffer, reserved2) == 24);
// The digest record fills bytes 0 to 259, the policy takes 128 bytes up to 388, and two 4-byte
// options end the record at 396.
static_assert(sizeof(TimeStampRequest) == 396 && offsetof(TimeStampRequest, policy) == 260 &&
              offsetof(TimeStampRequest, option1) == 388 && offsetof(TimeStampRequest, option2) == 392);
// The URL has 256 bytes and the time-out 4; bytes 260 to 263 are padding that brings the parent to
// an 8-byte boundary.
static_assert(sizeof(KELDORConnection) == 272 && offsetof(KELDORConnection, timeoutMs) == 256 &&
              offsetof(KELDORConnection, parent) == 264);
// The proxy string has 132 - 4 = 128 bytes and the auth block 904 - 136 = 768.
static_assert(offsetof(ProxySettings, proxy) == 4 && offsetof(ProxySettings, interactive) == 132 &&
              offsetof(ProxySettings, auth) == 136 && offsetof(ProxySettings, parent) == 904 &&
              sizeof(ProxySettings) == 912);
static_assert(sizeof(CertificateBlob) == 16 && offsetof(CertificateBlob, format) == 12);
static_assert(sizeof(KELDORCertNode) == 24 && offsetof(KELDORCertNode, next) == 16);
static_assert(sizeof(KELDORCertStore) == 24 && offsetof(KELDORCertStore, caCertificates) == 8 &&
              offsetof(KELDORCertStore, crls) == 16);
// This is also the number a caller has to put in the size field, so growing the record would shut
// out callers built with 1048.
static_assert(sizeof(KELDORTimeStampInfo) == 1048);
// Field sizes follow from neighbouring offsets: the digest has 396 - 268 = 128 bytes, the serial
// 440 - 400 = 40, and the TSA name runs from 536 to the end at 1048, which is 512.
static_assert(offsetof(KELDORTimeStampInfo, version) == 8 && offsetof(KELDORTimeStampInfo, policy) == 12 &&
              offsetof(KELDORTimeStampInfo, hashAlgorithm) == 140 && offsetof(KELDORTimeStampInfo, digest) == 268 &&
              offsetof(KELDORTimeStampInfo, digestLength) == 396 && offsetof(KELDORTimeStampInfo, serial) == 400 &&
              offsetof(KELDORTimeStampInfo, serialLength) == 440 && offsetof(KELDORTimeStampInfo, genTime) == 444 &&
              offsetof(KELDORTimeStampInfo, accuracySeconds) == 476 &&
              offsetof(KELDORTimeStampInfo, accuracyMillis) == 480 &&
              offsetof(KELDORTimeStampInfo, accuracyMicros) == 484 && offsetof(KELDORTimeStampInfo, ordering) == 488 &&
              offsetof(KELDORTimeStampInfo, tsaName) == 536);
static_assert(sizeof(KELDORTimeStampInfoV1) == 880 && offsetof(KELDORTimeStampInfoV1, genTime) == 312);
static_assert(sizeof(KELDORUser) == 520);
// The hash value has 684 - 644 = 40 bytes and the signature value 2424 - 1400 = 1024.
static_assert(sizeof(TacCertificateInfo) == 2428 && offsetof(TacCertificateInfo, holder) == 4 &&
              offsetof(TacCertificateInfo, hashAlgorithm) == 516 && offsetof(TacCertificateInfo, hashValue) == 644 &&
              offsetof(TacCertificateInfo, hashLength) == 684 && offsetof(TacCertificateInfo, issuer) == 688 &&
              offsetof(TacCertificateInfo, serial) == 1200 && offsetof(TacCertificateInfo, validityStart) == 1208 &&
              offsetof(TacCertificateInfo, validityEnd) == 1240 &&
              offsetof(TacCertificateInfo, signatureAlgorithm) == 1272 &&
              offsetof(TacCertificateInfo, signatureValue) == 1400 &&
              offsetof(TacCertificateInfo, signatureLength) == 2424);
static_assert(sizeof(TimingMetricsRecord) == 72 && offsetof(TimingMetricsRecord, offset) == 32 &&
              offsetof(TimingMetricsRecord, delay) == 36 && offsetof(TimingMetricsRecord, expiration) == 40);
static_assert(sizeof(TimingPolicyRecord) == 136 && offsetof(TimingPolicyRecord, offset) == 128 &&
              offsetof(TimingPolicyRecord, delay) == 132);

TEST_F(KeldorTest, InformationRecordsCarryWhatTheTsaChose) {
    lvtest::TsaOptions o;
    o.genTime = 1704110400; // 2024-01-01 12:00:00 UTC
    // 123000 microseconds shown with 3 digits give the .123 expected in genTime below.
    o.genTimeMicros = 123000;
    o.clockPrecisionDigits = 3;
    o.accuracySeconds = 1;
    o.accuracyMillis = 5;
    o.accuracyMicros = 7;
    o.ordering = true;
    o.tsaName = true;
    o.policy = "1.2.3.4.9";
    lvtest::TsaResponder responder(pki.tsa, {&pki.inter}, o);
    const Bytes token = responder.MakeTokenForData(data, "sha384");
    // The token record is a pointer and a length, so the bytes stay in a named variable that lives
    // as long as the record.
    const TimeStampToken t = Token(token);

    KELDORTimeStampInfo info{};
    info.size = 1048;
    ASSERT_EQ(KELDORGetTimeStampInfoEx(&t, &info), 1);
    EXPECT_EQ(info.size, 1048u);
    EXPECT_EQ(info.version, 1);
    EXPECT_STREQ(info.policy, "1.2.3.4.9");
    EXPECT_STREQ(info.hashAlgorithm, "2.16.840.1.101.3.4.2.2");
    // SHA-384 gives 48 bytes, more than the 40 of the older record, which the check on the older
    // record relies on.
    EXPECT_EQ(info.digestLength, 48);
    const DigestRecord digest = DigestOf(data, KELDOR_HASH_SHA384);
    EXPECT_EQ(std::memcmp(info.digest, digest.digest, 48), 0);
    EXPECT_STREQ(info.genTime, "20240101120000.123Z");
    EXPECT_EQ(info.accuracySeconds, 1);
    EXPECT_EQ(info.accuracyMillis, 5);
    EXPECT_EQ(info.accuracyMicros, 7);
    EXPECT_EQ(info.ordering, 1);
    EXPECT_EQ(std::string(info.tsaName), "CN=tsa,O=LV Test PKI");
    EXPECT_GE(info.serialLength, 1);

    KELDORTimeStampInfoV1 old{};
    ASSERT_EQ(KELDORGetTimeStampInfo(&t, &old), 1);
    // Reads at the raw offset, as a caller built against the older layout would, and not through
    // the field name.
    const char* genTimeAt312 = reinterpret_cast<const char*>(&old) + 312;
    EXPECT_STREQ(genTimeAt312, "20240101120000.123Z");
    // The digest has 48 bytes and the older field takes 40. The length reports what was stored, so
    // it can't be taken for the full digest length.
    EXPECT_EQ(old.digestLength, 40) << "cut to its field";
    EXPECT_EQ(old.ordering, 1);

    lvtest::TsaResponder plain(pki.tsa, {&pki.inter});
    const Bytes plainToken = plain.MakeTokenForData(data);
    const TimeStampToken p = Token(plainToken);
    // This responder runs on default options, so ordering, accuracy and name are absent from the
    // token and come out as zeros and an empty string, not as errors.
    KELDORTimeStampInfo bare{};
    bare.size = 1048;
    ASSERT_EQ(KELDORGetTimeStampInfoEx(&p, &bare), 1);
    EXPECT_EQ(bare.ordering, 0);
    EXPECT_EQ(bare.accuracySeconds + bare.accuracyMillis + bare.accuracyMicros, 0);
    EXPECT_STREQ(bare.tsaName, "");
}

TEST_F(KeldorTest, InformationArguments) {
    const Bytes token = TokenBy(pki.tsa, data);
    const TimeStampToken t = Token(token);
    KELDORTimeStampInfo info{};
    // Eight bytes short of the record: the size is checked even though the memory behind it is
    // large enough.
    info.size = 1040;
    EXPECT_EQ(KELDORGetTimeStampInfoEx(&t, &info), KELDOR_ERR_BAD_ARGUMENT);
    info.size = 1048;
    EXPECT_EQ(KELDORGetTimeStampInfoEx(nullptr, &info), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORGetTimeStampInfoEx(&t, nullptr), KELDOR_ERR_BAD_ARGUMENT);
    const Bytes garbage = lvtest::ToBytes("0123456789");
    const TimeStampToken g = Token(garbage);
    EXPECT_EQ(KELDORGetTimeStampInfoEx(&g, &info), KELDOR_VERIFY_UNREADABLE);
    KELDORTimeStampInfoV1 old{};
    EXPECT_EQ(KELDORGetTimeStampInfo(&g, &old), KELDOR_VERIFY_UNREADABLE);
    // A certificate is DER but no token.
    const Bytes cert = pki.root.Der();
    const TimeStampToken c = Token(cert);
    EXPECT_EQ(KELDORGetTimeStampInfoEx(&c, &info), KELDOR_VERIFY_UNREADABLE);
}

TEST_F(KeldorTest, TsaCertificateOfAToken) {
    const Bytes token = TokenBy(pki.tsa, data);
    const TimeStampToken t = Token(token);
    const Bytes expected = pki.tsa.Der();

    // One byte too few is the tightest case for the capacity check.
    Bytes buffer(expected.size() - 1);
    CertificateBlob blob{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    EXPECT_EQ(KELDORGetTSACert(&t, &blob), KELDOR_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(blob.length, expected.size());
    buffer.resize(expected.size());
    // The blob is built anew because the failed call changed its length and the resize may have
    // moved the buffer.
    blob = {buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    ASSERT_EQ(KELDORGetTSACert(&t, &blob), 1);
    EXPECT_EQ(blob.length, expected.size());
    EXPECT_EQ(blob.format, static_cast<std::uint32_t>(KELDOR_FORMAT_DER));
    EXPECT_EQ(buffer, expected) << "the signer's certificate, not the intermediate sent with it";

    // Without certReq the TSA leaves its certificate out. The token is still readable, so the
    // answer is a missing certificate and not an unreadable token.
    const Bytes bare = TokenBy(pki.tsa, data, /*certReq=*/false);
    const TimeStampToken b = Token(bare);
    blob = {buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    EXPECT_EQ(KELDORGetTSACert(&b, &blob), KELDOR_ERR_NO_TSA_CERT);
    const Bytes garbage = lvtest::ToBytes("xyz");
    const TimeStampToken g = Token(garbage);
    EXPECT_EQ(KELDORGetTSACert(&g, &blob), KELDOR_VERIFY_UNREADABLE);
    EXPECT_EQ(KELDORGetTSACert(&t, nullptr), KELDOR_ERR_BAD_ARGUMENT);
}

TEST_F(KeldorTest, NoTimeAttributeCertificates) {
    const Bytes token = TokenBy(pki.tsa, data);
    const TimeStampToken t = Token(token);
    Bytes buffer(4000);
    CertificateBlob tac{buffer.data(), 4000, 0};
    EXPECT_EQ(KELDORGetTAC(&t, &tac), KELDOR_ERR_NO_TAC);
    TacCertificateInfo info;
    // The pattern makes sure that the version of 0 checked below was written by the call and was
    // not there before.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(KELDORGetTACCertInfo(&tac, &info), KELDOR_ERR_NO_TAC);
    EXPECT_EQ(info.version, 0);
    TimingMetricsRecord metrics{};
    TimingPolicyRecord policy{};
    EXPECT_EQ(KELDORGetTACTimingMetrics(&tac, &metrics), KELDOR_ERR_NO_TAC);
    EXPECT_EQ(KELDORGetTACTimingPolicy(&tac, &policy), KELDOR_ERR_NO_TAC);
    // A null token is reported as a bad argument, ahead of the answer that there is no such
    // certificate.
    EXPECT_EQ(KELDORGetTAC(nullptr, &tac), KELDOR_ERR_BAD_ARGUMENT);
}

TEST_F(KeldorTest, StoreListsKeepCopiesInOrder) {
    KELDORCertStore* store = KELDORCreateCertStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->tag, 24u);
    EXPECT_EQ(store->caCertificates, nullptr);
    EXPECT_EQ(store->crls, nullptr);

    Bytes root = pki.root.Der();
    const Bytes interPem = lvtest::ToBytes(pki.inter.Pem());
    // With KELDOR_FORMAT_DETECT the library works the format out from the bytes and records it in
    // the node: 2 for the DER root, 3 for the PEM intermediate.
    CertificateBlob a = Blob(root, KELDOR_FORMAT_DETECT);
    CertificateBlob b = Blob(interPem, KELDOR_FORMAT_DETECT);
    ASSERT_EQ(KELDORAddCACert(store, &a), 1);
    ASSERT_EQ(KELDORAddCACert(store, &b), 1);
    root.assign(root.size(), 0); // the store holds its own copy
    const Bytes rootAgain = pki.root.Der();
    ASSERT_NE(store->caCertificates, nullptr);
    EXPECT_EQ(Bytes(store->caCertificates->data, store->caCertificates->data + store->caCertificates->length),
              rootAgain);
    EXPECT_EQ(store->caCertificates->format, 2u);
    // The second certificate hangs behind the first, so the list keeps the order of the calls.
    ASSERT_NE(store->caCertificates->next, nullptr);
    EXPECT_EQ(store->caCertificates->next->format, 3u);
    EXPECT_EQ(store->caCertificates->next->next, nullptr);

    CertificateBlob crl = Blob(pki.interCrl, KELDOR_FORMAT_DER);
    EXPECT_EQ(KELDORAddCRL(store, &crl), 1);
    EXPECT_EQ(store->crls->length, pki.interCrl.size());

    // The PEM header alone is not enough: the content has to decode as a certificate before it
    // enters the list.
    const Bytes junk = lvtest::ToBytes("-----BEGIN CERTIFICATE-----\nnope\n");
    CertificateBlob bad = Blob(junk, KELDOR_FORMAT_DETECT);
    EXPECT_EQ(KELDORAddCACert(store, &bad), KELDOR_ERR_BAD_ARGUMENT);
    // Sound DER of the wrong kind is refused too, so a certificate can't end up among the CRLs.
    CertificateBlob certAsCrl = Blob(rootAgain, KELDOR_FORMAT_DER);
    EXPECT_EQ(KELDORAddCRL(store, &certAsCrl), KELDOR_ERR_BAD_ARGUMENT);
    // The certificate itself is good; the format number alone is at fault, and it has its own
    // code.
    CertificateBlob wrongFormat = Blob(rootAgain, 4);
    EXPECT_EQ(KELDORAddCACert(store, &wrongFormat), KELDOR_ERR_CERT_FORMAT);
    CertificateBlob empty{nullptr, 0, 2};
    EXPECT_EQ(KELDORAddCACert(store, &empty), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORAddCACert(nullptr, &a), KELDOR_ERR_BAD_ARGUMENT);

    // A zeroed record has the right layout but not the tag of 24 that a created store carries, so
    // it can be neither filled nor freed.
    KELDORCertStore fake{};
    EXPECT_EQ(KELDORAddCACert(&fake, &a), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORFreeCertStore(&fake), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORFreeCertStore(nullptr), KELDOR_ERR_BAD_ARGUMENT);
    // Comes last, since the checks above read the nodes through the store.
    EXPECT_EQ(KELDORFreeCertStore(store), 1);
}

TEST(KeldorVersion, WritesWhatIsAskedFor) {
    // -1 fails both range checks below, so the call must have written the two numbers; the null
    // third argument is skipped.
    int major = -1;
    int minor = -1;
    EXPECT_EQ(KELDORGetSoftwareVer(&major, &minor, nullptr), 1);
    EXPECT_GE(major, 1);
    EXPECT_GE(minor, 0);
    EXPECT_EQ(KELDORGetSoftwareVer(nullptr, nullptr, nullptr), 1);
}
