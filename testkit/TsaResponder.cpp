/*
 * Answers time-stamp requests (RFC 3161) with OpenSSL, bending the reply as the test's options
 * ask. A request is first rewritten, then signed in a response context built afresh for that one
 * reply, and returned as DER. Tokens made in process take the same path: a request is built,
 * answered and the token cut out of the reply. The HTTP server wraps one responder, and a single
 * mutex covers both its handler and its setters, so settings change only between replies. A signer
 * must be set before the first reply that needs one.
 */
#include "TsaResponder.h"

#include "OpenSslFail.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ts.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace lvtest {

namespace {

using detail::Fail;

const EVP_MD* DigestByName(const std::string& hash) {
    const EVP_MD* md = EVP_get_digestbyname(hash.c_str());
    if (md == nullptr) Fail("unknown digest " + hash);
    return md;
}

Bytes EncodeResp(TS_RESP* resp) {
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself; TakeDer receives it together with the
    // length, which also tells of a failed encoding.
    const int n = i2d_TS_RESP(resp, &der);
    return detail::TakeDer(der, n, "encode reply");
}

// DER of one element with a short-form length.
Bytes Element(std::uint8_t tag, const Bytes& body) {
    // A single length byte reaches 127; from 128 on, its high bit would announce the long form.
    if (body.size() > 127) Fail("element too long for a short-form length");
    // Sized once and filled: growing a two-byte vector by insert trips GCC's -Warray-bounds at -O3.
    Bytes out(2 + body.size());
    out[0] = tag;
    out[1] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), out.begin() + 2);
    return out;
}

// A rejection as a real authority words it: status 2, a status string and the failure bit
// unacceptedPolicy (15). OpenSSL has no setter for a failure bit outside a response context, so
// the few bytes are put together here.
Bytes Rejection() {
    const std::string text = "policy not served here";
    const Bytes status = Element(0x02, {0x02});
    const Bytes texts = Element(0x30, Element(0x0C, Bytes(text.begin(), text.end())));
    // The first body byte says that no bits are unused. Bits count from the most significant bit
    // of the next byte, so bit 15 is the lowest bit of the last byte.
    const Bytes failure = Element(0x03, {0x00, 0x00, 0x01});
    Bytes info = status;
    info.insert(info.end(), texts.begin(), texts.end());
    info.insert(info.end(), failure.begin(), failure.end());
    // The inner sequence is the status info, the outer one the reply, which ends there without a
    // token. The parts take 3 + 26 + 5 = 34 bytes, so the reply has 38 and every length stays in
    // short form.
    return Element(0x30, Element(0x30, info));
}

// Lives on Respond's stack and is read through a pointer while the response is created. Without
// seconds the system clock is used and micros is ignored.
struct Clock {
    std::optional<std::int64_t> seconds;
    long micros;
};

int TimeCallback(TS_RESP_CTX*, void* data, long* sec, long* usec) {
    const auto* clock = static_cast<const Clock*>(data);
    if (clock->seconds) {
        *sec = static_cast<long>(*clock->seconds);
        *usec = clock->micros;
    } else {
        // Both parts come from one reading, so they cannot straddle a second: 1700000000250000
        // microseconds give 1700000000 and 250000.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        *sec = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
        *usec = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000);
    }
    return 1;
}

ASN1_INTEGER* SerialCallback(TS_RESP_CTX*, void* data) {
    auto* counter = static_cast<std::atomic<long>*>(data);
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    // fetch_add answers the value before the increment in one atomic step, so no two replies of
    // this responder share a serial number. The new integer passes to OpenSSL, and a null one
    // makes the response fail.
    if (serial != nullptr) ASN1_INTEGER_set(serial, counter->fetch_add(1));
    return serial;
}

