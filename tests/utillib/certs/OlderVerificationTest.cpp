// The older verification entry points: the oldest routine with its CRLOption record and the
// cache-based routine, both with DigestRecordV1.
#include "CTovrinutilApp.h"
#include "OlderTokenVerifier.h"
#include "LoopbackHttpServer.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TsaResponder.h"
#include "UtilCertsFixture.h"

#include <cstring>
#include <ctime>

using lvtest::StandardPki;
using utilcerts::Bytes;
using utilcerts::LibraryTest;

namespace {

// Runs the older entry points against certificates from a test PKI whose revocation lists come
// from a local server. The server's request counts show whether a list was downloaded or reused.
class OlderVerification : public LibraryTest, protected lvtest::StoredPki {
protected:
    OlderVerification() : StoredPki(false) {}

    const Bytes data = lvtest::ToBytes("a document under a time stamp\n");
    // Computed from data, so it must be declared after it.
    const DigestRecordV1 digest = utilcerts::DigestV1Of(data);
    Bytes buffer = Bytes(20000);

    // The token covers the fixture's data, so it matches the digest above when the hash is
    // SHA-256.
    Bytes TokenBy(const lvtest::TestCert& tsa, const std::string& hash = "sha256") const {
        lvtest::TsaResponder responder(tsa);
        return responder.MakeTokenForData(data, hash);
    }

    // An empty record: supplied stays 0, so the routine has to download. It keeps a pointer into
    // the vector, which must therefore outlive it and must not be resized.
    CRLOption Option(Bytes& into) {
        CRLOption option{};
        option.buffer = into.data();
        option.bufferSize = into.size();
        return option;
    }

    // A null d stands for the fixture's own digest, and a null option means a call without a CRL
    // record.
    int Oldest(const Bytes& token, CRLOption* option, const DigestRecordV1* d = nullptr) {
        const TimeStampToken t = utilcerts::Token(token);
        return KELDORUVerifyTimeStampTokenEx(&t, d != nullptr ? d : &digest, option, 0, nullptr);
    }

    int RootCrlRequests() const { return server.RequestCount(StandardPki::kRootCrlPath); }
};

TEST_F(OlderVerification, OlderDigestRecordOnly) {
    // The token really uses SHA-384 and the record below matches it, so 1401 comes from the limits
    // of the older record and not from a mismatch.
    const Bytes token = TokenBy(pki.tsaDirect, "sha384");
    const TimeStampToken t = utilcerts::Token(token);
    const DigestRecordV1 sha384 = utilcerts::DigestV1Of(data, KELDOR_HASH_SHA384);
    CRLOption option = Option(buffer);
    EXPECT_EQ(KELDORUVerifyTimeStampToken(&t, &sha384, &option, 0), 1401);
    EXPECT_EQ(KELDORUVerifyTimeStampTokenEx(&t, &sha384, &option, 0, nullptr), 1401);
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenEx(&t, &sha384, nullptr, &option, 0), 1401);
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenEx2(&t, &sha384, nullptr, &option, 0, nullptr), 1401);
    EXPECT_EQ(KELDORUVerifyTimeStampTokenEx2(&t, &sha384, 0, nullptr, nullptr), 1401);
    // The digest record is refused before anything is fetched.
    EXPECT_EQ(server.TotalRequests(), 0);

    for (int algorithm : {KELDOR_HASH_SHA1, KELDOR_HASH_MD5}) {
        const char* hash = algorithm == KELDOR_HASH_SHA1 ? "sha1" : "md5";
        const Bytes older = TokenBy(pki.tsaDirect, hash);
        const DigestRecordV1 d = utilcerts::DigestV1Of(data, algorithm);
        EXPECT_EQ(Oldest(older, nullptr, &d), 2501) << hash;
    }
}

