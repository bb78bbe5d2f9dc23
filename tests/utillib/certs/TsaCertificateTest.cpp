// TSA certificate checks (now and at a time), certificate getters and the time converter.
#include "CRLCacheStore.h"
#include "LoopbackHttpServer.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TsaCertificateChecker.h"
#include "TsaResponder.h"
#include "UtilCertsFixture.h"

#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <memory>

using lvtest::StandardPki;
using utilcerts::Blob;
using utilcerts::Bytes;
using utilcerts::LibraryTest;

// Found by the assertions through the record's own (global) namespace.
bool operator==(const TSACertificateCheckResult& a, const TSACertificateCheckResult& b) {
    // All three answers have to agree, so a single EXPECT_EQ on the record covers validity,
    // revocation and chain at once.
    return a.validity == b.validity && a.revocation == b.revocation && a.chain == b.chain;
}
// Prints the answers in the order of the brace initialisers in the expectations: {1, 2504, 2515}
// is validity 1, revocation 2504, chain 2515.
std::ostream& operator<<(std::ostream& os, const TSACertificateCheckResult& r) {
    return os << "{" << r.validity << ", " << r.revocation << ", " << r.chain << "}";
}

namespace {

// The broken-down time is UTC, so timegm turns it into seconds; mktime would apply the local zone
// and shift the result on machines that don't run on UTC.
std::int64_t TimeOf(const ASN1_TIME* t) {
    struct tm tm {};
    EXPECT_EQ(ASN1_TIME_to_tm(t, &tm), 1);
    return static_cast<std::int64_t>(timegm(&tm));
}
std::int64_t NotBefore(const lvtest::TestCert& c) { return TimeOf(X509_get0_notBefore(c.Cert())); }
std::int64_t NotAfter(const lvtest::TestCert& c) { return TimeOf(X509_get0_notAfter(c.Cert())); }

// Keeps the return code apart from the three answers, because the two vary independently: a
// revoked certificate still gives rc 1 with revocation 2504, while an unreachable CRL server gives
// rc 1202 with the answers filled in.
struct Outcome {
    int rc;
    TSACertificateCheckResult out;
};

using lvtest::CoreStore;

// A TSA certificate of the standard PKI and the check's three answers for it.
struct CertCase {
    const char* name;
    // A reference to a certificate owned by the fixture's PKI, so a table of cases must not
    // outlive the test that builds it.
    const lvtest::TestCert& cert;
    TSACertificateCheckResult expected;
};

// Offers two ways into the library. Check uses the installed "ROOT" and "CA" stores and lets the
// library download CRLs; CheckAt passes the caller's own store and a time. CrlRequests shows which
// of them went to the loopback server.
class TsaChecks : public LibraryTest, protected lvtest::StoredPki {
protected:
    TsaChecks() : StoredPki(true) {}

    Outcome Check(const lvtest::TestCert& cert, CRLCacheStore* cache = nullptr) {
        const Bytes der = cert.Der();
        const CertificateBlob blob = Blob(der, KELDOR_FORMAT_DER);
        Outcome o{};
        // Fills the record with a pattern instead of zeros, so an answer the library forgets to
        // write can't pass for an expected one: an untouched four-byte field would read
        // 2139062143.
        std::memset(&o.out, 0x7F, sizeof o.out);
        o.rc = KELDORUVerifyTSACertificate(&blob, cache, 0, nullptr, &o.out);
        return o;
    }

    // A core store with the given CA certificates and CRLs.
    static CoreStore Store(std::initializer_list<const lvtest::TestCert*> cas,
                           std::initializer_list<const Bytes*> crls) {
        // Either list may be empty. The result matters to the library: a store with neither kind
        // is accepted, while one that holds a CRL but no certificate is refused with 1605 (see
        // AtTimeStoreShapesAndArguments).
        CoreStore store;
        for (const auto* c : cas)
            store.Ca(c->Der(), KELDOR_FORMAT_DER);
        for (const auto* crl : crls)
            store.Crl(*crl);
        return store;
    }