// Applies the test's choices to a request before it is answered.
Bytes Rewrite(const Bytes& request, const TsaOptions& o, ASN1_OBJECT** requestedPolicy) {
    // d2i moves the pointer it is given, so it gets a copy and the request's own data pointer
    // stays put.
    const unsigned char* p = request.data();
    TS_REQ* req = d2i_TS_REQ(nullptr, &p, static_cast<long>(request.size()));
    if (req == nullptr) return request; // TS_RESP_create_response answers it with badDataFormat
    if (o.certs != CertReqMode::AsRequested) TS_REQ_set_cert_req(req, o.certs == CertReqMode::Always ? 1 : 0);
    if (o.tweak == TsaTweak::WrongNonce) {
        ASN1_INTEGER* other = ASN1_INTEGER_new();
        const ASN1_INTEGER* nonce = TS_REQ_get_nonce(req);
        // The result always differs from the nonce sent: 1 becomes 0x5a5b, and a request without a
        // nonce gets 0x5a5a. A nonce too large for a long reads as -1, which still yields a value
        // that fits a long and so cannot equal it.
        ASN1_INTEGER_set(other, nonce != nullptr ? ASN1_INTEGER_get(nonce) ^ 0x5a5a : 0x5a5a);
        TS_REQ_set_nonce(req, other);
        ASN1_INTEGER_free(other);
    }
    if (o.tweak == TsaTweak::WrongImprint) {
        ASN1_OCTET_STRING* msg = TS_MSG_IMPRINT_get_msg(TS_REQ_get_msg_imprint(req));
        Bytes digest(ASN1_STRING_get0_data(msg), ASN1_STRING_get0_data(msg) + ASN1_STRING_length(msg));
        // Flipping one bit keeps the length, so OpenSSL still finds the digest right for its
        // algorithm and grants a token, only over another digest.
        if (!digest.empty()) digest[0] ^= 0x01;
        ASN1_OCTET_STRING_set(msg, digest.data(), static_cast<int>(digest.size()));
    }
    // Duplicated because the request is freed below; the caller frees the copy. It stays null when
    // the request names no policy.
    if (const ASN1_OBJECT* policy = TS_REQ_get_policy_id(req)) *requestedPolicy = OBJ_dup(policy);
    unsigned char* der = nullptr;
    const int n = i2d_TS_REQ(req, &der);
    TS_REQ_free(req);
    return detail::TakeDer(der, n, "encode request");
}

} // namespace

