// The root-certificate store: query, add and delete of the embedded certificates, with the user's
// confirmation of every change of "ROOT" answered through the UI broker.
#include "CertStoreFolders.h"
#include "RootCertificateStore.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TsaResponder.h"
#include "UtilCertsFixture.h"

#include <openssl/evp.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>

using keldorutil::RootCertificateEntry;
using keldorutil::RootCertificateStore;
using keldorutil::RootCertificateTable;
using keldorutil::RootStoreMode;
using utilcerts::Bytes;
using utilcerts::LibraryTest;

namespace fs = std::filesystem;

namespace {

// Drives the root-certificate calls against sandboxed store folders and compares three things
// after a call: the return code, the certificates left in "ROOT" and "CA", and the message boxes
// shown. RootStore goes through the exported KELDORU functions with the embedded certificates,
// while RootStoreWalk hands its own table straight to RootCertificateStore::Walk. An answer has to
// be scripted before the call that will ask. The codes seen here are 1 for done, 2700 for present,
// 2701 for absent, 2702 for refused, 2703 for a store that cannot be changed, 1001 for a bad
// argument and 1004 for unreadable data.
constexpr int kYes = 6;
constexpr int kNo = 7;

// EVP_Digest reports the length it wrote in n, 20 for SHA-1, so the unused rest of the larger
// buffer is cut off.
Bytes Sha1(const Bytes& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_sha1(), nullptr);
    return Bytes(md, md + n);
}

// High half first, in lower case: 0x5a gives digits[5] and digits[10], so "5a". The case matters,
// because the result is searched for in the box text and used as a file name.
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Members are built in the order they are declared, so dir must stay before mine, which takes its
// path, and demo before demoRoot, which is loaded from it.
class RootStore : public LibraryTest {
protected:
    testcerts::CertStoreSandbox stores;
    lvtest::TempDir dir;
    lvtest::TestPki demo{utilcerts::DemoDir()}; // only read: Load never writes
    const lvtest::TestCert& demoRoot = demo.Load("root");
    lvtest::TestPki mine{dir.Path() / "pki"};

    // The certificates of a store folder, as DER, in file-name order.
    std::vector<Bytes> InStore(const char* store) const {
        std::vector<fs::path> files;
        // With an error code, a folder that cannot be opened yields an end iterator instead of an
        // exception, so a store that does not exist yet counts as empty.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(stores.Dir() / store, ec))
            if (e.path().filename().string()[0] != '.') files.push_back(e.path());
        // Directory iteration has no defined order; sorting makes comparisons with an expected
        // list repeatable.
        std::sort(files.begin(), files.end());
        std::vector<Bytes> out;
        for (const auto& f : files) {
            const Bytes raw = lvtest::ReadFileBytes(f);
            lvwin32::X509Ptr cert = lvwin32::ParseCertificateFile(raw.data(), raw.size());
            // Converting to DER lets a PEM file compare equal to the same certificate in binary
            // form. A file that does not parse is kept as raw bytes, so it still shows up in the
            // count.
            out.push_back(cert ? testcerts::Der(cert.get()) : raw);
        }
        return out;
    }

    // A token by a TSA that `issuer` certified, with the given policy.
    Bytes TokenIssuedBy(const lvtest::TestCert& issuer, const std::string& policy = "1.2.3.4.1",
                        bool withCertificate = true) {
        lvtest::CertOptions options;
        options.timeStamping = true;
        // The counter gives each TSA of a test its own name, "tsa1", then "tsa2", so two tokens in
        // one test do not share a certificate name.
        const auto& tsa = mine.AddCert("tsa" + std::to_string(++m_tsaCount), issuer, options);
        lvtest::TsaOptions tsaOptions;
        tsaOptions.policy = policy;
        lvtest::TsaResponder responder(tsa, {}, tsaOptions);
        return responder.MakeTokenForData(lvtest::ToBytes("document"), "sha256", withCertificate);
    }

private:
    int m_tsaCount = 0;
};

