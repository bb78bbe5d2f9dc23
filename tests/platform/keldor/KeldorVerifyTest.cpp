/*
 * Checks the code that verification gives for sound, damaged, misattributed, expired, revoked and
 * untrusted tokens. TokenBy signs the tokens in-process, and Verify or VerifyAt passes them on
 * with a digest and a store. A null store leaves out the chain and judges the token and its TSA
 * certificate alone; a store adds the search for an anchor and, once it holds a CRL, the
 * revocation check. Several tests find known DER inside a token and flip a bit there. The library
 * keeps decoded certificates and chain answers between calls, so the order of cases matters where
 * a test runs in rounds.
 */
#include "KeldorFixture.h"

#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>

#include <ctime>

using namespace keldortest;

namespace {

// With tsaCert left null, the signer's certificate has to come from the token or from the store's
// list.
int Verify(const Bytes& token, const DigestRecord& digest, const KELDORCertStore* store,
           const CertificateBlob* tsaCert = nullptr) {
    const TimeStampToken t = Token(token);
    return KELDORVerifyTimeStampTokenEx(&t, &digest, tsaCert, store);
}

int VerifyAt(const Bytes& token, const DigestRecord& digest, const KELDORCertStore* store, std::int64_t time) {
    const TimeStampToken t = Token(token);
    return KELDORVerifyTimeStampTokenExAtTime(&t, &digest, nullptr, store, time);
}

// The DER TSTInfo that the token's signature covers.
Bytes SignedContent(const Bytes& token) {
    // d2i_PKCS7 moves the pointer it is given, so it gets a copy.
    const unsigned char* p = token.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(token.size()));
    TS_TST_INFO* tst = p7 != nullptr ? PKCS7_to_TS_TST_INFO(p7) : nullptr;
    unsigned char* der = nullptr;
    // With der null, i2d allocates the buffer, hence the OPENSSL_free below. DER has one encoding
    // for a value, so the result matches the bytes inside the token and can be searched for there.
    const int n = tst != nullptr ? i2d_TS_TST_INFO(tst, &der) : 0;
    Bytes out(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    TS_TST_INFO_free(tst);
    PKCS7_free(p7);
    return out;
}

std::int64_t NotAfter(const lvtest::TestCert& cert) {
    std::tm tm{};
    // The broken-down time is in UTC, so it needs timegm; mktime would shift it by the local zone.
    ASN1_TIME_to_tm(X509_get0_notAfter(cert.Cert()), &tm);
    return static_cast<std::int64_t>(timegm(&tm));
}

} // namespace

TEST_F(KeldorTest, TrustNeedsAnAnchorOfTheStore) {
    const Bytes token = TokenBy(pki.tsa, data);
    const DigestRecord digest = DigestOf(data);
    struct Case {
        const char* name;
        std::vector<const lvtest::TestCert*> certs;
        int expected;
    };
    // An anchor has to be self-signed. The intermediate and the TSA certificate both belong to
    // this chain, yet neither can end it from the store; the root can, even when the intermediate
    // is found only in the token.
    const Case cases[] = {
        {"root and inter", {&pki.root, &pki.inter}, 1},
        {"root only, inter from the token", {&pki.root}, 1},
        {"empty store", {}, KELDOR_VERIFY_NO_ANCHOR},
        {"intermediate only", {&pki.inter}, KELDOR_VERIFY_NO_ANCHOR},
        {"unrelated root", {&pki.otherRoot}, KELDOR_VERIFY_NO_ANCHOR},
        {"the TSA certificate itself, not self-signed", {&pki.tsa}, KELDOR_VERIFY_NO_ANCHOR},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh store, so no anchor carries over from the case before.
        Store store;
        for (const auto* cert : c.certs)
            store.Ca(cert->Der());
        EXPECT_EQ(Verify(token, digest, store.Get()), c.expected) << c.name;
    }
    EXPECT_EQ(Verify(token, digest, nullptr), 1) << "no store: the token alone";
}