TEST_F(OlderVerification, CrlRecordIsFilledAndReused) {
    const Bytes token = TokenBy(pki.tsaDirect);
    CRLOption option = Option(buffer);
    ASSERT_EQ(Oldest(token, &option), 2501);
    // The routine hands the downloaded list back through the record: supplied turns to 1, and the
    // DER bytes with their length and format 2 are there for the next call.
    EXPECT_EQ(option.supplied, 1u);
    EXPECT_EQ(option.crlLength, pki.rootCrl.size());
    EXPECT_EQ(option.format, 2u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(option.crlLength)), pki.rootCrl);
    EXPECT_EQ(RootCrlRequests(), 1);

    EXPECT_EQ(Oldest(token, &option), 2501);
    EXPECT_EQ(RootCrlRequests(), 1) << "the record's CRL is still current";

    // Without a record the CRL is downloaded every time.
    EXPECT_EQ(Oldest(token, nullptr), 2501);
    EXPECT_EQ(Oldest(token, nullptr), 2501);
    // One request from the first call with a record, plus one for each of the two calls without.
    EXPECT_EQ(RootCrlRequests(), 3);
}

TEST_F(OlderVerification, SuppliedCrlIsUsedUntilItsNextUpdate) {
    const Bytes token = TokenBy(pki.tsaDirect);
    Bytes supplied = pki.rootCrl;
    // The vector is enlarged before the record takes its address, because resizing may move the
    // bytes. The spare room is needed for the lists written into it later.
    supplied.resize(20000);
    CRLOption option = Option(supplied);
    option.supplied = 1;
    option.crlLength = pki.rootCrl.size();
    // Format 1 leaves the encoding to the routine, which writes back what it found: 2 for this DER
    // list, 3 for the PEM text at the end.
    option.format = 1;
    EXPECT_EQ(Oldest(token, &option), 2501);
    EXPECT_EQ(option.format, 2u);
    EXPECT_EQ(RootCrlRequests(), 0);

    lvtest::CrlOptions old;
    // The list ran from ten days ago until one hour ago and is signed by the same root, so only
    // its age speaks against it.
    old.thisUpdate = -10LL * 86400;
    old.nextUpdate = -3600;
    const Bytes stale = pki.pki.MakeCrl(pki.root, old);
    std::copy(stale.begin(), stale.end(), supplied.begin());
    option.crlLength = stale.size();
    EXPECT_EQ(Oldest(token, &option), 2501);
    EXPECT_EQ(RootCrlRequests(), 1) << "a stale CRL is fetched again";
    // The fresh list has replaced the stale one in the caller's buffer, and the length was
    // corrected with it.
    EXPECT_EQ(option.crlLength, pki.rootCrl.size());
    EXPECT_EQ(Bytes(supplied.begin(), supplied.begin() + static_cast<long>(option.crlLength)), pki.rootCrl);

    // A PEM CRL is read as PEM and remembered so.
    const std::string pem = lvtest::CrlToPem(pki.rootCrl);
    std::copy(pem.begin(), pem.end(), supplied.begin());
    option.crlLength = pem.size();
    option.format = 1;
    EXPECT_EQ(Oldest(token, &option), 2501);
    EXPECT_EQ(option.format, 3u);
}

TEST_F(OlderVerification, CrlRecordChecks) {
    const Bytes token = TokenBy(pki.tsaDirect);
    struct Case {
        const char* name;
        CRLOption option;
        int expected;
    } cases[] = {
        {"supplied neither 0 nor 1", {2, buffer.data(), buffer.size(), 0, 1}, 1001},
        {"no buffer", {0, nullptr, 100, 0, 1}, 1001},
        {"no buffer size", {0, buffer.data(), 0, 0, 1}, 1001},
        {"supplied without a length", {1, buffer.data(), buffer.size(), 0, 2}, 1001},
        {"supplied with format 4", {1, buffer.data(), buffer.size(), 10, 4}, 1500},
        {"supplied longer than the buffer", {1, buffer.data(), 100, 5000, 2}, 1001},
    };
    for (auto& c : cases)
        EXPECT_EQ(Oldest(token, &c.option), c.expected) << c.name;
    // None of the refused records led to a request.
    EXPECT_EQ(server.TotalRequests(), 0);
}

