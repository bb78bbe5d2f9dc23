// Token verification by policy against the test PKI, with CRLs served on loopback.
#include "CRLCacheStore.h"
#include "CertStoreFolders.h"
#include "KeldorRecords.h"
#include "LoopbackHttpServer.h"
#include "ScopedSettleTime.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TestPki.h"
#include "TsaResponder.h"
#include "keldorutil.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

using lvtest::Bytes;
using lvtest::DigestOf;
using lvtest::StandardPki;
using lvtest::Token;

namespace {

// Google Test builds a new fixture object for each TEST_F, so a test may empty stores, replace
// CRLs or count requests without upsetting the next one. The exact request counts below rely on
// that.
class PolicyVerification : public ::testing::Test, protected lvtest::StoredPki {
protected:
    PolicyVerification() : StoredPki(true) {}

    const Bytes data = lvtest::ToBytes("a document under a time stamp\n");
    // Computed from data, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    const DigestRecord digest = DigestOf(data);

    // Stamps the same bytes that digest is made of, so a token from here matches Verify's default
    // digest whichever certificate signs it.
    Bytes TokenBy(const lvtest::TestCert& tsa) const {
        lvtest::TsaResponder responder(tsa);
        return responder.MakeTokenForData(data);
    }

    // With its defaults this runs policy 1 with no cache, no proxy settings and the fixture's own
    // digest. Passing d replaces that digest, which is how the tests pose a wrong document or a
    // malformed record.
    int Verify(const Bytes& token, int policy = 1, CRLCacheStore* cache = nullptr, const ProxySettings* proxy = nullptr,
               const DigestRecord* d = nullptr) {
        const TimeStampToken t = Token(token);
        return KELDORUVerifyTimeStampTokenByPolicy(&t, d != nullptr ? d : &digest, 0, proxy, cache, policy);
    }

    // Adds up both CRL paths, so a full policy 1 check of a token from pki.tsa without a cache
    // raises the sum by 2.
    int CrlRequests() const {
        return server.RequestCount(StandardPki::kRootCrlPath) + server.RequestCount(StandardPki::kInterCrlPath);
    }

    // A root of the same name, serial and size as the trusted one, with a key of its own.
    Bytes SameSizeLookalikeRoot() const {
        // The size is compared on every attempt because a newly made certificate need not encode
        // to the same length. Up to 64 roots are made, each in a folder of its own, and the first
        // that fits is returned.
        const Bytes original = pki.root.Der();
        for (int attempt = 0; attempt < 64; ++attempt) {
            lvtest::TestPki other(dir.Path() / ("lookalike-" + std::to_string(attempt)));
            lvtest::CertOptions options;
            options.isCa = true;
            options.notBefore = -3LL * 365 * 86400;
            options.notAfter = 10LL * 365 * 86400;
            // Takes the serial from the trusted root, so that neither the serial nor its encoded
            // length sets the two apart.
            options.serial = ASN1_INTEGER_get(X509_get0_serialNumber(pki.root.Cert()));
            const Bytes der = other.AddRoot("root", options).Der();
            if (der.size() == original.size() && der != original) return der;
        }
        // ASSERT macros return without a value and cannot be used in a function that returns
        // Bytes. The failure is recorded here and the empty result tells the caller to stop, so
        // callers must check for it.
        ADD_FAILURE() << "no lookalike root of the same size";
        return {};
    }