// Serial numbers stay unique across runs of the same TSA (lvtsa keeps its keys between runs).
long TsaResponder::FirstSerial() {
    // A later run starts higher as long as the clock is not set back, since serial numbers are
    // used up far more slowly than a million a second.
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Only pointers to the certificates are kept, so the TestPki that owns them must outlive the
// responder.
TsaResponder::TsaResponder(const TestCert& signer, std::vector<const TestCert*> chain, TsaOptions options)
    : m_signer(&signer), m_chain(std::move(chain)), m_options(std::move(options)) {}

void TsaResponder::SetSigner(const TestCert& signer, std::vector<const TestCert*> chain) {
    m_signer = &signer;
    m_chain = std::move(chain);
}

Bytes TsaResponder::Respond(const Bytes& request) const {
    if (m_signer == nullptr) Fail("responder without signer");
    const TsaOptions o = m_options;
    // These two answers leave before the request is parsed, so even a malformed request gets them
    // and no serial number is used.
    if (o.tweak == TsaTweak::Garbage) return ToBytes("this is not a time-stamp reply");
    if (o.tweak == TsaTweak::Reject) return Rejection();

    ASN1_OBJECT* requestedPolicy = nullptr;
    const Bytes input = Rewrite(request, o, &requestedPolicy);

    TS_RESP_CTX* ctx = TS_RESP_CTX_new();
    STACK_OF(X509)* chain = sk_X509_new_null();
    // The 1 admits only the dotted numeric form; a policy given by name yields null and ends in
    // the failure below.
    ASN1_OBJECT* policy = OBJ_txt2obj(o.policy.c_str(), 1);
    Clock clock{o.genTime, o.genTimeMicros};
    // Each step runs only if those before it succeeded. A failure clears ok, and control still
    // passes through the frees below before it is reported.
    bool ok = ctx != nullptr && chain != nullptr && policy != nullptr &&
              TS_RESP_CTX_set_signer_cert(ctx, m_signer->Cert()) == 1 &&
              TS_RESP_CTX_set_signer_key(ctx, m_signer->Key()) == 1 && TS_RESP_CTX_set_def_policy(ctx, policy) == 1 &&
              TS_RESP_CTX_set_signer_digest(ctx, EVP_sha256()) == 1 &&
              TS_RESP_CTX_set_ess_cert_id_digest(ctx, o.essV2 ? EVP_sha256() : EVP_sha1()) == 1;
    for (const TestCert* c : m_chain)
        ok = ok && sk_X509_push(chain, c->Cert()) > 0;
    ok = ok && TS_RESP_CTX_set_certs(ctx, chain) == 1;
    // The requested policy is registered as acceptable, so a request for a policy other than
    // o.policy is granted with the one it named.
    if (ok && requestedPolicy != nullptr) ok = TS_RESP_CTX_add_policy(ctx, requestedPolicy) == 1;
    // SHA-224 too: tokens over a digest the system does not accept are made for its tests.
    for (const EVP_MD* md : {EVP_sha1(), EVP_md5(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512()})
        ok = ok && TS_RESP_CTX_add_md(ctx, md) == 1;
    // With all three parts zero the token carries no accuracy field at all, rather than an
    // accuracy of zero.
    if (ok && (o.accuracySeconds != 0 || o.accuracyMillis != 0 || o.accuracyMicros != 0))
        ok = TS_RESP_CTX_set_accuracy(ctx, o.accuracySeconds, o.accuracyMillis, o.accuracyMicros) == 1;
    if (ok && o.clockPrecisionDigits > 0)
        ok = TS_RESP_CTX_set_clock_precision_digits(ctx, static_cast<unsigned>(o.clockPrecisionDigits)) == 1;
    if (ok) {
        if (o.ordering) TS_RESP_CTX_add_flags(ctx, TS_ORDERING);
        if (o.tsaName) TS_RESP_CTX_add_flags(ctx, TS_TSA_NAME);
        // OpenSSL keeps only the two pointers, so clock and m_serial must live until the response
        // has been created.
        TS_RESP_CTX_set_time_cb(ctx, TimeCallback, &clock);
        TS_RESP_CTX_set_serial_cb(ctx, SerialCallback, &m_serial);
    }
    TS_RESP* resp = nullptr;
    if (ok) {
        // The BIO reads input in place without copying, so input has to outlive it.
        BIO* in = BIO_new_mem_buf(input.data(), static_cast<int>(input.size()));
        resp = in != nullptr ? TS_RESP_create_response(ctx, in) : nullptr;
        BIO_free(in);
    }
    // Frees the stack alone; the certificates in it still belong to their TestCert objects.
    sk_X509_free(chain);
    ASN1_OBJECT_free(policy);
    ASN1_OBJECT_free(requestedPolicy);
    TS_RESP_CTX_free(ctx);
    // Checked after the frees, so a failure leaves none of them behind. A refused request is still
    // a response with a status; null means that none could be built.
    if (resp == nullptr) Fail("TS_RESP_create_response");
    Bytes out = EncodeResp(resp);
    TS_RESP_free(resp);
    return out;
}

Bytes TsaResponder::Digest(const Bytes& data, const std::string& hash) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), md, &n, DigestByName(hash), nullptr) != 1) Fail("digest");
    return Bytes(md, md + n);
}