    // Hands store and time on unchecked, so that tests can send a null store, 0 or a negative time
    // through the same path and look at rc.
    Outcome CheckAt(const lvtest::TestCert& cert, const KELDORCertStore* store, std::int64_t time) {
        const Bytes der = cert.Der();
        const CertificateBlob blob = Blob(der, KELDOR_FORMAT_DER);
        Outcome o{};
        std::memset(&o.out, 0x7F, sizeof o.out);
        o.rc = KELDORUVerifyTSACertificateAtTime(&blob, store, time, &o.out);
        return o;
    }

    // Adds up the requests for both CRLs. A full check of pki.tsa without cached CRLs costs 2, one
    // for the intermediate's and one for the root's. The count grows during a test, so a later
    // step has to be compared with an earlier count.
    int CrlRequests() const {
        return server.RequestCount(StandardPki::kRootCrlPath) + server.RequestCount(StandardPki::kInterCrlPath);
    }
};

// Revocation varies here while validity and chain stay good. 2513 needs a CRL that could be
// fetched; an https distribution point ends in the same 2514 as having none.
TEST_F(TsaChecks, OutcomesNow) {
    const CertCase cases[] = {
        {"valid", pki.tsa, {1, 2513, 2515}},
        {"issued by the root", pki.tsaDirect, {1, 2513, 2515}},
        {"revoked", pki.tsaRevoked, {1, 2504, 2515}},
        {"no CRL distribution point", pki.tsaNoCdp, {1, 2514, 2515}},
        {"only an https CRL distribution point", pki.tsaHttpsCdp, {1, 2514, 2515}},
    };
    // A bad answer is not a failed call: rc stays 1 for the revoked certificate too.
    for (const auto& c : cases) {
        const Outcome o = Check(c.cert);
        EXPECT_EQ(o.rc, 1) << c.name;
        EXPECT_EQ(o.out, c.expected) << c.name;
    }
}

// Validity and chain are answered separately: expiry shows up as 2502 in validity and must not
// turn the chain answer into a failure as well.
TEST_F(TsaChecks, ExpiredCertificateChainIsCheckedJustBeforeItsEnd) {
    const Outcome o = Check(pki.tsaExpired);
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.out.validity, 2502u);
    EXPECT_EQ(o.out.chain, 2515u) << "verified as of one second before notAfter";
}

TEST_F(TsaChecks, NoTrustedRoot) {
    stores.Clear("ROOT");
    // The certificate's own dates need no trust, so validity stays 1. Without an anchor the chain
    // becomes 2516, and revocation becomes 2506 rather than the 2514 given when a certificate has
    // no distribution point.
    Outcome o = Check(pki.tsa);
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.out.validity, 1u);
    EXPECT_EQ(o.out.chain, 2516u);
    EXPECT_EQ(o.out.revocation, 2506u);

    // The root among the intermediates is still no anchor.
    stores.Install("CA", "root.cer", pki.root.Cert());
    o = Check(pki.tsa);
    EXPECT_EQ(o.out.chain, 2516u);
}

// Runs the same check against three states of "ROOT": without the certificate, with a lookalike,
// and with the certificate itself. Only the last may change the chain answer from 2516 to 2515.
TEST_F(TsaChecks, SelfSignedTsaIsTrustedOnlyAsItself) {
    Outcome o = Check(pki.tsaSelfSigned);
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.out, (TSACertificateCheckResult{1, 2514, 2516}));

    // The same names with another key are not the certificate.
    lvtest::TestPki lookalikes(dir.Path() / "lookalike");
    lvtest::CertOptions options;
    // The lookalike is a time-stamping certificate as well, so a missing purpose can't be the
    // reason it is turned down.
    options.timeStamping = true;
    stores.Install("ROOT", "lookalike.cer", lookalikes.AddSelfSigned("tsa-selfsigned", options).Cert());
    o = Check(pki.tsaSelfSigned);
    EXPECT_EQ(o.out.chain, 2516u);

    // "ROOT" isn't cleared first, so the genuine certificate has to be recognised beside one with
    // the same names.
    stores.Install("ROOT", "tsa.pem", pki.tsaSelfSigned.Cert(), true);
    o = Check(pki.tsaSelfSigned);
    EXPECT_EQ(o.out, (TSACertificateCheckResult{1, 2514, 2515}));
    // Covers all three checks above: their 2514 is reached without asking the server for anything.
    EXPECT_EQ(CrlRequests(), 0);
}

