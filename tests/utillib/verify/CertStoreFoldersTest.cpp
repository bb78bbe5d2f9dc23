/*
 * Checks the certificate stores kept as plain folders of files, and the chain building that draws
 * on them. Open turns a store name into a directory, reads its certificates in name order and may
 * hand out an earlier reading again while the folder is unchanged. GetCertificateChain then takes
 * trust anchors from ROOT and intermediates from CA. The sandbox supplies the folders for a test,
 * and the environment variables are overridden only within a scope.
 */
#include "CertStoreFolders.h"
#include "CertChainEngine.h"
#include "ScopedEnv.h"
#include "ScopedSettleTime.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace testcerts;

namespace {

using lvtest::ScopedEnv;

TEST(CertStoreFolders, DirectoryFollowsOverrideThenXdgThenHome) {
    // A null and an empty entry both pass the decision to the next variable, and so does a
    // relative XDG path. The slash at the end of the override must not be doubled.
    struct Case {
        const char* storeDir;
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/tmp/stores/", "/x", "/h", "/tmp/stores/ROOT"},
        {nullptr, "/x/cfg", "/h", "/x/cfg/VESKO lumivane/certstores/ROOT"},
        {"", "", "/h", "/h/.config/VESKO lumivane/certstores/ROOT"},
        {nullptr, "relative", "/h", "/h/.config/VESKO lumivane/certstores/ROOT"},
    };
    for (const auto& c : cases) {
        // The three guards end with the round, so the next row starts from the surrounding
        // environment again.
        ScopedEnv a("LV_CERTSTORE_DIR", c.storeDir), b("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(lvwin32::CertStoreDirectory("ROOT"), c.expected);
    }
    // A store name must be a single folder name; separators and dot names would lead out of the
    // base directory.
    EXPECT_EQ(lvwin32::CertStoreDirectory("../ROOT"), "");
    EXPECT_EQ(lvwin32::CertStoreDirectory(".."), "");
    // A refused name gives null, whereas a valid name without a folder gives an empty store, as
    // the CA lookup in the next test shows.
    EXPECT_EQ(lvwin32::CertStoreFolder::Open(""), nullptr);
    EXPECT_EQ(lvwin32::CertStoreFolder::Open("a/b"), nullptr);
}

// Members are initialized in the order they are declared, so keys and names have to stay above the
// certificates that use them.
struct TwoRoots {
    Key keyA = NewKey(), keyB = NewKey();
    Name nameA = MakeName("Root A"), nameB = MakeName("Root B");
    Cert a = MakeCert({.subject = nameA.get(), .key = keyA.get()});
    Cert b = MakeCert({.subject = nameB.get(), .key = keyB.get()});
};

TEST(CertStoreFolders, ReadsDerAndPemInNameOrderAndSkipsTheRest) {
    CertStoreSandbox sandbox;
    TwoRoots roots;
    auto &nameA = roots.nameA, &nameB = roots.nameB;
    auto &a = roots.a, &b = roots.b;
    // Written before 1-a.cer on purpose: a reading in order of creation would put B first.
    sandbox.Install("ROOT", "2-b.pem", b.get(), true);
    sandbox.Install("ROOT", "1-a.cer", a.get());
    sandbox.Install("ROOT", ".hidden.cer", b.get());
    // This name sorts before the others, so a kept junk entry would show up at index 0.
    WriteFile(sandbox.Dir() / "ROOT" / "0-junk.cer", std::string("not a certificate"));
    WriteFile(sandbox.Dir() / "ROOT" / "3-empty.cer", std::string());
    std::filesystem::create_directories(sandbox.Dir() / "ROOT" / "subfolder");

    auto root = lvwin32::CertStoreFolder::Open("ROOT");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->Entries().size(), 2u);
    EXPECT_EQ(root->Entries()[0].fileName, "1-a.cer");
    EXPECT_EQ(root->Entries()[0].der, Der(a.get()));
    EXPECT_EQ(root->Entries()[1].der, Der(b.get())); // PEM is kept as its DER form

    auto derB = Der(b.get());
    // The result is the entry inside the store and not a copy, so it is good only as long as the
    // store is held.
    EXPECT_EQ(root->FindByEncoding(derB.data(), derB.size()), &root->Entries()[1]);
    EXPECT_EQ(root->FindBySubject(nameB.get()), &root->Entries()[1]);
    // The second argument is where the search starts. A sits at index 0, so starting at 1 passes
    // it by, which is how a caller looks for a further certificate of the same name.
    EXPECT_EQ(root->FindBySubject(nameA.get(), 1), nullptr);

    auto missing = lvwin32::CertStoreFolder::Open("CA");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->Entries().empty());
}