TEST_F(KeldorTest, SelfSignedTsaPassesOnlyWhenItIsInTheStore) {
    const Bytes token = TokenBy(pki.tsaSelfSigned, data);
    const DigestRecord digest = DigestOf(data);
    Store empty;
    Store rootOnly;
    rootOnly.Ca(pki.root.Der());
    Store itself;
    itself.Ca(pki.tsaSelfSigned.Der());
    Store itselfWithCrls;
    itselfWithCrls.Ca(pki.tsaSelfSigned.Der()).Crl(pki.interCrl);
    // The chain ends at once in a self-signed certificate that the store lacks. That gives the
    // untrusted-root code, whereas a chain that reaches no root gives the no-anchor code.
    EXPECT_EQ(Verify(token, digest, empty.Get()), KELDOR_VERIFY_UNTRUSTED_ROOT);
    EXPECT_EQ(Verify(token, digest, rootOnly.Get()), KELDOR_VERIFY_UNTRUSTED_ROOT);
    EXPECT_EQ(Verify(token, digest, itself.Get()), 1);
    EXPECT_EQ(Verify(token, digest, itselfWithCrls.Get()), 1) << "an anchor needs no CRL of its own";
    EXPECT_EQ(Verify(token, digest, nullptr), 1);
}

TEST_F(KeldorTest, DamagedTokenOrDigestGivesTokenCodes) {
    const Bytes token = TokenBy(pki.tsa, data);
    Store store;
    store.Ca(pki.root.Der());
    const DigestRecord good = DigestOf(data);
    // The untouched token passes first, so the failures below come from the change made in each
    // step.
    ASSERT_EQ(Verify(token, good, store.Get()), 1);

    // The bits cover both ends of the 32-byte digest: bit 0 is in byte 0, bit 100 is bit 4 of byte
    // 12, and bit 255 is the top bit of byte 31.
    for (std::size_t bit : {0u, 7u, 100u, 255u}) {
        DigestRecord flipped = good;
        flipped.digest[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(Verify(token, flipped, store.Get()), KELDOR_VERIFY_IMPRINT) << bit;
        EXPECT_EQ(Verify(token, flipped, nullptr), KELDOR_VERIFY_IMPRINT) << bit;
    }
    // This digest is valid in itself but of another algorithm than the token's, which has a code
    // apart from a plain mismatch.
    EXPECT_EQ(Verify(token, DigestOf(data, KELDOR_HASH_SHA512), store.Get()), KELDOR_VERIFY_IMPRINT_ALGORITHM);

    // Every byte the TSA signed, and the signature itself, is covered: one flipped bit anywhere in
    // them makes the token fail as damaged.
    const Bytes tstInfo = SignedContent(token);
    const auto at = std::search(token.begin(), token.end(), tstInfo.begin(), tstInfo.end());
    ASSERT_NE(at, token.end());
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < tstInfo.size(); ++i)
        positions.push_back(static_cast<std::size_t>(at - token.begin()) + i);
    // The token ends with the signature value, so the last 16 bytes lie inside it.
    for (std::size_t i = 1; i <= 16; ++i)
        positions.push_back(token.size() - i);
    for (std::size_t pos : positions) {
        Bytes damaged = token;
        damaged[pos] ^= 0x10;
        const int rc = Verify(damaged, good, store.Get());
        // A flipped bit may hit a DER header, the imprint or plain content, so the check that
        // trips first depends on the position. Any code of the range counts as damaged.
        EXPECT_TRUE(rc >= 2001 && rc <= 2005) << "byte " << pos << " gave " << rc;
    }
    const Bytes truncated(token.begin(), token.begin() + static_cast<long>(token.size() / 2));
    EXPECT_EQ(Verify(truncated, good, store.Get()), KELDOR_VERIFY_UNREADABLE);
    // One extra byte after a complete structure is refused, not ignored.
    Bytes trailing = token;
    trailing.push_back(0);
    EXPECT_EQ(Verify(trailing, good, store.Get()), KELDOR_VERIFY_UNREADABLE);
}