    std::filesystem::path StoreFile(const char* store, const char* file) const { return stores.Dir() / store / file; }
};

// Writes bytes over a file in place and puts its modification time back, as a copy that keeps
// times does: only the change time tells.
void RewriteKeepingTime(const std::filesystem::path& path, const Bytes& bytes) {
    // Read before the write, since the write itself moves the modification time that has to be
    // restored.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    lvtest::WriteFileBytes(path, bytes);
    // utimensat sets access and modification time only; the system moves the change time to now,
    // and that is the trace left for the store to notice.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Proves that the rewrite left size and inode alone. Bytes of another length would fail here,
    // which is why the lookalike root must match in size.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_ino, before.st_ino);
}

// Moves a path's modification time a second on, so that a change shows in its stamp even within
// one tick of a coarse clock.
void MoveTimeOn(const std::filesystem::path& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    // Sets the time relative to the one on file, not to the clock: a stamp of 100.5 s becomes
    // 101.5 s, whatever the time is now.
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(PolicyVerification, StatusMatrix) {
    // notCa is no CA: as an "intermediate" it makes the chain invalid (it has no CRL, so policy 2).
    stores.Install("CA", "notca.cer", pki.notCa.Cert());
    // tsa is a reference into the fixture's pki, so the rows copy no certificates. The policy is
    // part of each row because the same certificate can pass or fail by it: pki.tsaNoCdp gives
    // 2506 under policy 1 and 2501 under policy 2.
    struct Case {
        const char* name;
        const lvtest::TestCert& tsa;
        int policy;
        int expected;
    } cases[] = {
        {"valid", pki.tsa, 1, 2501},
        {"valid, issued by the root", pki.tsaDirect, 1, 2501},
        {"expired TSA certificate", pki.tsaExpired, 1, 2502},
        {"revoked", pki.tsaRevoked, 1, 2504},
        {"issued by a certificate that is no CA", pki.tsaBadIssuer, 2, 2503},
        {"no CRL distribution point", pki.tsaNoCdp, 1, 2506},
        {"only an https CRL distribution point", pki.tsaHttpsCdp, 1, 2506},
        {"no CRL distribution point, chain only", pki.tsaNoCdp, 2, 2501},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Verify(TokenBy(c.tsa), c.policy), c.expected) << c.name;
}

TEST_F(PolicyVerification, AlteredTokenOtherDocumentAndDocumentDigest) {
    const Bytes token = TokenBy(pki.tsa);
    const DigestRecord other = DigestOf(lvtest::ToBytes("another document\n"));
    EXPECT_EQ(Verify(token, 1, nullptr, nullptr, &other), 2508);

    Bytes altered = token;
    // Flips a single bit, so the token keeps its length and only the signature value goes wrong.
    altered[altered.size() - 3] ^= 0x01; // inside the signature
    EXPECT_EQ(Verify(altered), 2508);
    // Half a token gives the same answer as a bad signature, not a code of its own.
    EXPECT_EQ(Verify(Bytes(token.begin(), token.begin() + token.size() / 2)), 2508);

    // The private export also compares the document's own digest.
    const TimeStampToken t = Token(token);
    // The token matches the first digest here, so the mismatch lies between the two digests and
    // gives 2509 where a token mismatch gives 2508. A null second digest leaves that comparison
    // out.
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenByPolicy(&t, &digest, &other, nullptr, 0, nullptr, 1), 2509);
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenByPolicy(&t, &digest, &digest, nullptr, 0, nullptr, 1), 2501);
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenByPolicy(&t, &digest, nullptr, nullptr, 0, nullptr, 1), 2501);
    const DigestRecord sha384 = DigestOf(data, KELDOR_HASH_SHA384);
    // This digest is of the same document but by another algorithm. That counts as a wrong
    // argument, 1001, and not as a differing document.
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenByPolicy(&t, &digest, &sha384, nullptr, 0, nullptr, 1), 1001);
    DigestRecord wrongLength = digest;
    // Only the length changes; algorithm and bytes stay as they were. Both exports answer 1401, so
    // a malformed record is told apart from a digest that merely differs.
    wrongLength.length = 20;
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenByPolicy(&t, &digest, &wrongLength, nullptr, 0, nullptr, 1), 1401);
    EXPECT_EQ(Verify(token, 1, nullptr, nullptr, &wrongLength), 1401);
}