TEST(CertStoreFolders, NamesCompareAsTheirSimpleTexts) {
    // In an entry, -1 as the last value joins it to the RDN before it, as in OpenSSL's
    // X509_NAME_add_entry.
    struct Case {
        std::vector<NameEntry> a, b;
        bool equal;
    } cases[] = {
        // String type does not matter.
        {{{"C", "JP", V_ASN1_PRINTABLESTRING}, {"CN", "Root", V_ASN1_PRINTABLESTRING}},
         {{"C", "JP", MBSTRING_UTF8}, {"CN", "Root", MBSTRING_UTF8}},
         true},
        // Attribute types do not show in the text: only the values count.
        {{{"O", "Same"}, {"CN", "Root"}}, {{"OU", "Same"}, {"CN", "Root"}}, true},
        // Order does.
        {{{"O", "X"}, {"CN", "Root"}}, {{"CN", "Root"}, {"O", "X"}}, false},
        // One multi-valued RDN is not two RDNs.
        {{{"O", "X"}, {"CN", "Root", MBSTRING_UTF8, -1}}, {{"O", "X"}, {"CN", "Root"}}, false},
        // A comma inside a value is quoted, so it cannot fake a second RDN.
        {{{"O", "A, B"}}, {{"O", "A"}, {"O", "B"}}, false},
        {{{"CN", "Root"}}, {{"CN", "Root2"}}, false},
        // Equal in OpenSSL's canonical form (case and inner spaces folded), apart as texts.
        {{{"CN", "Root CA"}}, {{"CN", "root  ca"}}, false},
        {{{"O", "X"}, {"CN", "Root"}}, {{"O", "X"}, {"CN", "Root"}}, true},
    };
    // Twice: the second round answers from what the first remembered.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            auto a = MakeName(c.a), b = MakeName(c.b);
            // Comparison must be symmetric, so both directions are tried, here on the name objects
            // and below on their encodings.
            EXPECT_EQ(lvwin32::CertNamesEqual(a.get(), b.get()), c.equal) << round;
            EXPECT_EQ(lvwin32::CertNamesEqual(b.get(), a.get()), c.equal) << round;
            // i2d_X509_NAME allocates the buffer only if the pointer is null on entry, and the
            // caller then frees it with OPENSSL_free.
            unsigned char* derA = nullptr;
            unsigned char* derB = nullptr;
            const int la = i2d_X509_NAME(a.get(), &derA), lb = i2d_X509_NAME(b.get(), &derB);
            EXPECT_EQ(lvwin32::CertNamesEqual(derA, la, derB, lb), c.equal) << round;
            EXPECT_EQ(lvwin32::CertNamesEqual(derB, lb, derA, la), c.equal) << round;
            OPENSSL_free(derA);
            OPENSSL_free(derB);
        }
    }
    std::string text;
    auto multi = MakeName({{"O", "Org \"Q\""}, {"OU", "Unit", MBSTRING_UTF8, -1}, {"CN", "Name"}});
    ASSERT_TRUE(lvwin32::CertNameToSimpleText(multi.get(), text));
    // A value with quotes is wrapped in quotes and its own are doubled, a plus sign joins the
    // parts of one RDN, and a comma separates RDNs.
    EXPECT_EQ(text, "\"Org \"\"Q\"\"\" + Unit, Name");
    const std::uint8_t garbage[] = {0x30, 0x05, 0x01};
    EXPECT_FALSE(lvwin32::CertNameToSimpleText(garbage, sizeof garbage, text));
    // The same unreadable bytes twice are no name, so not an equal one.
    EXPECT_FALSE(lvwin32::CertNamesEqual(garbage, sizeof garbage, garbage, sizeof garbage));
}