// Tokens of one TSA carry the same certificates, whose decoding is shared between them: a token
// whose embedded certificate was altered is judged by that certificate, before and after the
// intact token, and the intact one still passes.
TEST_F(KeldorTest, EachTokenIsJudgedByItsOwnCertificates) {
    const Bytes token = TokenBy(pki.tsa, data);
    const DigestRecord digest = DigestOf(data);
    Store store;
    store.Ca(pki.root.Der());
    const Bytes tsaDer = pki.tsa.Der();
    // The certificate is embedded byte for byte, so its DER can be found in the token and offsets
    // counted from there.
    const auto at = std::search(token.begin(), token.end(), tsaDer.begin(), tsaDer.end());
    ASSERT_NE(at, token.end()) << "the token carries its TSA certificate";
    const std::size_t start = static_cast<std::size_t>(at - token.begin());
    struct Case {
        const char* name;
        std::size_t position; // the byte flipped in the token
        int expected;
    };
    // The last byte belongs to the certificate's signature: key, issuer and serial still match,
    // but the hash in the signing-certificate attribute doesn't. Offset 15 is the first byte of
    // the serial number: two 4-byte sequence headers, 5 bytes of version, then the integer's tag
    // and length make 4 + 4 + 5 + 2 = 15. With another serial the certificate no longer matches
    // the signer the token names. At offset 0 the flip breaks the outer tag.
    const Case cases[] = {
        {"certificate signature: not the certificate the token names", start + tsaDer.size() - 1,
         KELDOR_VERIFY_SIGNER_BINDING},
        {"certificate serial: no certificate of the signer", start + 15, KELDOR_ERR_NO_TSA_CERT},
        {"certificate header: unreadable", start, KELDOR_VERIFY_UNREADABLE},
    };
    // In the second round the decoded certificates of the first may still be held, so an altered
    // one must not be answered with its intact neighbour.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            Bytes altered = token;
            altered[c.position] ^= 0x01;
            EXPECT_EQ(Verify(altered, digest, store.Get()), c.expected) << c.name << ", round " << round;
            EXPECT_EQ(Verify(token, digest, store.Get()), 1) << "intact after " << c.name;
        }
}

TEST_F(KeldorTest, SignatureBindsTheNamedCertificate) {
    // A twin of the TSA certificate: same key, issuer and serial number, other contents. Its
    // signature checks out, but the token's signing-certificate attribute names the original.
    lvtest::CertOptions twin;
    twin.timeStamping = true;
    twin.keyFrom = &pki.tsa;
    // Issuer and serial number are how a token points to its signer, so the twin has to share both
    // to be picked as a candidate at all.
    twin.serial = ASN1_INTEGER_get(X509_get0_serialNumber(pki.tsa.Cert()));
    // A lifetime of 30 days is enough to make the contents, and with them the hash, differ from
    // the original.
    twin.notAfter = 30LL * 86400;
    const lvtest::TestCert& other = pki.pki.AddCert("tsa-twin", pki.inter, twin);
    // The token carries no certificate, so verification has to work with the one handed in.
    const Bytes token = TokenBy(pki.tsa, data, /*certReq=*/false);
    const Bytes otherDer = other.Der();
    const Bytes rightDer = pki.tsa.Der();
    const CertificateBlob named = Blob(otherDer, KELDOR_FORMAT_DER);
    EXPECT_EQ(Verify(token, DigestOf(data), nullptr, &named), KELDOR_VERIFY_SIGNER_BINDING);
    const CertificateBlob right = Blob(rightDer, KELDOR_FORMAT_DER);
    // The control case: with the right certificate the same token passes, so the refusal above is
    // due to the twin.
    EXPECT_EQ(Verify(token, DigestOf(data), nullptr, &right), 1);

    lvtest::TsaOptions v1;
    // The older form of the attribute has to bind the certificate just as firmly, so both
    // candidates are tried again.
    v1.essV2 = false;
    EXPECT_EQ(Verify(TokenBy(pki.tsa, data, false, v1), DigestOf(data), nullptr, &right), 1) << "ESS v1";
    EXPECT_EQ(Verify(TokenBy(pki.tsa, data, false, v1), DigestOf(data), nullptr, &named), KELDOR_VERIFY_SIGNER_BINDING);
}

