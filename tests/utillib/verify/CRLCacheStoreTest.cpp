/*
 * Checks the list that keeps fetched revocation lists by URL, and the helpers around it that parse
 * a list, judge its age and pick its address from a certificate. The store is a tagged record
 * heading a linked chain of nodes: Create makes it, Append adds at the end, Find and Refresh work
 * on single nodes, and Free releases the whole. Keys, certificates and lists are generated for the
 * test, so nothing is fetched.
 */
#include "CRLCacheStore.h"
#include "LVResultCodes.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstring>

using namespace testcerts;

namespace {

// Key and name are enough to sign a list, so no certificate is made. MakeCrl gets raw pointers to
// both, and the issuer has to outlive that call.
struct Issuer {
    Key key = NewKey();
    Name name = MakeName("CRL Issuer");
};

TEST(CRLCacheStore, CreateAndFreeGuardTheirHandles) {
    // A missing out pointer is reported as lack of memory, unlike Free, which calls a null store a
    // bad argument.
    EXPECT_EQ(crlcache::Create(nullptr), lv::kErrNoMemory);
    CRLCacheStore* store = nullptr;
    ASSERT_EQ(crlcache::Create(&store), lv::kOk);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->tag, kCRLCacheStoreTag);
    EXPECT_EQ(store->head, nullptr);

    // A record that is not a store is refused and left as it was.
    CRLCacheStore notAStore{15, reinterpret_cast<CRLCacheNode*>(0x1234)};
    EXPECT_EQ(crlcache::Free(&notAStore), lv::kErrNotACrlCache);
    EXPECT_EQ(notAStore.tag, 15u);
    EXPECT_EQ(crlcache::Free(nullptr), lv::kErrBadArgument);

    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_NE(crlcache::Append(store, "http://a/1.crl", bytes, 3, 10), nullptr);
    ASSERT_NE(crlcache::Append(store, "http://a/2.crl", bytes, 2, 11), nullptr);
    EXPECT_EQ(crlcache::Free(store), lv::kOk); // leak check covers the nodes
}

// The two near misses, one character longer and one shorter, catch a comparison that stops at a
// common prefix.
TEST(CRLCacheStore, LooksUpByWholeUrlAndRefreshesInPlace) {
    CRLCacheStore* store = nullptr;
    ASSERT_EQ(crlcache::Create(&store), lv::kOk);
    const std::uint8_t one[] = {1}, two[] = {2, 2};
    CRLCacheNode* a = crlcache::Append(store, "http://h/a.crl", one, 1, 100);
    CRLCacheNode* b = crlcache::Append(store, "http://h/b.crl", one, 1, 100);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(store->head, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(crlcache::Find(store, "http://h/b.crl"), b);
    EXPECT_EQ(crlcache::Find(store, "http://h/b.crl2"), nullptr);
    EXPECT_EQ(crlcache::Find(store, "http://h/b.cr"), nullptr);
    // The content grows from one byte to two while the node keeps its address and its place, so
    // pointers to it held by others stay good.
    ASSERT_TRUE(crlcache::Refresh(a, two, 2, 200));
    EXPECT_EQ(a->crlLength, 2u);
    EXPECT_EQ(std::memcmp(a->crl, two, 2), 0);
    EXPECT_EQ(a->fetchTime, 200);
    EXPECT_EQ(store->head, a); // order kept
    EXPECT_EQ(crlcache::Free(store), lv::kOk);
}

TEST(CRLCacheStore, ParsesDerAndPemByFormat) {
    Issuer issuer;
    auto crl = MakeCrl({.issuer = issuer.name.get(), .signer = issuer.key.get()});
    const auto der = Der(crl.get());
    const auto pemText = Pem(crl.get());
    const std::vector<std::uint8_t> pem(pemText.begin(), pemText.end());
    // Format 1 accepts both encodings and reports which it found, 2 for DER or 3 for PEM. Formats
    // 2 and 3 accept only their own, and 4 is refused.
    struct Case {
        const std::vector<std::uint8_t>* bytes;
        int format;
        int resolved; // 0: must not parse
    } cases[] = {
        {&der, 1, 2}, {&der, 2, 2}, {&der, 3, 0}, {&pem, 1, 3}, {&pem, 3, 3}, {&pem, 2, 0}, {&der, 4, 0},
    };
    for (const auto& c : cases) {
        int resolved = 0;
        X509_CRL* parsed = crlcache::ParseCrl(c.bytes->data(), c.bytes->size(), c.format, &resolved);
        EXPECT_EQ(parsed != nullptr, c.resolved != 0) << c.format;
        if (parsed != nullptr) {
            EXPECT_EQ(resolved, c.resolved);
        }
        // X509_CRL_free accepts null, so the rows that must not parse need no branch.
        X509_CRL_free(parsed);
    }
    EXPECT_EQ(crlcache::ParseCrl(der.data(), der.size() / 2, 2, nullptr), nullptr);
}

TEST(CRLCacheStore, StaleWhenNextUpdateIsMissingOrPast) {
    Issuer issuer;
    const std::time_t now = std::time(nullptr);
    // The far date shows why the time's type matters: read with a two-digit year, 20510101 would
    // begin with year 20 and look long past.
    struct Case {
        std::string nextUpdate;
        bool stale;
    } cases[] = {
        {"", true},
        {AsnTime(now + 3600), false},
        {AsnTime(now - 3600), true},
        {AsnTime(now - 30), true}, // seconds count
        {AsnTime(now + 3600, true), false},
        // GeneralizedTime past 2049 must not be read as a UTCTime year.
        {"20510101000000Z", false},
        {"19990101000000Z", true},
    };
    for (const auto& c : cases) {
        auto crl = MakeCrl({.issuer = issuer.name.get(), .signer = issuer.key.get(), .nextUpdate = c.nextUpdate});
        EXPECT_EQ(crlcache::IsStale(crl.get(), now), c.stale) << c.nextUpdate;
    }
    // Having no list counts as stale.
    EXPECT_TRUE(crlcache::IsStale(nullptr, now));
}

TEST(CRLCacheStore, FirstCrlUrlTakesFirstHttpUriOfFullNames) {
    auto key = NewKey();
    auto name = MakeName("Leaf");
    // The index is the position among all the addresses, counted from one and including those
    // passed over: with ldap first and http second it is 2. It stays 0 when nothing fits.
    struct Case {
        std::vector<std::string> uris;
        bool allowHttps;
        std::string url;
        std::uint32_t index;
    } cases[] = {
        {{"ldap://x/y", "http://crl.example/a.crl"}, false, "http://crl.example/a.crl", 2},
        {{"https://s/a.crl", "http://p/b.crl"}, false, "http://p/b.crl", 2},
        {{"https://s/a.crl", "http://p/b.crl"}, true, "https://s/a.crl", 1},
        {{"https://s/a.crl"}, false, "", 0},
        {{"http://a b/c.crl"}, false, "", 0}, // not a plain URL
        {{"HTTP://upper/c.crl"}, false, "", 0},
        {{}, false, "", 0},
    };
    for (const auto& c : cases) {
        auto cert = MakeCert({.subject = name.get(), .key = key.get(), .crlUris = c.uris});
        // Both start afresh in a round, so a refused certificate is seen to leave them empty and
        // zero.
        std::string url;
        std::uint32_t index = 0;
        EXPECT_EQ(crlcache::FirstCrlUrl(cert.get(), c.allowHttps, url, &index), !c.url.empty());
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(index, c.index);
    }
}

} // namespace