TEST_F(PolicyVerification, TrustComesOnlyFromRoot) {
    const Bytes token = TokenBy(pki.tsa);
    stores.Clear("ROOT");
    EXPECT_EQ(Verify(token), 2507);
    // ROOT is no longer empty but holds an unrelated root, so the answer must come from the chain
    // and not from an empty store.
    stores.Install("ROOT", "other.cer", pki.otherRoot.Cert());
    EXPECT_EQ(Verify(token, 2), 2507);
    // The root among the intermediates is still no anchor.
    stores.Install("CA", "root.cer", pki.root.Cert());
    EXPECT_EQ(Verify(token, 2), 2507);
    // The first call ran under policy 1, which downloads CRLs, yet none was requested: an
    // untrusted chain is answered before any download.
    EXPECT_EQ(CrlRequests(), 0);
}

TEST_F(PolicyVerification, StoreChangedBetweenTwoVerificationsIsSeen) {
    const Bytes token = TokenBy(pki.tsa);
    const Bytes rootDer = pki.root.Der();
    const Bytes lookalike = SameSizeLookalikeRoot();
    ASSERT_FALSE(lookalike.empty());
    const auto root = StoreFile("ROOT", "root.cer");
    const auto inter = StoreFile("CA", "inter.pem");
    // Each step starts from the stores the one before it left behind, so the rows cannot be
    // reordered or run alone. Every removal is followed by a step that restores the valid state.
    struct Step {
        const char* name;
        std::function<void()> change;
        int expected;
    } steps[] = {
        {"as installed", [] {}, 2501},
        {"root removed", [&] { std::filesystem::remove(root); }, 2507},
        {"root added", [&] { lvtest::WriteFileBytes(root, rootDer); }, 2501},
        {"root replaced by another of the same size", [&] { RewriteKeepingTime(root, lookalike); }, 2507},
        {"root written back over it", [&] { RewriteKeepingTime(root, rootDer); }, 2501},
        {"intermediate removed", [&] { std::filesystem::remove(inter); }, 2507},
        {"intermediate added", [&] { stores.Install("CA", "inter.pem", pki.inter.Cert(), true); }, 2501},
    };
    for (const auto& step : steps) {
        step.change();
        // Taken after the change and just before the verification, so the rise in the count
        // belongs to that verification.
        const unsigned long read = lvwin32::CertStoreFolder::ReadCount();
        EXPECT_EQ(Verify(token), step.expected) << step.name;
        // Folders changed just now are read again at every verification.
        EXPECT_GT(lvwin32::CertStoreFolder::ReadCount(), read) << step.name;
    }
}

TEST_F(PolicyVerification, SettledStoreIsReadOnceAndStillChecked) {
    // With a settle time of zero a folder counts as settled at once. The previous test, without
    // this, sees its folders read again every time.
    ScopedSettleTime settled(std::chrono::nanoseconds(0));
    const Bytes token = TokenBy(pki.tsa);
    const Bytes lookalike = SameSizeLookalikeRoot();
    ASSERT_FALSE(lookalike.empty());
    const auto root = StoreFile("ROOT", "root.cer");
    // Lies outside the ROOT folder, so the set-aside root is not found as an anchor while the
    // lookalike has its place.
    const auto spare = dir.Path() / "root-set-aside.cer";
    EXPECT_EQ(Verify(token), 2501);
    // Taken after the first verification, which has to read the folders. The next two, under
    // different policies, must then add nothing.
    const unsigned long read = lvwin32::CertStoreFolder::ReadCount();
    EXPECT_EQ(Verify(token), 2501);
    EXPECT_EQ(Verify(token, 2), 2501);
    EXPECT_EQ(lvwin32::CertStoreFolder::ReadCount(), read) << "an unchanged store is not read again";

    struct Step {
        const char* name;
        std::function<void()> change;
        int expected;
    } steps[] = {
        {"root set aside and a file of the same size put in its place",
         [&] {
             // A rename keeps the file's inode and modification time, so the file written next
             // under the old name is a new one with an inode of its own.
             std::filesystem::rename(root, spare);
             lvtest::WriteFileBytes(root, lookalike);
             // With no settle time, a change within the same clock tick as the last read could
             // leave the folder's stamp as it was. Moving the folder's time on rules that out.
             MoveTimeOn(root.parent_path());
         },
         2507},
        {"root moved back over it", [&] { std::filesystem::rename(spare, root); }, 2501},
        {"root removed", [&] { std::filesystem::remove(root); }, 2507},
        {"root added",
         [&] {
             lvtest::WriteFileBytes(root, pki.root.Der());
             MoveTimeOn(root.parent_path());
         },
         2501},
        {"intermediate emptied", [&] { lvtest::WriteFileBytes(StoreFile("CA", "inter.pem"), {}); }, 2507},
    };
    // The rows build on one another as in the previous test. The last one empties the intermediate
    // in place: its folder gains and loses no entry, so the change has to be noticed on the file
    // itself.
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(Verify(token), step.expected) << step.name;
    }
}

