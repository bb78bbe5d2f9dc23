// An RFC 3161 responder over OpenSSL's TS_RESP_CTX, and a TSA server that puts it behind a
// LoopbackHttpServer at "/tsa".
//
// The responder signs with the TSA certificate and key it is given and sends `chain` along with
// the signer certificate whenever it sends certificates. What the test chooses: genTime (fixed or
// now, with sub-second digits), accuracy, ordering, the TSA name field, the policy, whether
// certificates go out (as the request asks, always, never), the ESS signing-certificate version,
// and tweaks that make the reply wrong on purpose (another nonce, another imprint, a rejection,
// bytes that are no reply at all). MakeToken gives a token without any HTTP.
#ifndef TESTKIT_TSARESPONDER_H
#define TESTKIT_TSARESPONDER_H

#include "LoopbackHttpServer.h"
#include "TestPki.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lvtest {

enum class CertReqMode { AsRequested, Always, Never };

enum class TsaTweak {
    None,
    WrongNonce,   // the token carries another nonce than the request
    WrongImprint, // the token carries another digest than the request
    Reject,       // PKIStatus rejection, no token
    Garbage,      // a body that is not DER
};

struct TsaOptions {
    std::string policy = "1.2.3.4.1";
    std::optional<std::int64_t> genTime; // seconds since 1970 (UTC); none: now
    long genTimeMicros = 0;
    int clockPrecisionDigits = 0; // 0 to 6 digits of fractional seconds in genTime
    int accuracySeconds = 0;      // all three 0: no accuracy field
    int accuracyMillis = 0;
    int accuracyMicros = 0;
    bool ordering = false;
    bool tsaName = false;
    CertReqMode certs = CertReqMode::AsRequested;
    bool essV2 = true; // signingCertificateV2 (SHA-256) instead of signingCertificate (SHA-1)
    TsaTweak tweak = TsaTweak::None;
};

class TsaResponder {
public:
    TsaResponder() = default;
    TsaResponder(const TestCert& signer, std::vector<const TestCert*> chain = {}, TsaOptions options = {});

    void SetSigner(const TestCert& signer, std::vector<const TestCert*> chain = {});

    TsaOptions& Options() { return m_options; }
    const TsaOptions& Options() const { return m_options; }

    // One DER TimeStampReq in, one DER TimeStampResp out (a malformed request gets a rejection).
    Bytes Respond(const Bytes& request) const;

    // A DER token over `digest` made with the digest algorithm named by its OpenSSL short name
    // ("sha256", "sha1", ...); certReq and a nonce as given.
    Bytes MakeToken(const Bytes& digest, const std::string& hash = "sha256", bool certReq = true,
                    bool nonce = true) const;
    // The same over the digest of `data`.
    Bytes MakeTokenForData(const Bytes& data, const std::string& hash = "sha256", bool certReq = true) const;

    // A DER TimeStampReq as a client would send it.
    static Bytes MakeRequest(const Bytes& digest, const std::string& hash, bool certReq, bool nonce,
                             const std::string& policy = "");
    static Bytes Digest(const Bytes& data, const std::string& hash);

private:
    const TestCert* m_signer = nullptr;
    std::vector<const TestCert*> m_chain;
    TsaOptions m_options;
    mutable std::atomic<long> m_serial{FirstSerial()};
    static long FirstSerial();
};

// The responder at "/tsa" of its own loopback server. The server starts first, so that a PKI can
// point its CRL distribution points at it; the signer is set afterwards (until then "/tsa" answers
// 500). Options may be changed between requests.
//
//     lvtest::TempDir dir;
//     lvtest::TestTsaServer tsa;
//     lvtest::StandardPki pki(dir.Path(), tsa.Http().BaseUrl());
//     tsa.SetSigner(pki.tsa, {&pki.inter});
//     tsa.ServeCrl(lvtest::StandardPki::kInterCrlPath, pki.interCrl);
class TestTsaServer {
public:
    explicit TestTsaServer(LoopbackHttpServer::Limits limits = {});
    ~TestTsaServer();

    void SetSigner(const TestCert& signer, std::vector<const TestCert*> chain = {});
    TsaOptions Options() const;

    LoopbackHttpServer& Http() { return m_http; }
    std::string Url() const { return m_http.Url("/tsa"); }
    int Requests() const { return m_http.RequestCount("/tsa"); }

    // Thread-safe changes of what later answers look like.
    void SetOptions(const TsaOptions& options);
    void SetTweak(TsaTweak tweak);
    void SetFault(HttpFault fault, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Serves a CRL (DER) at `path` of the same server.
    void ServeCrl(const std::string& path, const Bytes& der);
    // The standard PKI's two lists at their paths.
    void ServeLists(const StandardPki& pki) {
        ServeCrl(StandardPki::kInterCrlPath, pki.interCrl);
        ServeCrl(StandardPki::kRootCrlPath, pki.rootCrl);
    }

private:
    LoopbackHttpServer m_http;
    mutable std::mutex m_mutex;
    TsaResponder m_responder;
};

} // namespace lvtest

#endif