TEST_F(KeldorTest, CertificateAndRevocationOutcomes) {
    const DigestRecord digest = DigestOf(data);
    struct Case {
        const char* name;
        const lvtest::TestCert* signer;
        std::vector<Bytes> crls;
        int expected;
        bool pem = false;
    };
    // Giving a CRL asks for a current one from each issuer in the chain. A missing list therefore
    // gets the same code as an expired one, and the TSA issued by the root needs the root's list
    // alone. With no CRL in the store, revocation isn't looked at, and the revoked TSA passes.
    const Case cases[] = {
        {"valid with CRLs", &pki.tsa, {pki.rootCrl, pki.interCrl}, 1},
        {"valid with CRLs in PEM", &pki.tsa, {pki.rootCrl, pki.interCrl}, 1, true},
        {"expired TSA", &pki.tsaExpired, {}, KELDOR_VERIFY_CERT_EXPIRED},
        {"expired TSA with CRLs", &pki.tsaExpired, {pki.rootCrl, pki.interCrl}, KELDOR_VERIFY_CERT_EXPIRED},
        {"revoked TSA", &pki.tsaRevoked, {pki.rootCrl, pki.interCrl}, KELDOR_VERIFY_CERT_REVOKED},
        {"revoked TSA in PEM CRL", &pki.tsaRevoked, {pki.rootCrl, pki.interCrl}, KELDOR_VERIFY_CERT_REVOKED, true},
        {"revoked TSA without CRLs", &pki.tsaRevoked, {}, 1},
        {"expired CRL", &pki.tsa, {pki.rootCrl, pki.interCrlExpired}, KELDOR_VERIFY_CRL_EXPIRED},
        {"CRL without nextUpdate", &pki.tsa, {pki.rootCrlNoNextUpdate, pki.interCrlNoNextUpdate}, 1},
        {"CRL of the intermediate missing", &pki.tsa, {pki.rootCrl}, KELDOR_VERIFY_CRL_EXPIRED},
        {"issuer is not a CA", &pki.tsaBadIssuer, {}, KELDOR_VERIFY_CERT_INVALID},
        {"TSA issued by the root", &pki.tsaDirect, {pki.rootCrl}, 1},
    };
    for (const Case& c : cases) {
        const Bytes token = TokenBy(*c.signer, data);
        Store store;
        // Only the root is an anchor here; intermediates come with the token.
        store.Ca(pki.root.Der());
        for (const Bytes& crl : c.crls) {
            if (!c.pem) {
                store.Crl(crl);
                continue;
            }
            const Bytes pem = lvtest::ToBytes(lvtest::CrlToPem(crl));
            // The blob refers to the bytes of pem, which stays in scope until the store has taken
            // its copy.
            const CertificateBlob b = Blob(pem, KELDOR_FORMAT_DETECT);
            ASSERT_EQ(KELDORAddCRL(store.Get(), &b), 1);
            // The blob came in as KELDOR_FORMAT_DETECT; the node shows the format that was found.
            EXPECT_EQ(store.Get()->crls->format, static_cast<std::uint32_t>(KELDOR_FORMAT_PEM));
        }
        EXPECT_EQ(Verify(token, digest, store.Get()), c.expected) << c.name;
    }
    // Without a store only the TSA certificate itself counts.
    EXPECT_EQ(Verify(TokenBy(pki.tsaExpired, data), digest, nullptr), KELDOR_VERIFY_CERT_EXPIRED);
    // The issuer that is not a CA matters only when a chain is built, and without a store none is.
    EXPECT_EQ(Verify(TokenBy(pki.tsaBadIssuer, data), digest, nullptr), 1);
}

TEST_F(KeldorTest, AtTimeJudgesCertificatesAndCrlsAtThatTime) {
    const DigestRecord digest = DigestOf(data);
    const std::int64_t now = std::time(nullptr);
    Store store;
    store.Ca(pki.root.Der());
    const Bytes expiredToken = TokenBy(pki.tsaExpired, data);
    // One minute before its end the certificate still counts, though it has expired by now: the
    // given time decides, not the clock.
    EXPECT_EQ(VerifyAt(expiredToken, digest, store.Get(), NotAfter(pki.tsaExpired) - 60), 1);
    EXPECT_EQ(VerifyAt(expiredToken, digest, store.Get(), now), KELDOR_VERIFY_CERT_EXPIRED);
    // The given time also applies to the TSA certificate when there is no store.
    EXPECT_EQ(VerifyAt(expiredToken, digest, nullptr, NotAfter(pki.tsaExpired) - 60), 1);

    const Bytes token = TokenBy(pki.tsa, data);
    EXPECT_EQ(VerifyAt(token, digest, store.Get(), NotAfter(pki.tsa) + 60), KELDOR_VERIFY_CERT_EXPIRED);

    Store stale;
    stale.Ca(pki.root.Der()).Crl(pki.rootCrl).Crl(pki.interCrlExpired);
    EXPECT_EQ(VerifyAt(token, digest, stale.Get(), now), KELDOR_VERIFY_CRL_EXPIRED);
    // Five days are 432000 seconds. The certificates and the root's list have to be valid at that
    // moment as well, or this would fail for another reason.
    EXPECT_EQ(VerifyAt(token, digest, stale.Get(), now - 5 * 86400), 1) << "the CRL was current then";

    const TimeStampToken t = Token(token);
    // Zero is refused as an argument and not read as the start of 1970.
    EXPECT_EQ(KELDORVerifyTimeStampTokenExAtTime(&t, &digest, nullptr, store.Get(), 0), KELDOR_ERR_BAD_ARGUMENT);
}