TEST_F(PolicyVerification, SelfSignedTsaNeedsItselfInRoot) {
    const Bytes token = TokenBy(pki.tsaSelfSigned);
    EXPECT_EQ(Verify(token, 1), 2507);
    EXPECT_EQ(Verify(token, 2), 2507);
    // Policy 3 accepts the same token that policies 1 and 2 have just refused for want of an
    // anchor.
    EXPECT_EQ(Verify(token, 3), 2501);

    // Same name, another key: not the same certificate.
    lvtest::TestPki lookalikes(dir.Path() / "lookalike");
    lvtest::CertOptions options;
    options.timeStamping = true;
    const auto& lookalike = lookalikes.AddSelfSigned("tsa-selfsigned", options);
    // The lookalike stays in ROOT for the rest of the test, so the right certificate must later be
    // found beside one of the same name.
    stores.Install("ROOT", "lookalike.cer", lookalike.Cert());
    EXPECT_EQ(Verify(token, 1), 2507);

    stores.Install("ROOT", "tsa.pem", pki.tsaSelfSigned.Cert(), true);
    EXPECT_EQ(Verify(token, 1), 2501);
    EXPECT_EQ(Verify(token, 2), 2501);
    // Policy 1 has by now given both 2507 and 2501 for this certificate, and neither answer needed
    // a CRL.
    EXPECT_EQ(CrlRequests(), 0);
}

TEST_F(PolicyVerification, PoliciesTwoAndThreeDownloadNothingAndThreeOpensNoStore) {
    const Bytes token = TokenBy(pki.tsa);
    EXPECT_EQ(Verify(token, 2), 2501);
    stores.Clear("ROOT");
    stores.Clear("CA");
    EXPECT_EQ(Verify(token, 2), 2507);
    // The baseline follows the policy 2 calls, so any rise up to the next comparison would come
    // from policy 3. Both stores are empty by now, which shows that its 2501 does not rest on
    // them.
    const unsigned long opened = lvwin32::CertStoreFolder::OpenCount();
    EXPECT_EQ(Verify(token, 3), 2501);
    EXPECT_EQ(Verify(TokenBy(pki.tsaSelfSigned), 3), 2501);
    EXPECT_EQ(lvwin32::CertStoreFolder::OpenCount(), opened) << "policy 3 opens no store";
    EXPECT_EQ(Verify(token, 2), 2507);
    // The counter-check: policy 2 does raise the count, so the unchanged count under policy 3
    // means something.
    EXPECT_GT(lvwin32::CertStoreFolder::OpenCount(), opened);
    EXPECT_EQ(CrlRequests(), 0);
}

