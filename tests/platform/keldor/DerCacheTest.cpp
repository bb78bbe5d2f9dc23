// The decode cache of certificates: what it finds is a reference of the caller's own, it keeps a
// reference of its own, and only exactly the bytes it kept find an entry.
#include "KeldorFixture.h"
#include "OsslDerCache.h"

#include <openssl/x509.h>

#include <string>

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