TEST_F(OlderVerification, SmallCallerBufferGivesWayToTheWorkBuffer) {
    // A CRL of about 17 KB: larger than the work buffer's first 10000 bytes.
    std::vector<long> serials;
    // 800 revoked serial numbers are there only to make the list large.
    for (long s = 1; s <= 800; ++s)
        serials.push_back(s);
    testcerts::CrlSpec spec;
    spec.issuer = X509_get_subject_name(pki.root.Cert());
    spec.signer = pki.root.Key();
    // A next update a week ahead keeps the list current, so size is the only thing unusual about
    // it.
    spec.nextUpdate = testcerts::AsnTime(std::time(nullptr) + 7 * 86400);
    spec.revoked = serials;
    const Bytes big = testcerts::Der(testcerts::MakeCrl(spec).get());
    // Secures the premise: a list below 10000 bytes would fit into the work buffer without any
    // growth.
    ASSERT_GT(big.size(), 15000u);
    // Takes the place of the small list the fixture serves at the same path.
    server.ServeBytes(StandardPki::kRootCrlPath, big);

    Bytes small(2000);
    CRLOption option = Option(small);
    const Bytes token = TokenBy(pki.tsaDirect);
    EXPECT_EQ(Oldest(token, &option), 2501);
    EXPECT_EQ(option.bufferSize, 0u) << "the caller's buffer was too small";
    EXPECT_EQ(option.supplied, 0u) << "and it received no CRL";
    // The slot belongs to the library's shared application object and may have grown before, hence
    // at least 20000 and not exactly that.
    EXPECT_GE(TheApp().Buffer(CTovrinutilApp::kCrlSlot).size, 20000u);
    // The first call set bufferSize to 0, and a record without a buffer size is refused. A caller
    // has to fill in the size again before reusing the record.
    EXPECT_EQ(Oldest(token, &option), 1001) << "the same record again";
}

TEST_F(OlderVerification, IssuerOnlyFromRoot) {
    EXPECT_EQ(Oldest(TokenBy(pki.tsa), nullptr), 2507) << "an intermediate is not looked for";
    stores.Clear("ROOT");
    // Even a signer issued directly by the root fails once the ROOT store is empty.
    EXPECT_EQ(Oldest(TokenBy(pki.tsaDirect), nullptr), 2507);
    // The issuer is looked up before any list is fetched.
    EXPECT_EQ(server.TotalRequests(), 0);
}

TEST_F(OlderVerification, SelfSignedTsaOnlyWhenInRoot) {
    const Bytes token = TokenBy(pki.tsaSelfSigned);
    EXPECT_EQ(Oldest(token, nullptr), 2507);
    // The same token passes once its own certificate is in ROOT; nothing else has changed.
    stores.Install("ROOT", "self.cer", pki.tsaSelfSigned.Cert());
    EXPECT_EQ(Oldest(token, nullptr), 2501);
    EXPECT_EQ(server.TotalRequests(), 0) << "no CRL for a self-signed certificate";
}

TEST_F(OlderVerification, RevokedAlteredAndEdited) {
    lvtest::CertOptions options;
    options.timeStamping = true;
    // The certificate names a list of its own, so the list served for the fixture's other
    // certificates stays free of revocations.
    options.crlUrls = {server.Url("/crl/root2.crl")};
    const auto& revoked = pki.pki.AddCert("tsa-direct-revoked", pki.root, options);
    lvtest::CrlOptions crlOptions;
    crlOptions.revoked = {&revoked};
    // The certificate has to exist before the list that names it can be made.
    server.ServeBytes("/crl/root2.crl", pki.pki.MakeCrl(pki.root, crlOptions));
    EXPECT_EQ(Oldest(TokenBy(revoked), nullptr), 2504);

    Bytes altered = TokenBy(pki.tsaDirect);
    // One flipped bit near the end of the token, where the CMS layout puts the signer's signature
    // if no unsigned attributes follow it.
    altered[altered.size() - 3] ^= 0x01;
    EXPECT_EQ(Oldest(altered, nullptr), 2508);

    const Bytes token = TokenBy(pki.tsaDirect);
    const TimeStampToken t = utilcerts::Token(token);
    const DigestRecordV1 other = utilcerts::DigestV1Of(lvtest::ToBytes("edited"));
    // The third argument is a second digest to compare: another value under the same algorithm
    // gives 2509, another algorithm gives 1001.
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenEx(&t, &digest, &other, nullptr, 0), 2509);
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenEx(&t, &digest, &digest, nullptr, 0), 2501);
    const DigestRecordV1 sha1 = utilcerts::DigestV1Of(data, KELDOR_HASH_SHA1);
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenEx(&t, &digest, &sha1, nullptr, 0), 1001);
    // Only OID and length change, to a pair that is valid in itself, so the refusal comes from
    // comparing the two records and not from checking one.
    DigestRecordV1 otherOid = digest;
    std::strcpy(otherOid.oid, "1.3.14.3.2.26");
    otherOid.length = 20;
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenEx(&t, &digest, &otherOid, nullptr, 0), 1001);
}