TEST_F(PolicyVerification, PolicyAndArgumentChecks) {
    const Bytes token = TokenBy(pki.tsa);
    const TimeStampToken t = Token(token);
    for (int policy : {0, 4, 5, -1})
        EXPECT_EQ(Verify(token, policy), 1001) << policy;
    // Policy 4 is missing from this list on purpose: the public export refuses it, but the private
    // one accepts it.
    for (int policy : {0, 5})
        EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenByPolicy(&t, &digest, nullptr, nullptr, 0, nullptr, policy), 1001);
    // Policy 4 answers 2501 even with null for token and digests, so this result says nothing
    // about a token.
    EXPECT_EQ(KELDORUPRVVerifyTimeStampTokenByPolicy(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 4), 2501);
    EXPECT_EQ(KELDORUVerifyTimeStampTokenByPolicy(nullptr, &digest, 0, nullptr, nullptr, 1), 1001);
    EXPECT_EQ(KELDORUVerifyTimeStampTokenByPolicy(&t, nullptr, 0, nullptr, nullptr, 1), 1001);
    // A valid pointer with length 0 is refused like a null token. The const_cast is there because
    // the field is not const.
    TimeStampToken empty{const_cast<std::uint8_t*>(token.data()), 0};
    EXPECT_EQ(KELDORUVerifyTimeStampTokenByPolicy(&empty, &digest, 0, nullptr, nullptr, 1), 1001);
    // Ex3 takes no policy argument. In VerificationsInTurnShareOneCache it downloads CRLs through
    // the cache, as policy 1 does.
    EXPECT_EQ(KELDORUVerifyTimeStampTokenEx3(&t, &digest, 0, nullptr, nullptr), 2501);

    // Proxy settings are read under policy 1 only.
    ProxySettings badMode{};
    badMode.mode = 7;
    ProxySettings withParent{};
    withParent.interactive = 1;
    // This address points to no object, so the test relies on the call answering 1006 without
    // looking behind it.
    withParent.parent = reinterpret_cast<void*>(0x1234);
    ProxySettings unterminated{};
    unterminated.mode = 2;
    // Fills the whole array and leaves no room for a terminating zero. The call has to stop at the
    // end of the field and answer 1003 instead of reading on.
    std::memset(unterminated.proxy, 'x', sizeof unterminated.proxy);
    // The same bad settings that policy 1 refuses with 1001 go unnoticed under policy 2.
    EXPECT_EQ(Verify(token, 2, nullptr, &badMode), 2501);
    EXPECT_EQ(Verify(token, 1, nullptr, &badMode), 1001);
    EXPECT_EQ(Verify(token, 1, nullptr, &withParent), 1006);
    EXPECT_EQ(Verify(token, 1, nullptr, &unterminated), 1003);
    ProxySettings direct{};
    direct.mode = 0;
    direct.interactive = 0;
    EXPECT_EQ(Verify(token, 1, nullptr, &direct), 2501);
}

TEST_F(PolicyVerification, CrlFailures) {
    const Bytes token = TokenBy(pki.tsa);
    // Only the intermediate's CRL is changed in this test and the root's stays good, so each code
    // below comes from that one download. An outdated CRL gives 2505; one that cannot be had or
    // read gives 2506.
    server.ServeBytes(StandardPki::kInterCrlPath, pki.interCrlExpired);
    EXPECT_EQ(Verify(token), 2505);
    server.SetFault(StandardPki::kInterCrlPath, lvtest::HttpFault::Close);
    EXPECT_EQ(Verify(token), 2506);
    // The fault has to be cleared first, or the closed connection would hide the new body and the
    // test would pass for the wrong reason.
    server.SetFault(StandardPki::kInterCrlPath, lvtest::HttpFault::None);
    server.ServeBytes(StandardPki::kInterCrlPath, lvtest::ToBytes("not a CRL"));
    EXPECT_EQ(Verify(token), 2506);
    // No connection and "not found" are the communication library's own codes.
    server.Remove(StandardPki::kInterCrlPath);
    EXPECT_EQ(Verify(token), 1203);

    lvtest::CertOptions options;
    options.timeStamping = true;
    // Nothing listens on this port, so the connection itself fails and gives 1202. The removed
    // path above is answered by a running server and gives 1203.
    options.crlUrls = {"http://127.0.0.1:" + std::to_string(lvtest::UnusedLoopbackPort()) + "/crl/gone.crl"};
    // Issued by the same intermediate, so the chain is sound and only the CRL address is at fault.
    const auto& unreachable = pki.pki.AddCert("tsa-unreachable", pki.inter, options);
    EXPECT_EQ(Verify(TokenBy(unreachable)), 1202);
}