TEST_F(TsaChecks, CacheAvoidsSecondDownloads) {
    CRLCacheStore* cache = nullptr;
    ASSERT_EQ(KELDORUCreateCRLCacheStore(&cache), 1);
    EXPECT_EQ(Check(pki.tsa, cache).out, (TSACertificateCheckResult{1, 2513, 2515}));
    // Two downloads fill the cache, one for each CRL on the way to the root.
    const int first = CrlRequests();
    EXPECT_EQ(first, 2);
    // The answer must still be 2513, which takes CRLs; since the request count doesn't move, they
    // come from the cache.
    EXPECT_EQ(Check(pki.tsa, cache).out, (TSACertificateCheckResult{1, 2513, 2515}));
    EXPECT_EQ(CrlRequests(), first);
    // The caller owns the cache and frees it after the last check that uses it.
    EXPECT_EQ(KELDORUFreeCRLCacheStore(cache), 1);
}

TEST_F(TsaChecks, UnreachableCrlServerGives1202WithTheOutcomesSoFar) {
    // Nothing listens on this port, so a download attempt fails at the connection instead of
    // getting an HTTP error.
    const std::string nobody = "http://127.0.0.1:" + std::to_string(lvtest::UnusedLoopbackPort());
    StandardPki other(dir.Path() / "other", nobody);
    // Its authorities carry the same names as the fixture's: only they may be in the stores.
    stores.Clear("ROOT");
    stores.Clear("CA");
    stores.Install("ROOT", "other.cer", other.root.Cert());
    stores.Install("CA", "other-inter.cer", other.inter.Cert());
    const Outcome o = Check(other.tsa);
    // The answers equal those of a self-trusted certificate without CRLs, {1, 2514, 2515}; rc 1202
    // instead of 1 is what tells a failed download from having nothing to download.
    EXPECT_EQ(o.rc, 1202);
    EXPECT_EQ(o.out, (TSACertificateCheckResult{1, 2514, 2515}));
}

TEST_F(TsaChecks, ArgumentsAndFormats) {
    TSACertificateCheckResult out{};
    const Bytes der = pki.tsa.Der();
    CertificateBlob blob = Blob(der, KELDOR_FORMAT_DER);
    EXPECT_EQ(KELDORUVerifyTSACertificate(nullptr, nullptr, 0, nullptr, &out), 1001);
    EXPECT_EQ(KELDORUVerifyTSACertificate(&blob, nullptr, 0, nullptr, nullptr), 1001);
    // A copy that keeps the good data pointer, so the zero length alone causes the 1001.
    CertificateBlob empty = blob;
    empty.length = 0;
    EXPECT_EQ(KELDORUVerifyTSACertificate(&empty, nullptr, 0, nullptr, &out), 1001);
    // The bytes are a sound certificate in both rounds; the format number by itself leads to 1500.
    for (std::uint32_t format : {0u, 4u}) {
        blob.format = format;
        EXPECT_EQ(KELDORUVerifyTSACertificate(&blob, nullptr, 0, nullptr, &out), 1500);
    }
    ProxySettings proxy{};
    proxy.mode = 7;
    // Puts the valid format back, otherwise the 1500 from the loop above could hide the answer for
    // the proxy mode.
    blob.format = KELDOR_FORMAT_DER;
    EXPECT_EQ(KELDORUVerifyTSACertificate(&blob, nullptr, 0, &proxy, &out), 1001);

    // PEM text is read as PEM whatever the format says.
    const std::string pem = testcerts::Pem(pki.tsa.Cert());
    const Bytes pemBytes(pem.begin(), pem.end());
    blob = Blob(pemBytes, KELDOR_FORMAT_DER);
    EXPECT_EQ(KELDORUVerifyTSACertificate(&blob, nullptr, 0, nullptr, &out), 1);
    EXPECT_EQ(out, (TSACertificateCheckResult{1, 2513, 2515}));

    // Starts like PEM but has no decodable body, which gives 1601 just like the broken DER below.
    const Bytes garbage = lvtest::ToBytes("-----BEGIN CERTIFICATE-----\nnot base64\n");
    blob = Blob(garbage);
    EXPECT_EQ(KELDORUVerifyTSACertificate(&blob, nullptr, 0, nullptr, &out), 1601);
    Bytes truncated = der;
    // Half of the bytes are gone while the header still announces the full length: 800 bytes would
    // become 400. The length isn't zero, so this is a parse failure (1601), not an argument error
    // (1001).
    truncated.resize(truncated.size() / 2);
    blob = Blob(truncated);
    EXPECT_EQ(KELDORUVerifyTSACertificate(&blob, nullptr, 0, nullptr, &out), 1601);
    // Also shows that the refused calls before and after the PEM check end before any download.
    EXPECT_EQ(CrlRequests(), 2) << "only the one PEM check downloaded";
}

