// A loopback TSA with the standard test PKI, and small helpers over the core library.
#ifndef TESTS_KELDOR_KELDORFIXTURE_H
#define TESTS_KELDOR_KELDORFIXTURE_H

#include "KeldorRecords.h"
#include "LoopbackHttpServer.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TsaResponder.h"
#include "keldor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace keldortest {

using lvtest::Bytes;

using lvtest::Blob;
using lvtest::DigestOf;
using lvtest::Token;

// The record starts zeroed and the copy stops one byte before the end, so the URL stays
// terminated; a longer one is cut without notice.
inline KELDORConnection Connection(const std::string& url, std::uint32_t timeoutMs = 10000) {
    KELDORConnection c{};
    std::strncpy(c.url, url.c_str(), sizeof c.url - 1);
    c.timeoutMs = timeoutMs;
    return c;
}

inline TimeStampRequest Request(const DigestRecord& digest, const std::string& policy = "") {
    TimeStampRequest r{};
    r.digest = digest;
    std::strncpy(r.policy, policy.c_str(), sizeof r.policy - 1);
    r.option1 = 1;
    r.option2 = 1;
    return r;
}

using Store = lvtest::CoreStore;

struct Created {
    int rc = 0;
    Bytes token;
    std::uint32_t length = 0;
};

// Returns the token only when the code is 1, but the reported length in any case, so a caller can
// read the size needed after a short buffer.
inline Created Create(const std::string& url, const TimeStampRequest& request, std::size_t capacity = 8192,
                      std::uint32_t timeoutMs = 10000) {
    Created out;
    // A capacity of 0 still gets one byte of storage, which keeps the pointer valid while the
    // library is told 0.
    Bytes buffer(capacity == 0 ? 1 : capacity);
    TimeStampTokenBuffer tb{};
    tb.data = buffer.data();
    tb.length = static_cast<std::uint32_t>(capacity);
    const KELDORConnection c = Connection(url, timeoutMs);
    out.rc = KELDORHTTP3161CreateTimeStampToken(&c, &request, &tb);
    EXPECT_EQ(tb.data, buffer.data()); // the caller's buffer is never replaced
    out.length = tb.length;
    if (out.rc == 1) out.token.assign(buffer.begin(), buffer.begin() + tb.length);
    return out;
}

// Standard PKI, its CRLs served, and a TSA signing with `tsa` (chain `inter`).
class KeldorTest : public ::testing::Test {
protected:
    KeldorTest() : pki(dir.Path() / "pki", tsa.Http().BaseUrl()) {
        tsa.SetSigner(pki.tsa, {&pki.inter});
        tsa.ServeLists(pki);
    }

    // A token over `data` signed by `signer` (chain: inter unless the signer is elsewhere).
    Bytes TokenBy(const lvtest::TestCert& signer, const Bytes& data, bool certReq = true,
                  lvtest::TsaOptions options = {}) {
        std::vector<const lvtest::TestCert*> chain;
        // Signers are compared by address, so pass the member of pki itself; a copy would get the
        // default chain.
        if (&signer == &pki.tsaBadIssuer)
            chain = {&pki.notCa, &pki.inter};
        else if (&signer != &pki.tsaSelfSigned && &signer != &pki.tsaDirect)
            chain = {&pki.inter};
        lvtest::TsaResponder responder(signer, chain, options);
        return responder.MakeTokenForData(data, "sha256", certReq);
    }

    // Members are built in this order: pki needs the directory's path and the server's address, so
    // it has to stay after both.
    lvtest::TempDir dir;
    lvtest::TestTsaServer tsa;
    lvtest::StandardPki pki;
    const Bytes data = lvtest::ToBytes("the document's signed bytes");
};

} // namespace keldortest

#endif