TEST_F(PolicyVerification, CacheDownloadsOncePerNextUpdatePeriod) {
    CRLCacheStore* cache = nullptr;
    // The cache exports report success as 1, unlike the verify calls, whose success is 2501.
    ASSERT_EQ(KELDORUCreateCRLCacheStore(&cache), 1);
    const Bytes token = TokenBy(pki.tsa);
    EXPECT_EQ(Verify(token, 1, cache), 2501);
    EXPECT_EQ(server.RequestCount(StandardPki::kInterCrlPath), 1);
    EXPECT_EQ(server.RequestCount(StandardPki::kRootCrlPath), 1);
    EXPECT_EQ(Verify(token, 1, cache), 2501);
    // The revoked certificate needs the same two CRLs, so its answer comes from the cache with no
    // new request.
    EXPECT_EQ(Verify(TokenBy(pki.tsaRevoked), 1, cache), 2504);
    EXPECT_EQ(CrlRequests(), 2) << "the later verifications used the cache";
    // Without a cache every verification downloads.
    EXPECT_EQ(Verify(token), 2501);
    // Two requests from the cached part plus two from the call without a cache make 4; that call
    // neither reads nor skips anything on account of the cache above.
    EXPECT_EQ(CrlRequests(), 4);
    EXPECT_EQ(KELDORUFreeCRLCacheStore(cache), 1);
}

// Many verifications of every answer, one after the other, with one cache that starts empty: each
// answer is the expected one, and the two CRLs the chain needs are downloaded once, by the first.
TEST_F(PolicyVerification, VerificationsInTurnShareOneCache) {
    // The tokens are made once, before the rounds, so every round checks the same bytes and a
    // changed answer can only come from state kept between calls.
    Bytes altered = TokenBy(pki.tsa);
    altered[altered.size() - 3] ^= 0x01; // inside the signature
    const DigestRecord other = DigestOf(lvtest::ToBytes("another document\n"));
    struct Case {
        const char* name;
        Bytes token;
        const DigestRecord* digest;
        int expected;
    };
    const std::vector<Case> cases = {
        {"valid", TokenBy(pki.tsa), &digest, 2501},
        {"revoked", TokenBy(pki.tsaRevoked), &digest, 2504},
        {"expired", TokenBy(pki.tsaExpired), &digest, 2502},
        {"altered signature", altered, &digest, 2508},
        {"other document", TokenBy(pki.tsa), &other, 2508},
        {"self-signed, not in ROOT", TokenBy(pki.tsaSelfSigned), &digest, 2507},
    };
    CRLCacheStore* cache = nullptr;
    ASSERT_EQ(KELDORUCreateCRLCacheStore(&cache), 1);
    // Six rounds over six cases make 36 verifications, against two downloads in all.
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round)
        for (const Case& c : cases) {
            const TimeStampToken token = Token(c.token);
            EXPECT_EQ(KELDORUVerifyTimeStampTokenEx3(&token, c.digest, 0, nullptr, cache), c.expected)
                << c.name << ", round " << round;
        }
    // The valid token comes first and brings in both CRLs. Failing answers in between must neither
    // drop them nor cause another request.
    EXPECT_EQ(server.RequestCount(StandardPki::kInterCrlPath), 1);
    EXPECT_EQ(server.RequestCount(StandardPki::kRootCrlPath), 1);
    EXPECT_EQ(KELDORUFreeCRLCacheStore(cache), 1);
}