// Runs one certificate through refusal, installation, repeated installation and deletion. The
// steps depend on each other, since each starts from the store the one before it left.
TEST_F(RootStore, AddQueryDeleteWithTheUsersAnswers) {
    const Bytes root = demoRoot.Der();
    EXPECT_EQ(KELDORUIsRootCertificateInStore(0), 2701);

    lvui::ScriptAnswer(kNo);
    EXPECT_EQ(KELDORUAddRootCertificateToStore(0), 2702);
    EXPECT_TRUE(InStore("ROOT").empty());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Security Warning");
    EXPECT_NE(boxes[0].text.find(Hex(Sha1(root))), std::string::npos) << boxes[0].text;
    // The low four bits of a message box type select the buttons; icon and other flags lie above
    // them and are masked out.
    EXPECT_EQ(boxes[0].type & 0xF, static_cast<unsigned>(MB_YESNO));

    lvui::ScriptAnswer(kYes);
    EXPECT_EQ(KELDORUAddRootCertificateToStore(0), 1);
    ASSERT_EQ(InStore("ROOT"), std::vector<Bytes>{root});
    // The file is named after the SHA-1 of the certificate, the same digits the user was shown in
    // the box.
    EXPECT_TRUE(fs::exists(stores.Dir() / "ROOT" / (Hex(Sha1(root)) + ".cer")));
    EXPECT_TRUE(InStore("CA").empty());

    // Forgets the boxes shown so far, so the later checks of Boxes() count only what happens from
    // here on.
    lvui::ClearTranscript();
    EXPECT_EQ(KELDORUAddRootCertificateToStore(0), 2700) << "already there";
    // Only service 0 was added, yet all six types now report 2700, so that one root satisfies each
    // of them.
    for (int type = 0; type <= 5; ++type)
        EXPECT_EQ(KELDORUIsRootCertificateInStore(type), 2700) << type;
    EXPECT_TRUE(Boxes().empty()) << "nothing to confirm";

    // Types 3 and 4 can be queried, as the loop above shows, but deletion rejects them as an
    // argument error and asks nothing.
    EXPECT_EQ(KELDORUDeleteRootCertificateFromStore(3), 1001);
    EXPECT_EQ(KELDORUDeleteRootCertificateFromStore(4), 1001);
    lvui::ScriptAnswer(kNo);
    EXPECT_EQ(KELDORUDeleteRootCertificateFromStore(0), 2702);
    EXPECT_EQ(InStore("ROOT").size(), 1u);
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Root Certificate Store");

    lvui::ScriptAnswer(kYes);
    // Added through type 0 and removed through type 5: both lead to the same certificate.
    EXPECT_EQ(KELDORUDeleteRootCertificateFromStore(5), 1);
    EXPECT_TRUE(InStore("ROOT").empty());
    EXPECT_EQ(KELDORUDeleteRootCertificateFromStore(0), 2701);
    EXPECT_EQ(KELDORUIsRootCertificateInStore(0), 2701);
    // Four answers were scripted and four boxes used them up. A leftover would mean that a call
    // skipped its question.
    EXPECT_EQ(LVUIPendingAnswers(), 0u);
}