TEST_F(TsaChecks, AtTimeWithTheCallersCertificatesAndCrls) {
    const std::int64_t now = std::time(nullptr);
    // pki.notCa is included so that the issuer of pki.tsaBadIssuer can be found. The chain then
    // fails because of what the issuer is (2507), not because no trusted root was reached (2516).
    CoreStore store = Store({&pki.inter, &pki.root, &pki.notCa}, {&pki.interCrl, &pki.rootCrl});
    const CertCase cases[] = {
        {"valid", pki.tsa, {1, 2513, 2515}},
        {"revoked", pki.tsaRevoked, {1, 2504, 2515}},
        {"issued by a certificate that is no CA", pki.tsaBadIssuer, {1, 2506, 2507}},
    };
    for (const auto& c : cases) {
        const Outcome o = CheckAt(c.cert, store.Get(), now);
        EXPECT_EQ(o.rc, 1) << c.name;
        EXPECT_EQ(o.out, c.expected) << c.name;
    }
    // Swaps the intermediate's CRL alone and keeps the root's current, so 2505 can be put down to
    // the expired one.
    CoreStore stale = Store({&pki.inter, &pki.root}, {&pki.interCrlExpired, &pki.rootCrl});
    EXPECT_EQ(CheckAt(pki.tsa, stale.Get(), now).out.revocation, 2505u);
    // The server would have offered a fresh CRL in place of the stale one, yet this check relies
    // on the caller's store.
    EXPECT_EQ(CrlRequests(), 0) << "nothing is downloaded";
}

TEST_F(TsaChecks, AtTimeAroundNotAfter) {
    CoreStore store = Store({&pki.inter, &pki.root}, {&pki.interCrl, &pki.rootCrl});
    const std::int64_t notAfter = NotAfter(pki.tsaExpired);
    const std::int64_t notBefore = NotBefore(pki.tsaExpired);
    // The start counts as inside and the end as outside. With notBefore 1000 and notAfter 2000:
    // 999 gives 2502, 1000 and 1999 give 1, 2000 and 2001 give 2502.
    struct Case {
        std::int64_t time;
        std::uint32_t validity;
    } cases[] = {
        {notBefore - 1, 2502}, {notBefore, 1}, {notAfter - 1, 1}, {notAfter, 2502}, {notAfter + 1, 2502},
    };
    for (const auto& c : cases) {
        const Outcome o = CheckAt(pki.tsaExpired, store.Get(), c.time);
        EXPECT_EQ(o.rc, 1);
        EXPECT_EQ(o.out.validity, c.validity) << c.time - notAfter;
        // The chain answer stays 2515 even at the times outside the validity period.
        EXPECT_EQ(o.out.chain, 2515u) << c.time - notAfter;
    }
    // KELDORUIsValidity counts both ends as inside.
    const Bytes der = pki.tsaExpired.Der();
    const CertificateBlob blob = Blob(der);
    // Unlike the check above, which gives 2502 on both sides, this function tells too early (2705)
    // from too late (2706). In the same example 2000 still gives 1 here, and 2001 is the first to
    // give 2706.
    EXPECT_EQ(KELDORUIsValidity(&blob, notBefore - 1), 2705);
    EXPECT_EQ(KELDORUIsValidity(&blob, notBefore), 1);
    EXPECT_EQ(KELDORUIsValidity(&blob, notAfter), 1);
    EXPECT_EQ(KELDORUIsValidity(&blob, notAfter + 1), 2706);
    // Time 0 is refused as an argument and not reported as lying before notBefore.
    EXPECT_EQ(KELDORUIsValidity(&blob, 0), 1001);
}