TEST_F(PolicyVerification, CrlWithoutNextUpdateIsDownloadedEveryTime) {
    server.ServeBytes(StandardPki::kInterCrlPath, pki.interCrlNoNextUpdate);
    server.ServeBytes(StandardPki::kRootCrlPath, pki.rootCrlNoNextUpdate);
    CRLCacheStore* cache = nullptr;
    ASSERT_EQ(KELDORUCreateCRLCacheStore(&cache), 1);
    const Bytes token = TokenBy(pki.tsa);
    for (int round = 1; round <= 3; ++round) {
        EXPECT_EQ(Verify(token, 1, cache), 2501);
        // The count equals the round number: without a next update nothing says how long the CRL
        // holds, so the cached copy is never reused.
        EXPECT_EQ(server.RequestCount(StandardPki::kInterCrlPath), round);
    }
    int nodes = 0;
    // Walks the cache's linked list. Adding a node per download would give 6 after three rounds; 2
    // shows that each URL keeps its one node.
    for (CRLCacheNode* n = cache->head; n != nullptr; n = n->next)
        ++nodes;
    EXPECT_EQ(nodes, 2) << "refreshed in place";
    EXPECT_EQ(KELDORUFreeCRLCacheStore(cache), 1);
}

TEST_F(PolicyVerification, StaleCachedCrlIsRefreshed) {
    CRLCacheStore* cache = nullptr;
    ASSERT_EQ(KELDORUCreateCRLCacheStore(&cache), 1);
    const Bytes token = TokenBy(pki.tsa);
    server.ServeBytes(StandardPki::kInterCrlPath, pki.interCrlExpired);
    EXPECT_EQ(Verify(token, 1, cache), 2505);
    // The outdated CRL is in the cache by now. The good one has to be served before the next call,
    // which must fetch it instead of answering 2505 from the cached copy.
    server.ServeBytes(StandardPki::kInterCrlPath, pki.interCrl);
    EXPECT_EQ(Verify(token, 1, cache), 2501);
    EXPECT_EQ(Verify(token, 1, cache), 2501);
    // One request for the outdated CRL and one for its replacement; the third call uses the cache.
    // The root's CRL stays at one request, so only the stale entry is fetched again.
    EXPECT_EQ(server.RequestCount(StandardPki::kInterCrlPath), 2);
    EXPECT_EQ(server.RequestCount(StandardPki::kRootCrlPath), 1);
    EXPECT_EQ(KELDORUFreeCRLCacheStore(cache), 1);
}

TEST_F(PolicyVerification, PemAndLargeCrls) {
    CRLCacheStore* cache = nullptr;
    ASSERT_EQ(KELDORUCreateCRLCacheStore(&cache), 1);
    const Bytes token = TokenBy(pki.tsa);
    server.ServeBytes(StandardPki::kInterCrlPath, lvtest::ToBytes(lvtest::CrlToPem(pki.interCrl)));
    EXPECT_EQ(Verify(token, 1, cache), 2501);
    // The node belongs to the cache, so it is read before the cache is freed.
    CRLCacheNode* node = crlcache::Find(cache, server.Url(StandardPki::kInterCrlPath));
    ASSERT_NE(node, nullptr);
    // The cache keeps the bytes as downloaded: the PEM header is still there and was not turned
    // into DER.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(node->crl), 10), "-----BEGIN");
    EXPECT_EQ(KELDORUFreeCRLCacheStore(cache), 1);

    // A CRL over 10000 bytes takes a larger buffer; one over 50000 never fits.
    auto large = [&](long count) {
        std::vector<long> serials;
        // Serials from 0x100000 to 0x100000 + 2599 all encode in three bytes, so the CRL grows
        // evenly with count. The 2501 for the medium list also shows that the token's certificate
        // is not among them.
        for (long i = 0; i < count; ++i)
            serials.push_back(0x100000 + i);
        auto crl = testcerts::MakeCrl({.issuer = X509_get_subject_name(pki.inter.Cert()),
                                       .signer = pki.inter.Key(),
                                       .nextUpdate = testcerts::AsnTime(std::time(nullptr) + 86400),
                                       .revoked = serials});
        return testcerts::Der(crl.get());
    };
    const Bytes medium = large(700), huge = large(2600);
    // These checks hold the generated sizes to the ranges the test is about. If the encoding
    // changed, they would fail before a verification could pass with the wrong size.
    ASSERT_GT(medium.size(), 10000u);
    ASSERT_LT(medium.size(), 50000u);
    ASSERT_GT(huge.size(), 50000u);
    server.ServeBytes(StandardPki::kInterCrlPath, medium);
    EXPECT_EQ(Verify(token), 2501);
    server.ServeBytes(StandardPki::kInterCrlPath, huge);
    // Too large a CRL ends like an unreadable one, with 2506, and is not taken as a cut-off list.
    EXPECT_EQ(Verify(token), 2506);
}