// Chain answers are kept for the exact bytes of their question: a flipped byte in a signature, or
// a CRL of another day, is a new question, and the answers of good chains stand before and after
// it in the same thread.
TEST_F(KeldorTest, KeptChainAnswersFollowTheBytesOfTheQuestion) {
    const DigestRecord digest = DigestOf(data);
    const Bytes token = TokenBy(pki.tsa, data);
    const Bytes revokedToken = TokenBy(pki.tsaRevoked, data);
    // Made without revoked entries, so it differs from pki.interCrl in the answer it gives for the
    // revoked TSA while coming from the same issuer.
    const Bytes interCrlBeforeRevocation = pki.pki.MakeCrl(pki.inter);
    // The byte before the last lies in the signature value of a certificate or CRL.
    auto damaged = [](Bytes bytes) {
        bytes[bytes.size() - 2] ^= 0x01;
        return bytes;
    };
    // A token whose intermediate certificate (not bound by the token's signature) has a bad one.
    Bytes badInterToken = token;
    // The token's signature doesn't cover this certificate, so the damage shows up only when the
    // chain is checked.
    const Bytes interDer = pki.inter.Der();
    const auto inter = std::search(badInterToken.begin(), badInterToken.end(), interDer.begin(), interDer.end());
    ASSERT_NE(inter, badInterToken.end()) << "the token carries the intermediate";
    *(inter + static_cast<std::ptrdiff_t>(interDer.size()) - 2) ^= 0x01;
    struct Case {
        const char* name;
        const Bytes* token;
        // Held by value, because the damaged copies in the table are temporaries; the tokens
        // outlive the table and are only pointed to.
        Bytes root;
        Bytes interCrl;
        int expected;
    };
    // Good chains stand between the bad ones, so a kept answer that leaked into its neighbour
    // would show at once. A CRL with a bad signature counts as no usable CRL and gets the code of
    // an expired one. The last three cases switch the CRL back and forth for one token, which
    // fails if the answer is kept by token or issuer alone.
    const Case cases[] = {
        {"good", &token, pki.root.Der(), pki.interCrl, 1},
        {"CRL with a bad signature", &token, pki.root.Der(), damaged(pki.interCrl), KELDOR_VERIFY_CRL_EXPIRED},
        {"good after a bad CRL", &token, pki.root.Der(), pki.interCrl, 1},
        {"root with a bad signature", &token, damaged(pki.root.Der()), pki.interCrl, KELDOR_VERIFY_UNTRUSTED_ROOT},
        {"good after a bad root", &token, pki.root.Der(), pki.interCrl, 1},
        {"intermediate with a bad signature", &badInterToken, pki.root.Der(), pki.interCrl, KELDOR_VERIFY_CERT_INVALID},
        {"good after a bad intermediate", &token, pki.root.Der(), pki.interCrl, 1},
        {"revoked TSA, CRL before the revocation", &revokedToken, pki.root.Der(), interCrlBeforeRevocation, 1},
        {"revoked TSA, CRL after the revocation", &revokedToken, pki.root.Der(), pki.interCrl,
         KELDOR_VERIFY_CERT_REVOKED},
        {"revoked TSA, CRL before the revocation again", &revokedToken, pki.root.Der(), interCrlBeforeRevocation, 1},
    };
    // The second round is answered from what the first one kept.
    for (int round = 1; round <= 2; ++round) {
        for (const Case& c : cases) {
            // A new store in each pass means that a kept answer has to be found by content and not
            // by the store's address.
            Store store;
            store.Ca(c.root).Crl(pki.rootCrl).Crl(c.interCrl);
            EXPECT_EQ(Verify(*c.token, digest, store.Get()), c.expected) << c.name << ", round " << round;
        }
    }
}