TEST_F(TsaChecks, AtTimeTrustsOnlyRoot) {
    const std::int64_t now = std::time(nullptr);
    // A whole authority that came with the document: its root is not in "ROOT".
    lvtest::TestPki forged(dir.Path() / "forged");
    const auto& forgedRoot = forged.AddRoot("root");
    lvtest::CertOptions options;
    options.timeStamping = true;
    const auto& forgedTsa = forged.AddCert("tsa", forgedRoot, options);
    // Gives the forged authority a CRL of its own, so its material is complete and the refusal has
    // to come from missing trust.
    const Bytes forgedCrl = forged.MakeCrl(forgedRoot);
    CoreStore store = Store({&forgedRoot}, {&forgedCrl});
    Outcome o = CheckAt(forgedTsa, store.Get(), now);
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.out.chain, 2516u);
    // A CRL signed by an untrusted root must not lead to "not revoked". The test leaves open which
    // other code is given.
    EXPECT_NE(o.out.revocation, 2513u);

    // The self-signed TSA certificate is trusted only when it is in "ROOT" itself.
    CoreStore selfStore = Store({&pki.tsaSelfSigned}, {});
    EXPECT_EQ(CheckAt(pki.tsaSelfSigned, selfStore.Get(), now).out, (TSACertificateCheckResult{1, 2514, 2516}));
    stores.Install("ROOT", "self.cer", pki.tsaSelfSigned.Cert());
    EXPECT_EQ(CheckAt(pki.tsaSelfSigned, selfStore.Get(), now).out, (TSACertificateCheckResult{1, 2514, 2515}));

    // The genuine chain still verifies once its root is in "ROOT", and not before.
    CoreStore genuine = Store({&pki.inter, &pki.root}, {});
    EXPECT_EQ(CheckAt(pki.tsa, genuine.Get(), now).out, (TSACertificateCheckResult{1, 2514, 2515}));
    // The caller's store still holds pki.root, so the change from 2515 to 2516 comes from "ROOT"
    // alone. Revocation is 2514 both times because no CRLs were passed.
    stores.Clear("ROOT");
    EXPECT_EQ(CheckAt(pki.tsa, genuine.Get(), now).out, (TSACertificateCheckResult{1, 2514, 2516}));
}

TEST_F(TsaChecks, AtTimeStoreShapesAndArguments) {
    const std::int64_t now = std::time(nullptr);
    CoreStore crlsOnly = Store({}, {&pki.interCrl});
    // CRLs without any certificate make the call itself fail, whereas the completely empty store
    // below is a valid input with a poor chain answer.
    EXPECT_EQ(CheckAt(pki.tsa, crlsOnly.Get(), now).rc, 1605);
    CoreStore empty = Store({}, {});
    Outcome o = CheckAt(pki.tsa, empty.Get(), now);
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.out, (TSACertificateCheckResult{1, 2514, 2516}));
    CoreStore noCrls = Store({&pki.inter, &pki.root}, {});
    EXPECT_EQ(CheckAt(pki.tsa, noCrls.Get(), now).out, (TSACertificateCheckResult{1, 2514, 2515}));

    // A zero-filled record isn't null, so it gets past the 1001 check and is refused as a store
    // with 1600.
    KELDORCertStore notAStore{};
    EXPECT_EQ(CheckAt(pki.tsa, &notAStore, now).rc, 1600);
    EXPECT_EQ(CheckAt(pki.tsa, nullptr, now).rc, 1001);
    // The empty store was accepted above with the current time, so these two refusals are due to
    // the time.
    EXPECT_EQ(CheckAt(pki.tsa, empty.Get(), 0).rc, 1001);
    EXPECT_EQ(CheckAt(pki.tsa, empty.Get(), -5).rc, 1001);
    const Bytes der = pki.tsa.Der();
    CertificateBlob blob = Blob(der, 9);
    TSACertificateCheckResult out{};
    EXPECT_EQ(KELDORUVerifyTSACertificateAtTime(&blob, empty.Get(), now, &out), 1500);
    // The blob still carries the unknown format 9, so 1001 shows that the missing output is
    // noticed before the format.
    EXPECT_EQ(KELDORUVerifyTSACertificateAtTime(&blob, empty.Get(), now, nullptr), 1001);
}

