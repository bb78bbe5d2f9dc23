// The decode cache of certificates: what it finds is a reference of the caller's own, it keeps a
// reference of its own, and only exactly the bytes it kept find an entry; a token reads the same
// whether its certificates can come from it (DER) or not (another layout).
#include "KeldorFixture.h"
#include "OsslDerCache.h"

#include <openssl/x509.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace keldortest;

TEST_F(KeldorTest, CertificateCacheHandsOutReferencesOfTheirOwn) {
    const lvtest::Bytes der = pki.root.Der();
    ASSERT_GT(der.size(), 2u);
    const unsigned char* p = der.data();
    X509* decoded = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(decoded, nullptr);
    ossl::CertificateCache cache;
    cache.Keep(der.data(), der.size(), ossl::X509Ref(decoded));
    X509_free(decoded); // the cache's reference outlives the caller's

    X509* found = cache.Find(der.data(), der.size()).Release();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(X509_cmp(found, pki.root.Cert()), 0);
    X509_free(found);
    EXPECT_EQ(cache.Find(der.data(), der.size() - 1).Release(), nullptr) << "a prefix of the bytes";
    lvtest::Bytes other = der;
    other[der.size() / 2] ^= 1;
    EXPECT_EQ(cache.Find(other.data(), other.size()).Release(), nullptr) << "one byte changed";

    // A full cache gives up its oldest entry first.
    for (int i = 0; i < 16; ++i) {
        const std::string key = "key " + std::to_string(i);
        cache.Keep(reinterpret_cast<const unsigned char*>(key.data()), key.size(), ossl::X509Ref(pki.inter.Cert()));
    }
    EXPECT_EQ(cache.Find(der.data(), der.size()).Release(), nullptr);
    X509* last = cache.Find(reinterpret_cast<const unsigned char*>("key 15"), 6).Release();
    EXPECT_EQ(X509_cmp(last, pki.inter.Cert()), 0);
    X509_free(last);
}

// The same token as DER and with its outer sequence in indefinite length: the same fields, the
// same TSA certificate, the same verdict; one damaged certificate makes both forms refused alike.
TEST_F(KeldorTest, DerTokenAndTheSameInAnotherLayoutReadAlike) {
    const Bytes der = TokenBy(pki.tsa, data);
    ASSERT_GT(der.size(), 4u);
    ASSERT_EQ(der[0], 0x30);
    ASSERT_EQ(der[1], 0x82) << "a two-byte length";
    Bytes ber = {0x30, 0x80};
    ber.insert(ber.end(), der.begin() + 4, der.end());
    ber.insert(ber.end(), {0x00, 0x00});

    auto fieldsOf = [](const Bytes& token, KELDORTimeStampInfo& info, Bytes& tsaCert) {
        const TimeStampToken t = Token(token);
        info = KELDORTimeStampInfo{};
        info.size = sizeof info;
        tsaCert.assign(4096, 0);
        CertificateBlob blob{tsaCert.data(), static_cast<std::uint32_t>(tsaCert.size()), 0};
        const int rc = KELDORGetTimeStampInfoEx(&t, &info);
        const int certRc = KELDORGetTSACert(&t, &blob);
        tsaCert.resize(blob.length);
        return rc == 1 && certRc == 1;
    };
    KELDORTimeStampInfo fromDer{}, fromBer{};
    Bytes certDer, certBer;
    ASSERT_TRUE(fieldsOf(der, fromDer, certDer));
    ASSERT_TRUE(fieldsOf(ber, fromBer, certBer));
    EXPECT_EQ(certDer, pki.tsa.Der());
    EXPECT_EQ(certBer, certDer);
    EXPECT_EQ(Bytes(fromBer.serial, fromBer.serial + fromBer.serialLength),
              Bytes(fromDer.serial, fromDer.serial + fromDer.serialLength));
    EXPECT_STREQ(fromBer.genTime, fromDer.genTime);
    EXPECT_STREQ(fromBer.hashAlgorithm, fromDer.hashAlgorithm);

    Store store;
    store.Ca(pki.root.Der());
    const DigestRecord digest = DigestOf(data);
    for (const Bytes& token : {der, ber}) {
        const TimeStampToken t = Token(token);
        EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, store.Get()), 1);
    }

    // The TSA certificate's last byte (inside its signature) changed in both forms.
    const Bytes cert = pki.tsa.Der();
    for (Bytes token : {der, ber}) {
        auto at = std::search(token.begin(), token.end(), cert.begin(), cert.end());
        ASSERT_NE(at, token.end());
        *(at + static_cast<std::ptrdiff_t>(cert.size()) - 1) ^= 0x01;
        const TimeStampToken t = Token(token);
        EXPECT_NE(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, store.Get()), 1);
    }
}