TEST_F(OlderVerification, DownloadFailures) {
    const Bytes token = TokenBy(pki.tsaDirect);
    CRLOption option = Option(buffer);
    server.Remove(StandardPki::kRootCrlPath);
    EXPECT_EQ(Oldest(token, &option), 1203);
    // A failed download leaves the record marked as empty.
    EXPECT_EQ(option.supplied, 0u);

    server.ServeBytes(StandardPki::kRootCrlPath, pki.rootCrl);
    server.SetFault(StandardPki::kRootCrlPath, lvtest::HttpFault::Truncated);
    EXPECT_EQ(Oldest(token, &option), 2506) << "a broken transfer with no user set";

    // The fault is lifted first, so the bytes now arrive complete and the failure is due to their
    // content alone.
    server.SetFault(StandardPki::kRootCrlPath, lvtest::HttpFault::None);
    server.ServeBytes(StandardPki::kRootCrlPath, lvtest::ToBytes("no CRL"));
    EXPECT_EQ(Oldest(token, &option), 2506);

    ProxySettings proxy{};
    proxy.mode = 3;
    const TimeStampToken t = utilcerts::Token(token);
    // The server still delivers a useless list, so 1001 in place of 2506 shows that the proxy
    // settings are checked before the download.
    EXPECT_EQ(KELDORUVerifyTimeStampTokenEx(&t, &digest, &option, 0, &proxy), 1001);
}

TEST_F(OlderVerification, CacheBasedRoutine) {
    CRLCacheStore* cache = nullptr;
    ASSERT_EQ(KELDORUCreateCRLCacheStore(&cache), 1);
    // This signer was issued by the intermediate. The oldest routine answers 2507 for it; the
    // cache-based one finds the issuer.
    const Bytes token = TokenBy(pki.tsa);
    const TimeStampToken t = utilcerts::Token(token);
    EXPECT_EQ(KELDORUVerifyTimeStampTokenEx2(&t, &digest, 0, nullptr, cache), 2501);
    const int downloads = server.TotalRequests();
    // Two lists for the first run, in line with the two certificates below the root. The second
    // run takes both from the cache and adds no request.
    EXPECT_EQ(downloads, 2);
    EXPECT_EQ(KELDORUVerifyTimeStampTokenEx2(&t, &digest, 0, nullptr, cache), 2501);
    EXPECT_EQ(server.TotalRequests(), downloads);

    const Bytes revoked = TokenBy(pki.tsaRevoked);
    const TimeStampToken r = utilcerts::Token(revoked);
    EXPECT_EQ(KELDORUVerifyTimeStampTokenEx2(&r, &digest, 0, nullptr, cache), 2504);
    // The revocation is found without a cache too; the cache saves downloads and does not change
    // the answer.
    EXPECT_EQ(KELDORUVerifyTimeStampTokenEx2(&r, &digest, 0, nullptr, nullptr), 2504);

    // A document digest is compared by the routine as the verifying dialogs use it.
    const DigestRecordV1 other = utilcerts::DigestV1Of(lvtest::ToBytes("edited"));
    EXPECT_EQ(keldorutil::OlderTokenVerifier::VerifyWithCache(&t, &digest, &other, cache, 0, nullptr), 2509);
    // The last use of the cache is the call above; the final check passes null instead.
    EXPECT_EQ(KELDORUFreeCRLCacheStore(cache), 1);

    stores.Clear("ROOT");
    EXPECT_EQ(KELDORUVerifyTimeStampTokenEx2(&t, &digest, 0, nullptr, nullptr), 2507);
}

} // namespace