TEST_F(TsaChecks, CertificatesOfAToken) {
    lvtest::TsaResponder responder(pki.tsa);
    const Bytes token = responder.MakeTokenForData(lvtest::ToBytes("doc"));
    const TimeStampToken t = utilcerts::Token(token);
    CertificateBlob tsa{};
    CertificateBlob* cas = nullptr;
    CertificateBlob* crls = nullptr;
    // Both lists run from the intermediate to the root and end with an entry whose data is null.
    // For this chain that means two entries and the end mark at index 2; callers have no separate
    // count.
    ASSERT_EQ(KELDORUGetCertificates(&t, 0, nullptr, &tsa, &cas, &crls), 1);
    EXPECT_EQ(Bytes(tsa.data, tsa.data + tsa.length), pki.tsa.Der());
    ASSERT_NE(cas, nullptr);
    ASSERT_NE(crls, nullptr);
    EXPECT_EQ(Bytes(cas[0].data, cas[0].data + cas[0].length), pki.inter.Der());
    EXPECT_EQ(Bytes(cas[1].data, cas[1].data + cas[1].length), pki.root.Der());
    EXPECT_EQ(cas[2].data, nullptr);
    EXPECT_EQ(Bytes(crls[0].data, crls[0].data + crls[0].length), pki.interCrl);
    EXPECT_EQ(Bytes(crls[1].data, crls[1].data + crls[1].length), pki.rootCrl);
    EXPECT_EQ(crls[2].data, nullptr);
    EXPECT_EQ(KELDORUFreeCertificates(&cas), 1);
    EXPECT_EQ(KELDORUFreeCertificates(&crls), 1);

    // A list that holds nothing but its end mark. It lives on the stack, so the call must refuse
    // it without trying to release it.
    CertificateBlob endOnly[1] = {};
    CertificateBlob* endOnlyPtr = endOnly;
    EXPECT_EQ(KELDORUFreeCertificates(&endOnlyPtr), 1001);
    CertificateBlob* none = nullptr;
    EXPECT_EQ(KELDORUFreeCertificates(&none), 1001);
    EXPECT_EQ(KELDORUFreeCertificates(nullptr), 1001);
}