Bytes TsaResponder::MakeRequest(const Bytes& digest, const std::string& hash, bool certReq, bool nonce,
                                const std::string& policy) {
    const EVP_MD* md = DigestByName(hash);
    TS_REQ* req = TS_REQ_new();
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algor = X509_ALGOR_new();
    X509_ALGOR_set0(algor, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(imprint, algor);
    TS_MSG_IMPRINT_set_msg(imprint, const_cast<unsigned char*>(digest.data()), static_cast<int>(digest.size()));
    TS_REQ_set_version(req, 1);
    TS_REQ_set_msg_imprint(req, imprint);
    TS_REQ_set_cert_req(req, certReq ? 1 : 0);
    if (nonce) {
        BIGNUM* bn = BN_new();
        // Up to 64 random bits with no bit forced, so the nonce may be shorter and may exceed what
        // a long holds.
        BN_rand(bn, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
        ASN1_INTEGER* n = BN_to_ASN1_INTEGER(bn, nullptr);
        TS_REQ_set_nonce(req, n);
        ASN1_INTEGER_free(n);
        BN_free(bn);
    }
    // An empty policy leaves the field out, and the responder then uses its default one.
    if (!policy.empty()) {
        ASN1_OBJECT* obj = OBJ_txt2obj(policy.c_str(), 1);
        TS_REQ_set_policy_id(req, obj);
        ASN1_OBJECT_free(obj);
    }
    unsigned char* der = nullptr;
    const int n = i2d_TS_REQ(req, &der);
    // The setters above stored copies, so the request, the imprint and the algorithm are each
    // freed separately.
    TS_REQ_free(req);
    TS_MSG_IMPRINT_free(imprint);
    X509_ALGOR_free(algor);
    return detail::TakeDer(der, n, "encode request");
}

Bytes TsaResponder::MakeToken(const Bytes& digest, const std::string& hash, bool certReq, bool nonce) const {
    // Going through Respond means that the options and tweaks shape tokens too. With Reject or
    // Garbage there is no token, and TakeDer gets a null buffer with length 0.
    const Bytes reply = Respond(MakeRequest(digest, hash, certReq, nonce));
    const unsigned char* p = reply.data();
    TS_RESP* resp = d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()));
    // The token remains part of resp, so it is encoded before resp is freed.
    PKCS7* token = resp != nullptr ? TS_RESP_get_token(resp) : nullptr;
    unsigned char* der = nullptr;
    const int n = token != nullptr ? i2d_PKCS7(token, &der) : 0;
    TS_RESP_free(resp);
    return detail::TakeDer(der, n, "the responder gave no token");
}

Bytes TsaResponder::MakeTokenForData(const Bytes& data, const std::string& hash, bool certReq) const {
    return MakeToken(Digest(data, hash), hash, certReq);
}

TestTsaServer::TestTsaServer(LoopbackHttpServer::Limits limits) : m_http(limits) {
    m_http.Handle("/tsa", [this](const HttpRequest& request) {
        HttpResponse response;
        // Held for the whole reply, signature included: a setter called meanwhile waits, and no
        // reply mixes old and new settings.
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            response.body = m_responder.Respond(request.body);
            response.contentType = "application/timestamp-reply";
        } catch (const std::exception& e) {
            // The failure becomes a 500 whose body is the message, so the test can read the cause
            // and nothing derived from std::exception leaves the handler.
            response.status = 500;
            response.contentType = "text/plain";
            response.body = ToBytes(e.what());
        }
        return response;
    });
}

TestTsaServer::~TestTsaServer() {
    m_http.Stop(); // the handler uses the responder: stop the thread before members go
}

void TestTsaServer::SetSigner(const TestCert& signer, std::vector<const TestCert*> chain) {
    // Signer and chain change under one lock, so no request is signed by the new signer with the
    // old chain.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder.SetSigner(signer, std::move(chain));
}

// Answers a copy, which later changes do not touch; a changed copy takes effect through
// SetOptions.
TsaOptions TestTsaServer::Options() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_responder.Options();
}

void TestTsaServer::SetOptions(const TsaOptions& options) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder.Options() = options;
}

void TestTsaServer::SetTweak(TsaTweak tweak) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Changes this one field in place and leaves the other options as they are, with no gap
    // between reading and writing them back.
    m_responder.Options().tweak = tweak;
}

void TestTsaServer::SetFault(HttpFault fault, std::chrono::milliseconds delay) {
    // Applies to the time-stamp path only, so CRLs served by the same server keep their own
    // behaviour.
    m_http.SetFault("/tsa", fault, delay);
}

void TestTsaServer::ServeCrl(const std::string& path, const Bytes& der) {
    m_http.ServeBytes(path, der, "application/pkix-crl");
}

} // namespace lvtest