// Open may return the same object again only if the files have been at rest long enough and
// nothing about them has changed. The settle time is what the test turns to reach either side.
TEST(CertStoreFolders, ReadingIsHandedOutAgainOnlyWhileSettledAndUnchanged) {
    CertStoreSandbox sandbox;
    TwoRoots roots;
    auto &a = roots.a, &b = roots.b;
    sandbox.Install("ROOT", "a.cer", a.get());
    const auto file = sandbox.Dir() / "ROOT" / "a.cer";

    // Just written: the same tick could hold a later change, so every Open reads the folder.
    auto fresh = lvwin32::CertStoreFolder::Open("ROOT");
    // The first reading is still held here, so a new one cannot land at its address and look equal
    // by chance.
    EXPECT_NE(lvwin32::CertStoreFolder::Open("ROOT"), fresh);

    // With no settle time a file just written counts as settled at once, so the test need not
    // wait.
    ScopedSettleTime settled(std::chrono::nanoseconds(0));
    auto first = lvwin32::CertStoreFolder::Open("ROOT");
    // Taken after the first reading, so an unchanged count below proves that the second Open did
    // not go to the folder.
    const unsigned long read = lvwin32::CertStoreFolder::ReadCount();
    EXPECT_EQ(lvwin32::CertStoreFolder::Open("ROOT"), first);
    EXPECT_EQ(lvwin32::CertStoreFolder::ReadCount(), read);

    // Another certificate in the same file (new size or time): read again, and the old reading
    // stays as it was for whoever holds it.
    sandbox.Install("ROOT", "a.cer", b.get(), true);
    auto second = lvwin32::CertStoreFolder::Open("ROOT");
    ASSERT_EQ(second->Entries().size(), 1u);
    EXPECT_EQ(second->Entries()[0].der, Der(b.get()));
    EXPECT_EQ(first->Entries()[0].der, Der(a.get()));

    std::filesystem::remove(file);
    // A folder that lost its last file and a folder that is gone both read as an empty store, not
    // as null.
    EXPECT_TRUE(lvwin32::CertStoreFolder::Open("ROOT")->Entries().empty());
    std::filesystem::remove_all(sandbox.Dir() / "ROOT");
    EXPECT_TRUE(lvwin32::CertStoreFolder::Open("ROOT")->Entries().empty());
}

// Three levels, each signed by the key above it. The declaration order matters again: keys, then
// names, then certificates.
struct SmallPki {
    Key rootKey = NewKey(), caKey = NewKey(), leafKey = NewKey();
    Name rootName = MakeName("Root"), caName = MakeName("Intermediate"), leafName = MakeName("Leaf");
    Cert root = MakeCert({.subject = rootName.get(), .key = rootKey.get()});
    Cert ca =
        MakeCert({.subject = caName.get(), .issuer = rootName.get(), .key = caKey.get(), .signer = rootKey.get()});
    Cert leaf = MakeCert(
        {.subject = leafName.get(), .issuer = caName.get(), .key = leafKey.get(), .signer = caKey.get(), .ca = false});
};

TEST(CertChainEngine, BuildsThroughCaToRoot) {
    CertStoreSandbox sandbox;
    SmallPki pki;
    sandbox.Install("ROOT", "root.cer", pki.root.get());
    sandbox.Install("CA", "ca.pem", pki.ca.get(), true);
    auto chain = lvwin32::GetCertificateChain(pki.leaf.get());
    EXPECT_EQ(chain.errorStatus, 0);
    // The leaf comes first and the root last, so index 1 is the intermediate.
    ASSERT_EQ(chain.elements.size(), 3u);
    EXPECT_EQ(X509_cmp(chain.elements[1].get(), pki.ca.get()), 0);
    EXPECT_EQ(X509_cmp(chain.elements[2].get(), pki.root.get()), 0);
}

// Holding a certificate is not the same as trusting it: only a self-signed one from ROOT whose key
// fits may end a chain.
TEST(CertChainEngine, OnlyRootSuppliesAnchors) {
    SmallPki pki;
    {
        CertStoreSandbox sandbox; // the root sits among the intermediates only
        sandbox.Install("CA", "root.cer", pki.root.get());
        sandbox.Install("CA", "ca.cer", pki.ca.get());
        // The chain is complete down to the self-signed root, and what fails is the trust in it,
        // hence this exact error.
        EXPECT_EQ(lvwin32::GetCertificateChain(pki.leaf.get()).errorStatus, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN);
    }
    {
        CertStoreSandbox sandbox; // the intermediate put into ROOT is no anchor on its own
        sandbox.Install("ROOT", "ca.cer", pki.ca.get());
        EXPECT_NE(lvwin32::GetCertificateChain(pki.leaf.get()).errorStatus, 0);
    }
    {
        CertStoreSandbox sandbox; // a root with the right name but another key
        auto otherKey = NewKey();
        // The subject matches the issuer named in the intermediate, so only checking the signature
        // tells this root from the real one.
        auto impostor = MakeCert({.subject = pki.rootName.get(), .key = otherKey.get()});
        sandbox.Install("ROOT", "root.cer", impostor.get());
        sandbox.Install("CA", "ca.cer", pki.ca.get());
        EXPECT_NE(lvwin32::GetCertificateChain(pki.leaf.get()).errorStatus, 0);
    }
    EXPECT_EQ(lvwin32::GetCertificateChain(nullptr).errorStatus, -1);
}

} // namespace
