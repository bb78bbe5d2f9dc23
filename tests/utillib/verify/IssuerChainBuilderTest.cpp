/*
 * Checks how the issuers above a time-stamp certificate are found, from two kinds of source.
 * WalkStores climbs from the certificate through the CA folder to a root in ROOT, lists the
 * intermediates and puts what it accepted into the core store. The CallerStoreChain tests instead
 * start with a core store that the caller has filled and copy chains and revocation lists out of
 * it as blob arrays, which end with an entry without data and are released with FreeBlobArray. A
 * result of 1 means success.
 */
#include "IssuerChainBuilder.h"
#include "LVResultCodes.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstring>

using namespace testcerts;

namespace {

// Owns one core store for the length of a scope. Pass it by reference: a copy would free the same
// store a second time.
struct CoreStore {
    KELDORCertStore* store = KELDORCreateCertStore();
    ~CoreStore() { KELDORFreeCertStore(store); }
    // Copies the certificates out in list order, so a test can compare both content and sequence
    // with one expectation.
    std::vector<std::vector<std::uint8_t>> CaCerts() const {
        std::vector<std::vector<std::uint8_t>> out;
        for (auto* n = store->caCertificates; n != nullptr; n = n->next)
            out.emplace_back(n->data, n->data + n->length);
        return out;
    }
    void AddCa(X509* cert) {
        auto der = Der(cert);
        // The blob only borrows the local bytes, which are gone when this returns. The tests read
        // the store later, so it has to keep its own copy.
        CertificateBlob blob{der.data(), static_cast<std::uint32_t>(der.size()), 2};
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(KELDORAddCACert(store, &blob), 1);
    }
    void AddCrl(X509_CRL* crl, bool pem = false) {
        std::vector<std::uint8_t> bytes;
        if (pem) {
            auto text = Pem(crl);
            bytes.assign(text.begin(), text.end());
        } else {
            bytes = Der(crl);
        }
        // The format goes with the bytes, 3 for PEM and 2 for DER, and CrlsFromStore is later
        // expected to hand it back unchanged.
        CertificateBlob blob{bytes.data(), static_cast<std::uint32_t>(bytes.size()), pem ? 3u : 2u};
        ASSERT_EQ(KELDORAddCRL(store, &blob), 1);
    }
};

// A named authority: its key, name and certificate.
struct Authority {
    // The constructor body uses key and name to make the certificate, so both must be ready by
    // then.
    Key key = NewKey();
    Name name;
    Cert cert;
    // Without an issuer, the null issuer and signer make MakeCert produce a self-signed root. The
    // serial tells apart certificates that one issuer gave to the same name.
    Authority(const std::string& cn, const Authority* issuer = nullptr, long serial = 1) : name(MakeName(cn)) {
        cert = MakeCert({.subject = name.get(),
                         .issuer = issuer ? issuer->name.get() : nullptr,
                         .key = key.get(),
                         .signer = issuer ? issuer->key.get() : nullptr,
                         .serial = serial});
    }
};

// The key may go out of scope here, since the certificate carries the public half and nothing is
// signed with a leaf's key.
Cert Leaf(const Authority& issuer, const std::string& cn = "TSA") {
    Key key = NewKey();
    auto name = MakeName(cn);
    return MakeCert({.subject = name.get(),
                     .issuer = issuer.name.get(),
                     .key = key.get(),
                     .signer = issuer.key.get(),
                     .ca = false,
                     .serial = 99});
}

// Puts the arguments in a handier order. The walk returns 1 when it ended at a root in ROOT and
// 2507 when it did not.
int Walk(X509* leaf, CoreStore& core, CertInfoList& chain, std::string* missing = nullptr) {
    return issuerchain::WalkStores(core.store, chain, leaf, missing);
}

TEST(IssuerChainWalk, RootDirectlyAboveTheTsa) {
    CertStoreSandbox sandbox;
    Authority root("Root");
    auto tsa = Leaf(root);
    sandbox.Install("ROOT", "root.cer", root.cert.get());
    CoreStore core;
    CertInfoList chain;
    EXPECT_EQ(Walk(tsa.get(), core, chain), 1);
    // The list is for intermediates alone. The root goes only into the core store, so a chain of
    // one step leaves the list empty.
    EXPECT_TRUE(chain.Empty());
    EXPECT_EQ(core.CaCerts(), std::vector<std::vector<std::uint8_t>>{Der(root.cert.get())});
}

TEST(IssuerChainWalk, IntermediatesComeFromCaAndTheRootFromRoot) {
    CertStoreSandbox sandbox;
    Authority root("Root"), mid("Mid", &root), low("Low", &mid);
    auto tsa = Leaf(low);
    sandbox.Install("ROOT", "root.cer", root.cert.get(), true);
    sandbox.Install("CA", "a-low.cer", low.cert.get());
    sandbox.Install("CA", "b-mid.cer", mid.cert.get(), true);
    CoreStore core;
    CertInfoList chain;
    EXPECT_EQ(Walk(tsa.get(), core, chain), 1);
    // The order is upward from the leaf: Low issued it, then Mid issued Low. The core store gets
    // the same order with the root added last.
    ASSERT_EQ(chain.Count(), 2u);
    EXPECT_EQ(X509_cmp(chain[0].certificate, low.cert.get()), 0);
    EXPECT_EQ(X509_cmp(chain[1].certificate, mid.cert.get()), 0);
    EXPECT_EQ(core.CaCerts(),
              (std::vector<std::vector<std::uint8_t>>{Der(low.cert.get()), Der(mid.cert.get()), Der(root.cert.get())}));
}

// Being self-signed gives no trust by itself. Three sandboxes show a root in both folders, a root
// in CA alone, and one that disguises itself as an intermediate.
TEST(IssuerChainWalk, RootsAmongTheIntermediatesAreNoAnchors) {
    Authority root("Root");
    auto tsa = Leaf(root);
    {
        CertStoreSandbox sandbox; // skipped in favour of ROOT
        sandbox.Install("CA", "root.cer", root.cert.get());
        sandbox.Install("ROOT", "root.cer", root.cert.get());
        CoreStore core;
        CertInfoList chain;
        EXPECT_EQ(Walk(tsa.get(), core, chain), 1);
        // One entry, not two: the copy in CA was passed over and did not get in beside the one
        // from ROOT.
        EXPECT_EQ(core.CaCerts().size(), 1u);
    }
    {
        CertStoreSandbox sandbox; // only in CA: not trusted
        sandbox.Install("CA", "root.cer", root.cert.get());
        CoreStore core;
        CertInfoList chain;
        EXPECT_EQ(Walk(tsa.get(), core, chain), 2507);
        // A failed walk must not leave the untrusted root behind in the core store.
        EXPECT_TRUE(core.CaCerts().empty());
    }
    {
        // Self-signed by OpenSSL's measure although its names differ as texts: it must not reach
        // the core store, where it would act as an anchor for the TSA it issued.
        CertStoreSandbox sandbox;
        Key evilKey = NewKey();
        // The names differ only in letter case. OpenSSL folds case when it compares names, so it
        // sees one name, while CertNamesEqual sees two.
        auto evilSubject = MakeName("Evil Root"), evilIssuer = MakeName("evil root");
        auto evil = MakeCert({.subject = evilSubject.get(), .issuer = evilIssuer.get(), .key = evilKey.get()});
        Key tsaKey = NewKey();
        auto tsaName = MakeName("TSA");
        auto evilTsa = MakeCert({.subject = tsaName.get(),
                                 .issuer = evilSubject.get(),
                                 .key = tsaKey.get(),
                                 .signer = evilKey.get(),
                                 .ca = false});
        // Bears exactly the name that the evil certificate gives as its issuer, but has another
        // key. Following names alone, the walk would go from the TSA to the evil certificate and
        // on to this root, and succeed.
        Authority trusted("evil root");
        sandbox.Install("CA", "evil.cer", evil.get());
        sandbox.Install("ROOT", "trusted.cer", trusted.cert.get());
        CoreStore core;
        CertInfoList chain;
        EXPECT_EQ(Walk(evilTsa.get(), core, chain), 2507);
        for (const auto& der : core.CaCerts())
            EXPECT_NE(der, Der(evil.get()));
    }
}

// Issuer links can run in circles or very far, so the walk needs an end of its own in both cases.
TEST(IssuerChainWalk, CyclesAndLongChainsEnd) {
    {
        CertStoreSandbox sandbox; // A and B issue each other; no root
        Authority a("A"), b("B");
        // Only names and keys of the two authorities are used. Their own self-signed certificates
        // are not installed, so the folder holds nothing but the circle.
        auto aByB =
            MakeCert({.subject = a.name.get(), .issuer = b.name.get(), .key = a.key.get(), .signer = b.key.get()});
        auto bByA =
            MakeCert({.subject = b.name.get(), .issuer = a.name.get(), .key = b.key.get(), .signer = a.key.get()});
        sandbox.Install("CA", "a.cer", aByB.get());
        sandbox.Install("CA", "b.cer", bByA.get());
        auto tsa = Leaf(a);
        CoreStore core;
        CertInfoList chain;
        EXPECT_EQ(Walk(tsa.get(), core, chain), 2507);
        // A and B are taken once each; arriving at A again adds nothing.
        EXPECT_EQ(chain.Count(), 2u);
    }
    {
        CertStoreSandbox sandbox; // cross-signed roots: the walk still ends at R1 in ROOT
        Authority r1("R1"), r2("R2"), mid("Mid", &r1);
        // R1 and R2 vouch for each other, so CA offers a circle above Mid. The self-signed R1
        // exists only in ROOT, and the walk has to arrive there.
        auto r1ByR2 = MakeCert({.subject = r1.name.get(),
                                .issuer = r2.name.get(),
                                .key = r1.key.get(),
                                .signer = r2.key.get(),
                                .serial = 5});
        auto r2ByR1 = MakeCert({.subject = r2.name.get(),
                                .issuer = r1.name.get(),
                                .key = r2.key.get(),
                                .signer = r1.key.get(),
                                .serial = 6});
        sandbox.Install("CA", "1-mid.cer", mid.cert.get());
        sandbox.Install("CA", "2-r1-by-r2.cer", r1ByR2.get());
        sandbox.Install("CA", "3-r2-by-r1.cer", r2ByR1.get());
        sandbox.Install("ROOT", "r1.cer", r1.cert.get());
        auto tsa = Leaf(mid);
        CoreStore core;
        CertInfoList chain;
        EXPECT_EQ(Walk(tsa.get(), core, chain), 1);
        // Only the last certificate is checked, which leaves open whether the walk took a detour
        // through the cross-signed ones.
        EXPECT_EQ(core.CaCerts().back(), Der(r1.cert.get()));
    }
    // Tries both sides of the limit. The number counts the intermediates between leaf and root.
    for (int depth : {issuerchain::kMaxIssuerSteps, issuerchain::kMaxIssuerSteps + 1}) {
        CertStoreSandbox sandbox;
        std::vector<std::unique_ptr<Authority>> cas;
        cas.push_back(std::make_unique<Authority>("CA 0"));
        sandbox.Install("ROOT", "root.cer", cas[0]->cert.get());
        for (int i = 1; i <= depth; ++i) {
            // The issuer is the authority added last. Its pointer stays good while the vector
            // grows, because the vector holds owners and not the objects themselves.
            cas.push_back(std::make_unique<Authority>("CA " + std::to_string(i), cas.back().get()));
            sandbox.Install("CA", "ca" + std::to_string(i) + ".cer", cas.back()->cert.get());
        }
        auto tsa = Leaf(*cas.back());
        CoreStore core;
        CertInfoList chain;
        // Both chains are complete and correctly signed, so at one step too many it is the limit
        // alone that gives 2507.
        EXPECT_EQ(Walk(tsa.get(), core, chain), depth <= issuerchain::kMaxIssuerSteps ? 1 : 2507) << depth;
    }
}

TEST(IssuerChainWalk, ChainEngineAndRootLookUp) {
    CertStoreSandbox sandbox;
    Authority root("Root"), mid("Mid", &root);
    auto tsa = Leaf(mid);
    // Nothing is installed yet, so no chain can be built. The same certificate succeeds once both
    // folders are filled, and a null one gives the same 1000.
    EXPECT_EQ(issuerchain::BuildWithChainEngine(tsa.get()), 1000);
    sandbox.Install("ROOT", "root.cer", root.cert.get());
    sandbox.Install("CA", "mid.cer", mid.cert.get());
    EXPECT_EQ(issuerchain::BuildWithChainEngine(tsa.get()), 1);
    EXPECT_EQ(issuerchain::BuildWithChainEngine(nullptr), 1000);

    CoreStore core;
    // Looks a single step up and only in ROOT, with no climbing through CA.
    EXPECT_EQ(issuerchain::FindIssuerInRoot(core.store, mid.cert.get()), 1);
    EXPECT_EQ(issuerchain::FindIssuerInRoot(core.store, tsa.get()), 2507); // "Mid" is only in CA
    // The lookup that succeeded added its root; the one that failed added nothing.
    EXPECT_EQ(core.CaCerts().size(), 1u);
}

// Another root of the same name that sorts first (a re-keyed authority, or a root installed
// beside the user's own) must not hide the one whose key signed the chain.
TEST(IssuerChainWalk, SameNamedCertificatesAreTriedUntilOneVerifies) {
    // Two pairs share a name but not a key. Root signed both Mid certificates, and the serials 2
    // and 3 keep those apart.
    Authority impostor("Root"), root("Root"), oldMid("Mid", &root, 2), mid("Mid", &root, 3);
    auto tsa = Leaf(mid);
    auto crl = MakeCrl({.issuer = root.name.get(), .signer = root.key.get()});
    CertStoreSandbox sandbox;
    // The prefixes put the wrong candidate first in name order, in both folders, so taking the
    // first match would fail.
    sandbox.Install("ROOT", "a-impostor.cer", impostor.cert.get());
    sandbox.Install("ROOT", "b-root.cer", root.cert.get());
    sandbox.Install("CA", "a-old-mid.cer", oldMid.cert.get());
    sandbox.Install("CA", "b-mid.cer", mid.cert.get());
    {
        CoreStore core;
        CertInfoList chain;
        EXPECT_EQ(Walk(tsa.get(), core, chain), 1);
        ASSERT_EQ(chain.Count(), 1u);
        EXPECT_EQ(X509_cmp(chain[0].certificate, mid.cert.get()), 0);
        // Neither the old Mid nor the impostor is in the store: a candidate is added only after
        // its key has verified the signature.
        EXPECT_EQ(core.CaCerts(), (std::vector<std::vector<std::uint8_t>>{Der(mid.cert.get()), Der(root.cert.get())}));
    }
    {
        CoreStore core;
        EXPECT_EQ(issuerchain::FindIssuerInRoot(core.store, mid.cert.get()), 1);
        EXPECT_EQ(core.CaCerts(), std::vector<std::vector<std::uint8_t>>{Der(root.cert.get())});
    }
    {
        CoreStore core;
        // The same search for a revocation list, where the list's own signature decides between
        // the two roots.
        EXPECT_EQ(issuerchain::FindCrlIssuerInRoot(core.store, crl.get()), 1);
        EXPECT_EQ(core.CaCerts(), std::vector<std::vector<std::uint8_t>>{Der(root.cert.get())});
    }
    sandbox.Clear("ROOT"); // only the impostor: its name is no trust
    sandbox.Install("ROOT", "a-impostor.cer", impostor.cert.get());
    {
        CoreStore core;
        CertInfoList chain;
        EXPECT_EQ(Walk(tsa.get(), core, chain), 2507);
        // The core store is the one the failed walk has just used, and the lookup still finds no
        // trust in it.
        EXPECT_EQ(issuerchain::FindIssuerInRoot(core.store, mid.cert.get()), 2507);
        EXPECT_EQ(issuerchain::FindCrlIssuerInRoot(core.store, crl.get()), 2507);
    }
}

// A failed walk names the issuer it could not place: the missing intermediate, not the root.
TEST(IssuerChainWalk, NamesTheIssuerItCouldNotPlace) {
    Authority root("Root"), mid("Mid", &root), low("Low", &mid);
    auto tsa = Leaf(low);
    CertStoreSandbox sandbox;
    sandbox.Install("ROOT", "root.cer", root.cert.get());
    // Mid is left out, so the walk gets from the leaf to Low and stops there, although the root
    // above the gap is installed.
    sandbox.Install("CA", "low.cer", low.cert.get());
    CoreStore core;
    CertInfoList chain;
    std::string missing;
    EXPECT_EQ(Walk(tsa.get(), core, chain, &missing), 2507);
    EXPECT_NE(missing.find("Mid"), std::string::npos) << missing;
    // The message is meant to tell the user which certificate to install, and naming the root
    // would send them after one they already have.
    EXPECT_EQ(missing.find("Root"), std::string::npos) << missing;

    sandbox.Install("CA", "mid.cer", mid.cert.get());
    // A fresh store and list, so that nothing gathered by the failed walk can help or disturb this
    // one.
    CoreStore complete;
    CertInfoList full;
    // The text is not checked after success, so read it only when a walk has failed.
    missing = "left over";
    EXPECT_EQ(Walk(tsa.get(), complete, full, &missing), 1);
}

TEST(CallerStoreChain, FollowsTheStoreToASelfSignedCertificate) {
    Authority root("Root"), mid("Mid", &root);
    auto tsa = Leaf(mid);
    auto tsaDer = Der(tsa.get());
    CertificateBlob tsaBlob{tsaDer.data(), static_cast<std::uint32_t>(tsaDer.size()), 1};
    CertificateBlob* out = nullptr;

    CoreStore core;
    // The root goes in first but is expected last, so the order of the result comes from the
    // issuer links and not from the store.
    core.AddCa(root.cert.get());
    core.AddCa(mid.cert.get());
    ASSERT_EQ(issuerchain::ChainFromStore(&tsaBlob, core.store, &out), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(out[0].data, out[0].data + out[0].length), Der(mid.cert.get()));
    EXPECT_EQ(std::vector<std::uint8_t>(out[1].data, out[1].data + out[1].length), Der(root.cert.get()));
    // No count is returned; the entry without data is the only sign of the end.
    EXPECT_EQ(out[2].data, nullptr);
    issuerchain::FreeBlobArray(out);

    CoreStore partial; // never reaches a self-signed certificate
    partial.AddCa(mid.cert.get());
    // Here out still holds the address of the array freed above, so the null expected next shows
    // that a failing call resets it.
    EXPECT_EQ(issuerchain::ChainFromStore(&tsaBlob, partial.store, &out), 1605);
    EXPECT_EQ(out, nullptr);

    // Only the tag is wrong. The store is refused with 1600, which differs from 1700 for a missing
    // certificate and 1601 for one that cannot be parsed.
    KELDORCertStore notAStore{23, nullptr, nullptr};
    EXPECT_EQ(issuerchain::ChainFromStore(&tsaBlob, &notAStore, &out), 1600);
    EXPECT_EQ(issuerchain::ChainFromStore(nullptr, core.store, &out), 1700);
    std::uint8_t junk[] = {0x30, 0x82, 0x01};
    CertificateBlob junkBlob{junk, sizeof junk, 2};
    EXPECT_EQ(issuerchain::ChainFromStore(&junkBlob, core.store, &out), 1601);
}

TEST(CallerStoreChain, CrlsOfTheTsaAndFurtherCertificates) {
    Authority root("Root"), mid("Mid", &root);
    auto tsa = Leaf(mid);
    auto tsaDer = Der(tsa.get()), midDer = Der(mid.cert.get()), rootDer = Der(root.cert.get());
    auto midCrl = MakeCrl({.issuer = mid.name.get(), .signer = mid.key.get()});
    auto rootCrl = MakeCrl({.issuer = root.name.get(), .signer = root.key.get()});
    CertificateBlob tsaBlob{tsaDer.data(), static_cast<std::uint32_t>(tsaDer.size()), 2};
    // Passed without a count, so the last entry without data is required to end it.
    CertificateBlob further[] = {{midDer.data(), static_cast<std::uint32_t>(midDer.size()), 2},
                                 {rootDer.data(), static_cast<std::uint32_t>(rootDer.size()), 2},
                                 {nullptr, 0, 0}};
    CoreStore core;
    // Added in the opposite order to the expected result, and as PEM, so the first list in the
    // store is not simply the first one out.
    core.AddCrl(rootCrl.get(), true);
    core.AddCrl(midCrl.get());
    CertificateBlob* out = nullptr;
    ASSERT_EQ(issuerchain::CrlsFromStore(&tsaBlob, further, core.store, &out), 1);
    // The TSA's CRL (from Mid), then Mid's (from Root); the self-signed root has none and ends it.
    EXPECT_EQ(std::vector<std::uint8_t>(out[0].data, out[0].data + out[0].length), Der(midCrl.get()));
    EXPECT_EQ(out[0].format, 2u);
    // Only the list of the root was added as PEM, so the format alone identifies it here.
    EXPECT_EQ(out[1].format, 3u);
    EXPECT_EQ(out[2].data, nullptr);
    issuerchain::FreeBlobArray(out);

    CoreStore empty;
    EXPECT_EQ(issuerchain::CrlsFromStore(&tsaBlob, nullptr, empty.store, &out), 1605);
    CertificateBlob rootBlob{rootDer.data(), static_cast<std::uint32_t>(rootDer.size()), 2};
    // A self-signed certificate has no issuer whose list could cover it, so nothing is found even
    // though the store holds the list that this very root signed.
    EXPECT_EQ(issuerchain::CrlsFromStore(&rootBlob, nullptr, core.store, &out), 1605);
}

TEST(CallerStoreChain, CopyStoreLists) {
    Authority root("Root");
    auto crl = MakeCrl({.issuer = root.name.get(), .signer = root.key.get()});
    // Starting from a non-null junk value makes the null results below prove that the call has
    // written to both pointers.
    CertificateBlob* cas = reinterpret_cast<CertificateBlob*>(1);
    CertificateBlob* crls = reinterpret_cast<CertificateBlob*>(1);
    CoreStore core;
    // An entirely empty store is a success with two null arrays, not an error.
    EXPECT_EQ(issuerchain::CopyStoreLists(core.store, &cas, &crls), 1);
    EXPECT_EQ(cas, nullptr);
    EXPECT_EQ(crls, nullptr);
    core.AddCa(root.cert.get());
    ASSERT_EQ(issuerchain::CopyStoreLists(core.store, &cas, &crls), 1);
    EXPECT_EQ(cas[0].length, Der(root.cert.get()).size());
    EXPECT_EQ(cas[1].data, nullptr);
    // Once one of the lists has an entry, the empty one comes back as an array holding just its
    // end mark, so it can be read here and has to be freed as well.
    EXPECT_EQ(crls[0].data, nullptr);
    issuerchain::FreeBlobArray(cas);
    issuerchain::FreeBlobArray(crls);
    core.AddCrl(crl.get());
    ASSERT_EQ(issuerchain::CopyStoreLists(core.store, &cas, &crls), 1);
    EXPECT_EQ(crls[0].length, Der(crl.get()).size());
    issuerchain::FreeBlobArray(cas);
    issuerchain::FreeBlobArray(crls);
    KELDORCertStore notAStore{0, nullptr, nullptr};
    EXPECT_EQ(issuerchain::CopyStoreLists(&notAStore, &cas, &crls), 1600);
}

} // namespace