TEST_F(TsaChecks, CertificatesOfTokensThatCannotGiveThem) {
    CertificateBlob tsa{};
    // Marker values that are compared but never followed. They reveal which outputs a failing call
    // has written: below, cas is reset to null while crls keeps its marker.
    CertificateBlob* cas = reinterpret_cast<CertificateBlob*>(0x1);
    CertificateBlob* crls = reinterpret_cast<CertificateBlob*>(0x2);

    lvtest::TsaResponder self(pki.tsaSelfSigned);
    const Bytes selfToken = self.MakeTokenForData(lvtest::ToBytes("doc"));
    TimeStampToken t = utilcerts::Token(selfToken);
    EXPECT_EQ(KELDORUGetCertificates(&t, 0, nullptr, &tsa, &cas, &crls), 2704);
    EXPECT_EQ(cas, nullptr);
    EXPECT_EQ(crls, reinterpret_cast<CertificateBlob*>(0x2)) << "left untouched";

    lvtest::TsaResponder responder(pki.tsa);
    const Bytes token = responder.MakeTokenForData(lvtest::ToBytes("doc"));
    t = utilcerts::Token(token);
    // The CRLs are fetched before the missing output is noticed.
    EXPECT_EQ(KELDORUGetCertificates(&t, 0, nullptr, &tsa, &cas, nullptr), 1001);
    EXPECT_EQ(CrlRequests(), 2);
    EXPECT_EQ(KELDORUGetCertificates(nullptr, 0, nullptr, &tsa, &cas, &crls), 1001);
    EXPECT_EQ(KELDORUGetCertificates(&t, 0, nullptr, nullptr, &cas, &crls), 1001);
    EXPECT_EQ(KELDORUGetCertificates(&t, 0, nullptr, &tsa, nullptr, &crls), 1001);

    stores.Clear("ROOT");
    EXPECT_EQ(KELDORUGetCertificates(&t, 0, nullptr, &tsa, &cas, &crls), 2701);

    // The root goes back first, so that the removed CRL is the one remaining fault. A server that
    // answers without the CRL gives 1203, not the 1202 of an unreachable one.
    stores.Install("ROOT", "root.cer", pki.root.Cert());
    server.Remove(StandardPki::kInterCrlPath);
    EXPECT_EQ(KELDORUGetCertificates(&t, 0, nullptr, &tsa, &cas, &crls), 1203);

    lvtest::TsaResponder noCdp(pki.tsaNoCdp);
    const Bytes noCdpToken = noCdp.MakeTokenForData(lvtest::ToBytes("doc"));
    t = utilcerts::Token(noCdpToken);
    EXPECT_EQ(KELDORUGetCertificates(&t, 0, nullptr, &tsa, &cas, &crls), 1605);

    // The intermediate's CRL is still missing from the server, so 1700 instead of 1203 shows that
    // this token fails before any download.
    const Bytes noCert = responder.MakeTokenForData(lvtest::ToBytes("doc"), "sha256", false);
    t = utilcerts::Token(noCert);
    EXPECT_EQ(KELDORUGetCertificates(&t, 0, nullptr, &tsa, &cas, &crls), 1700);
}