TEST_F(KeldorTest, SignerCertificateFromTheCallerWhenTheTokenHasNone) {
    const Bytes token = TokenBy(pki.tsa, data, /*certReq=*/false);
    const DigestRecord digest = DigestOf(data);
    Store store;
    store.Ca(pki.root.Der()).Ca(pki.inter.Der());
    // The store has the anchor and the intermediate, but neither is the certificate of the signer,
    // so the signature can't be checked.
    EXPECT_EQ(Verify(token, digest, store.Get()), KELDOR_ERR_NO_TSA_CERT);
    EXPECT_EQ(Verify(token, digest, nullptr), KELDOR_ERR_NO_TSA_CERT);
    const Bytes tsaDer = pki.tsa.Der();
    const CertificateBlob named = Blob(tsaDer, KELDOR_FORMAT_DER);
    EXPECT_EQ(Verify(token, digest, store.Get(), &named), 1);
    Store withTsa;
    withTsa.Ca(pki.root.Der()).Ca(pki.inter.Der()).Ca(pki.tsa.Der());
    EXPECT_EQ(Verify(token, digest, withTsa.Get()), 1) << "the signer may come from the store's list";
    const Bytes garbage = lvtest::ToBytes("not a certificate");
    const CertificateBlob bad = Blob(garbage, KELDOR_FORMAT_DER);
    // An unreadable certificate from the caller is a bad argument; it isn't passed over in favour
    // of a search elsewhere.
    EXPECT_EQ(Verify(token, digest, store.Get(), &bad), KELDOR_ERR_BAD_ARGUMENT);
}

TEST_F(KeldorTest, OlderDigestRecordAndArguments) {
    const Bytes token = TokenBy(pki.tsa, data);
    const DigestRecord digest = DigestOf(data);
    DigestRecordV1 v1{};
    std::memcpy(v1.oid, digest.oid, sizeof v1.oid);
    // Copies the 32 bytes in use and not the whole field, which is larger in the newer record than
    // in the older one.
    std::memcpy(v1.digest, digest.digest, digest.length);
    v1.length = digest.length;
    const TimeStampToken t = Token(token);
    Store store;
    store.Ca(pki.root.Der());
    EXPECT_EQ(KELDORVerifyTimeStampToken(&t, &v1, nullptr, store.Get()), 1);
    v1.digest[3] ^= 1;
    EXPECT_EQ(KELDORVerifyTimeStampToken(&t, &v1, nullptr, store.Get()), KELDOR_VERIFY_IMPRINT);
    // A wrong length is refused as an argument, unlike the changed byte above, which is found only
    // by comparing with the token.
    v1.length = 41;
    EXPECT_EQ(KELDORVerifyTimeStampToken(&t, &v1, nullptr, store.Get()), KELDOR_ERR_BAD_ARGUMENT);

    DigestRecord wrongLength = digest;
    // 20 is the length of a SHA-1 digest, while the identifier still names SHA-256; the two have
    // to agree.
    wrongLength.length = 20;
    EXPECT_EQ(Verify(token, wrongLength, store.Get()), KELDOR_ERR_BAD_ARGUMENT);
    DigestRecord unknown = digest;
    std::strcpy(unknown.oid, "1.2.3");
    EXPECT_EQ(Verify(token, unknown, store.Get()), KELDOR_ERR_BAD_ARGUMENT);
    DigestRecord unterminated = digest;
    // With no zero in the field, the identifier has no end, and the library has to notice this
    // without reading past the record.
    std::memset(unterminated.oid, '1', sizeof unterminated.oid);
    EXPECT_EQ(Verify(token, unterminated, store.Get()), KELDOR_ERR_BAD_ARGUMENT);
    const TimeStampToken empty{nullptr, 0};
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&empty, &digest, nullptr, store.Get()), KELDOR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, nullptr, nullptr, store.Get()), KELDOR_ERR_BAD_ARGUMENT);
    // Lacks the tag of a created store, so it is refused and not taken for an empty store, which
    // would give the no-anchor code.
    KELDORCertStore notAStore{};
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, &notAStore), KELDOR_ERR_BAD_ARGUMENT);
}