TEST_F(PolicyVerification, CacheStoreExports) {
    EXPECT_EQ(KELDORUCreateCRLCacheStore(nullptr), 1005);
    EXPECT_EQ(KELDORUFreeCRLCacheStore(nullptr), 1001);
    // A record that KELDORUCreateCRLCacheStore did not make. It lives on the stack, so the call
    // must refuse it with 2600 and neither free nor change it.
    std::uint32_t record[4] = {17, 0, 0, 0};
    EXPECT_EQ(KELDORUFreeCRLCacheStore(reinterpret_cast<CRLCacheStore*>(record)), 2600);
    EXPECT_EQ(record[0], 17u);
}

TEST_F(PolicyVerification, GetCdp) {
    const Bytes der = pki.tsa.Der();
    // The last field is the format: 1 and 2 are used with DER in this test, 3 with PEM, and 4 is
    // refused with 1500.
    CertificateBlob blob{const_cast<std::uint8_t*>(der.data()), static_cast<std::uint32_t>(der.size()), 1};
    const std::string expected = server.Url(StandardPki::kInterCrlPath);
    char url[256];
    // The filler makes any byte written beyond the URL visible.
    std::memset(url, '#', sizeof url);
    // capacity goes in as the room in the buffer and comes back as the length of the URL. Room for
    // exactly the URL is enough, since no zero is added; one byte less gives 1002.
    int capacity = static_cast<int>(expected.size());
    ASSERT_EQ(KELDORUGetCDP(&blob, url, &capacity), 1);
    EXPECT_EQ(std::string(url, expected.size()), expected);
    EXPECT_EQ(url[expected.size()], '#') << "no terminating zero";
    EXPECT_EQ(capacity, static_cast<int>(expected.size()));
    capacity = static_cast<int>(expected.size()) - 1;
    EXPECT_EQ(KELDORUGetCDP(&blob, url, &capacity), 1002);
    capacity = 0;
    EXPECT_EQ(KELDORUGetCDP(&blob, url, &capacity), 1002);

    const std::string pem = pki.tsaHttpsCdp.Pem();
    CertificateBlob https{reinterpret_cast<std::uint8_t*>(const_cast<char*>(pem.data())),
                          static_cast<std::uint32_t>(pem.size()), 3};
    capacity = sizeof url;
    ASSERT_EQ(KELDORUGetCDP(&https, url, &capacity), 1);
    // The text has no terminating zero, so its end comes from capacity, here 33. The https address
    // is returned as it stands, although policy 1 answers 2506 for this certificate.
    EXPECT_EQ(std::string(url, capacity), "https://127.0.0.1:1/crl/inter.crl");

    const Bytes noCdp = pki.tsaNoCdp.Der();
    CertificateBlob none{const_cast<std::uint8_t*>(noCdp.data()), static_cast<std::uint32_t>(noCdp.size()), 2};
    // Set again because the call before lowered it to the length of its URL.
    capacity = sizeof url;
    EXPECT_EQ(KELDORUGetCDP(&none, url, &capacity), 2701);
    blob.format = 4;
    EXPECT_EQ(KELDORUGetCDP(&blob, url, &capacity), 1500);
    blob.format = 3; // DER bytes read as PEM
    EXPECT_EQ(KELDORUGetCDP(&blob, url, &capacity), 2503);
    // blob still has the format that gave 2503 just above, so 1001 shows that null pointers are
    // caught before the certificate is read.
    EXPECT_EQ(KELDORUGetCDP(nullptr, url, &capacity), 1001);
    EXPECT_EQ(KELDORUGetCDP(&blob, nullptr, &capacity), 1001);
    EXPECT_EQ(KELDORUGetCDP(&blob, url, nullptr), 1001);
}

} // namespace