TEST_F(TsaChecks, NamesAndDates) {
    const Bytes der = pki.tsa.Der();
    const CertificateBlob blob = Blob(der);
    std::uint8_t* issuer = nullptr;
    std::uint8_t* subject = nullptr;
    std::uint64_t issuerLength = 0, subjectLength = 0;
    ASSERT_EQ(KELDORUGetIssuerAndSubjectName(&blob, &issuer, &issuerLength, &subject, &subjectLength), 1);
    // The pointer obtained belongs to the name object, so the bytes are copied out before
    // returning.
    auto nameDer = [](const X509_NAME* name) {
        const unsigned char* p = nullptr;
        size_t n = 0;
        X509_NAME_get0_der(const_cast<X509_NAME*>(name), &p, &n);
        return Bytes(p, p + n);
    };
    EXPECT_EQ(Bytes(issuer, issuer + issuerLength), nameDer(X509_get_issuer_name(pki.tsa.Cert())));
    EXPECT_EQ(Bytes(subject, subject + subjectLength), nameDer(X509_get_subject_name(pki.tsa.Cert())));
    // The zero lies behind the reported length and isn't counted in it: a name of 60 bytes has it
    // at index 60.
    EXPECT_EQ(issuer[issuerLength], 0) << "one zero byte more";
    EXPECT_EQ(KELDORUFreeIssuerAndSubjectName(&issuer, &subject), 1);
    EXPECT_EQ(issuer, nullptr);
    EXPECT_EQ(subject, nullptr);
    // Each output is optional. Asking for a length alone hands out no buffer, so there is nothing
    // to free.
    EXPECT_EQ(KELDORUGetIssuerAndSubjectName(&blob, nullptr, nullptr, nullptr, &subjectLength), 1);
    // Null is accepted here, unlike in KELDORUFreeCertificates, which answers 1001.
    EXPECT_EQ(KELDORUFreeIssuerAndSubjectName(nullptr, nullptr), 1);

    std::int64_t notAfter = 0;
    EXPECT_EQ(KELDORUGetNotAfter(&blob, &notAfter), 1);
    EXPECT_EQ(notAfter, NotAfter(pki.tsa));
    EXPECT_EQ(KELDORUGetNotAfter(&blob, nullptr), 1001);

    const Bytes rootDer = pki.root.Der();
    const CertificateBlob rootBlob = Blob(rootDer, KELDOR_FORMAT_DER);
    EXPECT_EQ(KELDORUIsSelfSignedCertirificate(&rootBlob), 1);
    EXPECT_EQ(KELDORUIsSelfSignedCertirificate(&blob), 2707);

    // The checks every getter makes, in order.
    const Bytes garbage = lvtest::ToBytes("\x30\x82\x01garbage");
    const CertificateBlob bad = Blob(garbage);
    CertificateBlob wrongFormat = blob;
    wrongFormat.format = 4;
    CertificateBlob pemAsDer = blob;
    const std::string pem = testcerts::Pem(pki.tsa.Cert());
    const Bytes pemBytes(pem.begin(), pem.end());
    // The getters go by the stated format, so PEM marked as DER fails with 2503, although
    // KELDORUVerifyTSACertificate accepts the same blob.
    pemAsDer = Blob(pemBytes, KELDOR_FORMAT_DER);
    for (const CertificateBlob* b : std::vector<const CertificateBlob*>{nullptr, &bad, &wrongFormat, &pemAsDer}) {
        const int expected = b == nullptr ? 1001 : b == &wrongFormat ? 1500 : 2503;
        EXPECT_EQ(KELDORUIsSelfSignedCertirificate(b), expected);
        EXPECT_EQ(KELDORUGetNotAfter(b, &notAfter), expected);
        // Uses 100 because time 0 would give 1001 by itself and mask the answer for the blob.
        EXPECT_EQ(KELDORUIsValidity(b, 100), expected);
        EXPECT_EQ(KELDORUGetIssuerAndSubjectName(b, &issuer, nullptr, nullptr, nullptr), expected);
    }
    // The pointer was reset by the free call above, so this proves that none of the failing calls
    // wrote to it.
    EXPECT_EQ(issuer, nullptr);
}

TEST(GeneralizedTime, Conversions) {
    // A fraction is dropped, not rounded, so .5 gives the same second as none. Refused are a
    // missing "Z", an offset, a wrong digit count and fields out of range, including hour 24 and
    // second 60. The 29 February rows check the leap-year rule.
    const struct {
        const char* text;
        std::int64_t expected;
    } cases[] = {
        {"20240101120000Z", 1704110400},
        {"20240101120000.5Z", 1704110400},
        {"20240101120000.123456Z", 1704110400},
        {"20240101120000", -1},
        {"20240101120000+0100", -1},
        {"2024010112000Z", -1},
        {"20240101120000", -1},
        {"2024010112000aZ", -1},
        {"", -1},
        {"Z", -1},
        {"19700101000000Z", 0},
        {"19691231235959Z", -1},
        {"20240229235959Z", 1709251199},
        {"20230229000000Z", -1},
        {"20241301000000Z", -1},
        {"20240100000000Z", -1},
        {"20240101240000Z", -1},
        {"20240101006000Z", -1},
        {"20240101000060Z", -1},
        {"99991231235959Z", 253402300799},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KELDORUGeneralizedTimeToTimeT(c.text), c.expected) << c.text;
    EXPECT_EQ(KELDORUGeneralizedTimeToTimeT(nullptr), -1);

    // Starts at -1 so that a written value is recognisable. The second call then has to replace
    // 125 with 0, since a text without a fraction must not leave the old value behind.
    int fraction = -1;
    EXPECT_EQ(keldorutil::GeneralizedTimeWithFraction("20240101120000.125Z", &fraction), 1704110400);
    EXPECT_EQ(fraction, 125);
    EXPECT_EQ(keldorutil::GeneralizedTimeWithFraction("20240101120000Z", &fraction), 1704110400);
    EXPECT_EQ(fraction, 0);
}

} // namespace