// A box without a scripted answer counts as a refusal. It is still recorded, with scripted set to
// false.
TEST_F(RootStore, NobodyAnsweringMeansNothingIsInstalled) {
    EXPECT_EQ(KELDORUAddRootCertificateToStore(1), 2702);
    EXPECT_TRUE(InStore("ROOT").empty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_FALSE(Boxes()[0].scripted);
}

// Valid types run from 0 to 5, so -1 and 6 test both edges. The argument is rejected before
// anybody is asked.
TEST_F(RootStore, ServiceTypesOutsideTheTable) {
    for (int type : {-1, 6, 99}) {
        EXPECT_EQ(KELDORUIsRootCertificateInStore(type), 1001);
        EXPECT_EQ(KELDORUAddRootCertificateToStore(type), 1001);
        EXPECT_EQ(KELDORUDeleteRootCertificateFromStore(type), 1001);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RootStore, ALookalikeWithTheSameNamesIsNotTheCertificate) {
    // Same subject and issuer names as the demo root, another key.
    testcerts::Key key = testcerts::NewKey();
    testcerts::CertSpec spec;
    spec.subject = X509_get_subject_name(demoRoot.Cert());
    spec.key = key.get();
    testcerts::Cert lookalike = testcerts::MakeCert(spec);
    // The file name is arbitrary on purpose: a match has to come from the certificate's content,
    // not from its file name or its subject.
    stores.Install("ROOT", "lookalike.cer", lookalike.get());

    EXPECT_EQ(KELDORUIsRootCertificateInStore(0), 2701);
    EXPECT_EQ(KELDORUDeleteRootCertificateFromStore(0), 2701);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(InStore("ROOT").size(), 1u) << "the lookalike stays";

    // The real root is stored beside the lookalike instead of replacing it, hence two files and a
    // query that now succeeds.
    lvui::ScriptAnswer(kYes);
    EXPECT_EQ(KELDORUAddRootCertificateToStore(0), 1);
    EXPECT_EQ(InStore("ROOT").size(), 2u);
    EXPECT_EQ(KELDORUIsRootCertificateInStore(0), 2700);
}

TEST_F(RootStore, TheRootAboveAToken) {
    const Bytes token = TokenIssuedBy(demoRoot);
    const TimeStampToken t = utilcerts::Token(token);
    EXPECT_EQ(KELDORUIsRootCertificateOfTimeStampInStore(&t), 2701);
    lvui::ScriptAnswer(kYes);
    EXPECT_EQ(KELDORUAddRootCertificateOfTimeStampToStore(&t), 1);
    EXPECT_EQ(InStore("ROOT"), std::vector<Bytes>{demoRoot.Der()});
    EXPECT_EQ(KELDORUIsRootCertificateOfTimeStampInStore(&t), 2700);

    // A TSA of another authority under the same policy has no embedded certificate above it.
    const auto& otherRoot = mine.AddRoot("other");
    const Bytes foreign = TokenIssuedBy(otherRoot);
    const TimeStampToken f = utilcerts::Token(foreign);
    lvui::ClearTranscript();
    // Empties the store, so that the 2700 below cannot come from the demo root installed earlier.
    // With no embedded certificate above this TSA nothing is lacking, and Add likewise returns
    // 2700 without asking or storing.
    stores.Clear("ROOT");
    EXPECT_EQ(KELDORUIsRootCertificateOfTimeStampInStore(&f), 2700);
    EXPECT_EQ(KELDORUAddRootCertificateOfTimeStampToStore(&f), 2700);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(InStore("ROOT").empty());
}

// Separates the ways a token can fail: a policy of no known service gives 2651, a token without
// its TSA certificate 2508, unparsable bytes 1004, and a null or zero-length token 1001.
TEST_F(RootStore, TokensThatNameNoServiceOrCarryNoCertificate) {
    const Bytes unknownPolicy = TokenIssuedBy(demoRoot, "1.3.6.1.4.1.99999.1");
    TimeStampToken t = utilcerts::Token(unknownPolicy);
    EXPECT_EQ(KELDORUIsRootCertificateOfTimeStampInStore(&t), 2651);
    EXPECT_EQ(KELDORUAddRootCertificateOfTimeStampToStore(&t), 2651);

    const Bytes noCertificate = TokenIssuedBy(demoRoot, "1.2.3.4.1", false);
    t = utilcerts::Token(noCertificate);
    EXPECT_EQ(KELDORUIsRootCertificateOfTimeStampInStore(&t), 2508);

    const Bytes garbage = lvtest::ToBytes("garbage");
    t = utilcerts::Token(garbage);
    EXPECT_EQ(KELDORUAddRootCertificateOfTimeStampToStore(&t), 1004);
    EXPECT_EQ(KELDORUIsRootCertificateOfTimeStampInStore(nullptr), 1001);
    // The pointer is valid and only the length is zero, which shows that the length is checked
    // before parsing; otherwise the result would be 1004 as for the garbage above.
    TimeStampToken empty{const_cast<std::uint8_t*>(garbage.data()), 0};
    EXPECT_EQ(KELDORUAddRootCertificateOfTimeStampToStore(&empty), 1001);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RootStore, DamagedOrMissingCertificateInTheSatelliteGives1004) {
    ASSERT_EQ(KELDORUSetLanguage("TST"), 1); // its CERT #1008 has one byte changed
    // A "yes" is waiting although no box is expected. If the damaged certificate were offered
    // after all, it would be installed and the check of the store would fail.
    lvui::ScriptAnswer(kYes);
    EXPECT_EQ(KELDORUIsRootCertificateInStore(0), 1004);
    EXPECT_EQ(KELDORUAddRootCertificateToStore(0), 1004);
    EXPECT_EQ(KELDORUDeleteRootCertificateFromStore(0), 1004);
    EXPECT_TRUE(InStore("ROOT").empty());
    EXPECT_TRUE(Boxes().empty()) << "a damaged certificate is never offered";

    // A satellite without certificates is an error, but a language without any satellite falls
    // back to the library's own copies and gives the ordinary 2701.
    ASSERT_EQ(KELDORUSetLanguage("NOC"), 1); // texts only
    EXPECT_EQ(KELDORUIsRootCertificateInStore(2), 1004);
    ASSERT_EQ(KELDORUSetLanguage("XYZ"), 1); // no satellite: the library's own certificates
    EXPECT_EQ(KELDORUIsRootCertificateInStore(2), 2701);
    // Drops the answer nobody asked for, so it cannot confirm a box in a later test.
    lvui::ClearScript();
}

TEST_F(RootStore, DamagedCertificateInTheLibrarysSatellite) {
    const std::string path = (utilcerts::BuildDir() / "lib" / "libkeldorutilnd.so").string();
    // This library exports the same function names as the one under test, so it is loaded with
    // RTLD_LOCAL and its functions are fetched through the handle.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto setLanguage = reinterpret_cast<int (*)(const char*)>(::dlsym(lib, "KELDORUSetLanguage"));
    auto query = reinterpret_cast<int (*)(int)>(::dlsym(lib, "KELDORUIsRootCertificateInStore"));
    auto add = reinterpret_cast<int (*)(int)>(::dlsym(lib, "KELDORUAddRootCertificateToStore"));
    ASSERT_TRUE(setLanguage && query && add);
    EXPECT_EQ(query(0), 2701);
    lvui::ScriptAnswer(kYes);
    EXPECT_EQ(add(0), 1) << "the library's own copy checks out";
    EXPECT_EQ(query(0), 2700);
    // The root is still installed and was just reported as 2700. The change to 1004 shows that the
    // embedded copy is checked before the store's content decides the answer.
    ASSERT_EQ(setLanguage("TST"), 1);
    EXPECT_EQ(query(0), 1004);
    ::dlclose(lib);
}

// The walk itself over a table of certificates made for the test.
class RootStoreWalk : public RootStore {
protected:
    lvtest::TestPki pki{dir.Path() / "walk"};
    const lvtest::TestCert& rootA = pki.AddRoot("rootA");
    const lvtest::TestCert& rootB = pki.AddRoot("rootB");
    // AddCa runs here while the fixture is still being built; it uses only pki and the issuer,
    // both declared above.
    const lvtest::TestCert& interT = AddCa("interT", rootB);
    const lvtest::TestCert& rootG = pki.AddRoot("rootG");
    const lvtest::TestCert& interG = AddCa("interG", rootG);
    std::vector<RootCertificateEntry> entries;
    int base = NextBase();

    const lvtest::TestCert& AddCa(const std::string& name, const lvtest::TestCert& issuer) {
        lvtest::CertOptions options;
        options.isCa = true;
        return pki.AddCert(name, issuer, options);
    }

    // Hands each fixture object its own block of 100 resource ids, 9100 for the first and 9200 for
    // the second. The largest offset in use is 99, so blocks never overlap.
    static int NextBase() {
        static int next = 9000;
        return next += 100;
    }

    void SetUp() override {
        RootStore::SetUp();
        Bytes tampered = rootA.Der();
        // Flips a single bit in the middle: the length stays the same, but the SHA-1 no longer
        // matches.
        tampered[tampered.size() / 2] ^= 0x01;
        utilcerts::TestCertResources::Add({{base + 1, rootA.Der()},
                                           {base + 3, interT.Der()},
                                           {base + 4, rootB.Der()},
                                           {base + 9, rootG.Der()},
                                           {base + 10, interG.Der()},
                                           {base + 99, tampered}});
        // The order of entries is the order of the walk. Service 0 starts with rootA, which the
        // refusal test relies on to stop before interT is reached.
        Entry(0, base + 1, rootA);
        Entry(0, base + 3, interT);
        Entry(0, base + 4, rootB);
        Entry(2, base + 9, rootG);
        Entry(2, base + 10, interG);
        Entry(1, base + 99, rootA); // the resource's bytes do not match the digest
        Entry(1, base + 4, rootB);
    }

    // The digest is taken from the certificate passed in, not from the resource behind the id.
    // That is how entry base + 99 gets a digest its bytes cannot match.
    void Entry(int service, int id, const lvtest::TestCert& cert) {
        RootCertificateEntry e{service, 0, id, {}};
        const Bytes digest = Sha1(cert.Der());
        std::copy(digest.begin(), digest.end(), e.sha1);
        entries.push_back(e);
    }

    // Without a token, a null pointer is passed and the whole service is walked; with one, only
    // the chain above its TSA counts.
    int Walk(int service, RootStoreMode mode, const Bytes* token = nullptr) {
        const RootCertificateTable table{entries.data(), entries.size()};
        const TimeStampToken t = token != nullptr ? utilcerts::Token(*token) : TimeStampToken{};
        return RootCertificateStore::Walk(table, lvwin32::OwnModule(), service, mode, token ? &t : nullptr);
    }
};

// A service is complete only when its intermediates are there too, so a lone rootG still gives
// 2701.
TEST_F(RootStoreWalk, RootPresentButIntermediateMissing) {
    stores.Install("ROOT", "g.cer", rootG.Cert());
    EXPECT_EQ(Walk(2, RootStoreMode::Query), 2701);
    EXPECT_EQ(Walk(2, RootStoreMode::Add), 1) << "intermediates go to CA without a question";
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(InStore("CA"), std::vector<Bytes>{interG.Der()});
    EXPECT_EQ(Walk(2, RootStoreMode::Query), 2700);
}

// The chain is TSA, interT, rootB. It holds one root, so a single "yes" is enough.
TEST_F(RootStoreWalk, TokenInstallsOnlyTheChainAboveItsTsa) {
    const Bytes token = TokenIssuedBy(interT);
    EXPECT_EQ(Walk(0, RootStoreMode::Query, &token), 2701);
    lvui::ScriptAnswer(kYes);
    EXPECT_EQ(Walk(0, RootStoreMode::Add, &token), 1);
    EXPECT_EQ(InStore("CA"), std::vector<Bytes>{interT.Der()});
    EXPECT_EQ(InStore("ROOT"), std::vector<Bytes>{rootB.Der()}) << "rootA is left alone";
    EXPECT_EQ(Walk(0, RootStoreMode::Query, &token), 2700);
    EXPECT_EQ(Walk(0, RootStoreMode::Query), 2701) << "the whole service still lacks rootA";
}

// For service 0 the refused rootA ends everything. For service 2 the refusal of rootG still
// decides the result, 2702, but interG is stored all the same.
TEST_F(RootStoreWalk, RefusalEndsTheWalkExceptForService2) {
    lvui::ScriptAnswer(kNo);
    EXPECT_EQ(Walk(0, RootStoreMode::Add), 2702);
    EXPECT_EQ(Boxes().size(), 1u) << "asked once, then stopped";
    EXPECT_TRUE(InStore("ROOT").empty());
    EXPECT_TRUE(InStore("CA").empty()) << "interT was not reached";

    lvui::ClearTranscript();
    lvui::ScriptAnswer(kNo);
    EXPECT_EQ(Walk(2, RootStoreMode::Add), 2702);
    EXPECT_TRUE(InStore("ROOT").empty());
    EXPECT_EQ(InStore("CA"), std::vector<Bytes>{interG.Der()}) << "service 2 goes on after a refusal";
}

// Service 0 lists rootA, interT and rootB, hence two questions. interG belongs to service 2 and
// must survive although it lies in the same folder as interT.
TEST_F(RootStoreWalk, DeleteRemovesOnlyWhatItCarries) {
    stores.Install("ROOT", "a.cer", rootA.Cert());
    stores.Install("ROOT", "b.pem", rootB.Cert(), true);
    stores.Install("CA", "t.cer", interT.Cert());
    stores.Install("CA", "g.cer", interG.Cert());
    lvui::ScriptAnswer(kYes);
    lvui::ScriptAnswer(kYes);
    EXPECT_EQ(Walk(0, RootStoreMode::Delete), 1);
    EXPECT_TRUE(InStore("ROOT").empty());
    EXPECT_EQ(InStore("CA"), std::vector<Bytes>{interG.Der()});
    EXPECT_EQ(Boxes().size(), 2u) << "one question per root, none for the intermediate";
}

TEST_F(RootStoreWalk, DeleteWithoutAccessGives2703) {
    stores.Install("ROOT", "a.cer", rootA.Cert());
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write anywhere";
    // Removing a file needs write permission on its folder. Reading stays allowed, so the
    // certificate is found and confirmed, and only the removal fails.
    fs::permissions(stores.Dir() / "ROOT", fs::perms::owner_read | fs::perms::owner_exec);
    lvui::ScriptAnswer(kYes);
    EXPECT_EQ(Walk(0, RootStoreMode::Delete), 2703);
    // Access has to come back before the folder is read again and the sandbox is cleaned up.
    fs::permissions(stores.Dir() / "ROOT", fs::perms::owner_all);
    EXPECT_EQ(InStore("ROOT").size(), 1u);
}

// Service 1 also lists the intact and installed rootB, but the damaged entry before it decides the
// result in all three modes.
TEST_F(RootStoreWalk, DamagedResourceGives1004InEveryMode) {
    stores.Install("ROOT", "b.cer", rootB.Cert());
    lvui::ScriptAnswer(kYes);
    EXPECT_EQ(Walk(1, RootStoreMode::Query), 1004);
    EXPECT_EQ(Walk(1, RootStoreMode::Add), 1004);
    EXPECT_EQ(Walk(1, RootStoreMode::Delete), 1004);
    lvui::ClearScript();
}

} // namespace
