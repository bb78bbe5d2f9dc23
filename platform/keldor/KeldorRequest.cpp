// Token creation: one RFC 3161 exchange over HTTP, the reply checked against the request.
#include "KeldorInternal.h"
#include "KeldorSettings.h"

#include <openssl/bn.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace keldor;

// Used when the connection's timeoutMs is 0.
constexpr long kDefaultTimeoutMs = 15000;
// Limit on the reply body, 262144 bytes; CheckReply refuses a reply flagged as overflowing.
constexpr std::size_t kMaxReply = 256 * 1024;

using ossl::TsReqPtr;
using ossl::TsRespPtr;
using ImprintPtr = ossl::TsImprintPtr;
using ossl::AlgorPtr;
using IntegerPtr = ossl::Asn1IntegerPtr;
using ObjectPtr = ossl::Asn1ObjectPtr;
using BnPtr = ossl::BignumPtr;

// What one exchange asks for, kept to check the reply against it.
struct Asked {
    std::string url;
    long timeoutMs = kDefaultTimeoutMs;
    const DigestAlgorithm* algorithm = nullptr;
    // Raw digest bytes, not hex text.
    std::string digest;
    std::string policy;
    bool certReq = true;
    // Null when no nonce was asked for; the request then carries none and the reply's nonce is not
    // compared.
    IntegerPtr nonce;
};

// Checks the caller's records and copies what is needed into asked, before anything is sent. The
// capacity in out->length is not looked at here but once the token is known.
int ReadArguments(const KELDORConnection* connection, const TimeStampRequest* request, const TimeStampTokenBuffer* out,
                  Asked& asked) {
    if (connection == nullptr || request == nullptr || out == nullptr || out->data == nullptr)
        return KELDOR_ERR_BAD_ARGUMENT;
    // strnlen returning the full size means there is no terminator. This has to come before the
    // assignment below, which reads up to the terminator.
    if (strnlen(connection->url, sizeof connection->url) == sizeof connection->url) return KELDOR_ERR_BAD_ARGUMENT;
    asked.url = connection->url;
    if (!lvhttp::IsHttpUrl(asked.url)) return KELDOR_ERR_BAD_ARGUMENT;
    if (connection->timeoutMs != 0) asked.timeoutMs = static_cast<long>(connection->timeoutMs);
    asked.algorithm = AlgorithmByOid(FieldText(request->digest.oid, sizeof request->digest.oid).c_str());
    // The length must fit the algorithm exactly, for example 32 for SHA-256. That also bounds the
    // copy on the next line, which trusts request->digest.length.
    if (asked.algorithm == nullptr || request->digest.length != asked.algorithm->length) return KELDOR_ERR_BAD_ARGUMENT;
    asked.digest.assign(reinterpret_cast<const char*>(request->digest.digest), request->digest.length);
    if (strnlen(request->policy, sizeof request->policy) == sizeof request->policy) return KELDOR_ERR_BAD_ARGUMENT;
    asked.policy = request->policy;
    // option1 asks the TSA to include its certificate, and option2 asks for a nonce.
    asked.certReq = request->option1 != 0;
    if (request->option2 != 0) {
        BnPtr bn(BN_new());
        // 64 random bits with no bit forced, so the encoded nonce can be shorter than eight bytes.
        if (!bn || BN_rand(bn.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) return KELDOR_ERR_INTERNAL;
        asked.nonce.reset(BN_to_ASN1_INTEGER(bn.get(), nullptr));
        if (!asked.nonce) return KELDOR_ERR_NO_MEMORY;
    }
    return KELDOR_OK;
}

// Builds the DER query from asked. OpenSSL's TS setters copy what they are given, so the local
// objects are still owned here and are freed on return.
int EncodeRequest(const Asked& asked, std::vector<std::uint8_t>& der) {
    TsReqPtr req(TS_REQ_new());
    ImprintPtr imprint(TS_MSG_IMPRINT_new());
    AlgorPtr algor(X509_ALGOR_new());
    if (!req || !imprint || !algor) return KELDOR_ERR_NO_MEMORY;
    ASN1_OBJECT* algObj = OBJ_txt2obj(asked.algorithm->oid, 1);
    // X509_ALGOR_set0 takes over algObj only when it succeeds, so the failure branch has to free
    // it; freeing a null is harmless.
    if (algObj == nullptr || X509_ALGOR_set0(algor.get(), algObj, V_ASN1_NULL, nullptr) != 1) {
        ASN1_OBJECT_free(algObj);
        return KELDOR_ERR_INTERNAL;
    }
    if (TS_MSG_IMPRINT_set_algo(imprint.get(), algor.get()) != 1 ||
        TS_MSG_IMPRINT_set_msg(imprint.get(), reinterpret_cast<unsigned char*>(const_cast<char*>(asked.digest.data())),
                               static_cast<int>(asked.digest.size())) != 1 ||
        TS_REQ_set_version(req.get(), 1) != 1 || TS_REQ_set_msg_imprint(req.get(), imprint.get()) != 1 ||
        TS_REQ_set_cert_req(req.get(), asked.certReq ? 1 : 0) != 1)
        return KELDOR_ERR_INTERNAL;
    if (asked.nonce && TS_REQ_set_nonce(req.get(), asked.nonce.get()) != 1) return KELDOR_ERR_INTERNAL;
    if (!asked.policy.empty()) {
        // The 1 accepts dotted OIDs only, not names. Text that is no OID is the caller's mistake,
        // hence the bad-argument code.
        ObjectPtr policy(OBJ_txt2obj(asked.policy.c_str(), 1));
        if (!policy) return KELDOR_ERR_BAD_ARGUMENT;
        if (TS_REQ_set_policy_id(req.get(), policy.get()) != 1) return KELDOR_ERR_INTERNAL;
    }
    unsigned char* buf = nullptr;
    const int n = i2d_TS_REQ(req.get(), &buf);
    if (n <= 0) return KELDOR_ERR_INTERNAL;
    der.assign(buf, buf + n);
    OPENSSL_free(buf);
    return KELDOR_OK;
}

// The comparison is exact, so the type has to arrive in lower case and without parameters.
bool IsReplyType(const std::string& type) {
    return type == "application/timestamp-reply" || type == "application/timestamp-response";
}

// The token's own bytes inside TimeStampResp ::= SEQUENCE { status, timeStampToken }, so that the
// caller gets exactly what the TSA signed; empty when the reply is not in definite-length form.
bool FindTokenBytes(const std::vector<std::uint8_t>& body, const std::uint8_t*& start, std::size_t& length) {
    const unsigned char* p = body.data();
    const unsigned char* const bodyEnd = body.data() + body.size();
    long len = 0;
    int tag = 0;
    int cls = 0;
    // Equality with V_ASN1_CONSTRUCTED tests three things at once: the error and indefinite-length
    // bits must be clear and the element must be constructed.
    if (ASN1_get_object(&p, &len, &tag, &cls, bodyEnd - p) != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE)
        return false;
    const unsigned char* end = p + len;
    // Steps over the status element to reach the token. In a 12-byte body with a 2-byte outer
    // header, a 5-byte status and a 5-byte token, p is 2 here and 7 after the skip, so start is
    // offset 7 and length is 5.
    if (ASN1_get_object(&p, &len, &tag, &cls, end - p) != V_ASN1_CONSTRUCTED) return false;
    p += len;
    const unsigned char* token = p;
    if (ASN1_get_object(&p, &len, &tag, &cls, end - p) != V_ASN1_CONSTRUCTED) return false;
    p += len;
    start = token;
    length = static_cast<std::size_t>(p - token);
    return true;
}

// The calling thread's last refusal (the core library keeps no other state between calls).
thread_local KELDORRefusal tLastRefusal{};

void KeepRefusal(const TS_STATUS_INFO* info, long status) {
    // Starting from an empty record keeps text and bits of an earlier refusal out of this one.
    tLastRefusal = KELDORRefusal{};
    tLastRefusal.status = static_cast<std::int32_t>(status);
    // Bit n of the ASN.1 string becomes bit n of failureInfo, so a reply with only bit 2 set gives
    // 4. An absent string leaves 0.
    if (const ASN1_BIT_STRING* bits = TS_STATUS_INFO_get0_failure_info(info))
        for (int bit = 0; bit < 32; ++bit)
            if (ASN1_BIT_STRING_get_bit(bits, bit) == 1) tLastRefusal.failureInfo |= 1u << bit;
    const STACK_OF(ASN1_UTF8STRING)* texts = TS_STATUS_INFO_get0_text(info);
    if (texts == nullptr || sk_ASN1_UTF8STRING_num(texts) == 0) return;
    const ASN1_UTF8STRING* first = sk_ASN1_UTF8STRING_value(texts, 0);
    const unsigned char* data = ASN1_STRING_get0_data(first);
    // One byte stays free, and the cleared record supplies the terminator there. Non-ASCII
    // characters become one question mark per byte, so a two-byte UTF-8 letter shows as two.
    const int length = std::min(ASN1_STRING_length(first), static_cast<int>(sizeof tLastRefusal.text) - 1);
    // The TSA's words reach a terminal: nothing but printable ASCII.
    for (int i = 0; i < length; ++i)
        tLastRefusal.text[i] = data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '?';
}

// Goes from the outside in: HTTP result, DER form, status, then the content against asked. token
// is written only once all of these have passed.
int CheckReply(const lvhttp::Response& reply, const Asked& asked, std::vector<std::uint8_t>& token) {
    if (reply.overflow || reply.httpStatus != 200 || !IsReplyType(reply.contentType)) return KELDOR_COMM_BAD_REPLY;
    const unsigned char* p = reply.body.data();
    TsRespPtr resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.body.size())));
    if (!resp || p != reply.body.data() + reply.body.size()) return KELDOR_COMM_BAD_REPLY;
    const TS_STATUS_INFO* info = TS_RESP_get_status_info(resp.get());
    const ASN1_INTEGER* status = TS_STATUS_INFO_get0_status(info);
    // A missing status becomes -1 and so takes the refusal path below.
    const long granted = status != nullptr ? ASN1_INTEGER_get(status) : -1;
    // 0 is granted and 1 is granted with modifications; both carry a token.
    if (granted != 0 && granted != 1) { // rejection, waiting, revocation notices
        KeepRefusal(info, granted);
        return KELDOR_ERR_SERVICE;
    }
    PKCS7* p7 = TS_RESP_get_token(resp.get());
    TS_TST_INFO* tst = TS_RESP_get_tst_info(resp.get());
    if (p7 == nullptr || tst == nullptr) return KELDOR_COMM_BAD_REPLY;

    // The reply must answer this request: same nonce, same imprint, the policy asked for.
    const ASN1_INTEGER* nonce = TS_TST_INFO_get_nonce(tst);
    // A matching nonce ties the reply to this exchange, so an older reply for the same digest is
    // refused.
    if (asked.nonce && (nonce == nullptr || ASN1_INTEGER_cmp(nonce, asked.nonce.get()) != 0))
        return KELDOR_COMM_BAD_REPLY;
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst);
    const ASN1_OBJECT* algObj = nullptr;
    X509_ALGOR_get0(&algObj, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    const ASN1_OCTET_STRING* msg = TS_MSG_IMPRINT_get_msg(imprint);
    // The lengths are compared before memcmp, which would otherwise read past the shorter value.
    if (OidText(algObj) != asked.algorithm->oid || msg == nullptr ||
        ASN1_STRING_length(msg) != static_cast<int>(asked.digest.size()) ||
        std::memcmp(ASN1_STRING_get0_data(msg), asked.digest.data(), asked.digest.size()) != 0)
        return KELDOR_COMM_BAD_REPLY;
    // With no policy asked for, the TSA's own choice is accepted.
    if (!asked.policy.empty() && OidText(TS_TST_INFO_get_policy_id(tst)) != asked.policy) return KELDOR_COMM_BAD_REPLY;

    const std::uint8_t* start = nullptr;
    std::size_t length = 0;
    ParsedToken check;
    // The bytes found must also parse alone as a token. A success leaves the parse in this
    // thread's cache, where a later read of the same token can find it.
    if (FindTokenBytes(reply.body, start, length) && ParseToken(start, length, check) == KELDOR_OK) {
        token.assign(start, start + length);
        return KELDOR_OK;
    }
    unsigned char* der = nullptr;
    // Reached when the exact bytes could not be cut out or did not parse; the decoded token is
    // encoded again instead.
    const int n = i2d_PKCS7(p7, &der);
    if (n <= 0) return KELDOR_COMM_BAD_REPLY;
    token.assign(der, der + n);
    OPENSSL_free(der);
    return KELDOR_OK;
}

int CreateToken(const KELDORConnection* connection, const TimeStampRequest* request, TimeStampTokenBuffer* out) {
    // Declared first so that it is destroyed last, after the OpenSSL objects below have been
    // freed.
    ErrorQueueGuard clearErrors;
    // Cleared at the start of each creation, so a refusal read afterwards belongs to this call and
    // not to an earlier one.
    tLastRefusal = KELDORRefusal{};
    Asked asked;
    int rc = ReadArguments(connection, request, out, asked);
    if (rc != KELDOR_OK) return rc;
    std::vector<std::uint8_t> query;
    if ((rc = EncodeRequest(asked, query)) != KELDOR_OK) return rc;

    lvhttp::Request http;
    http.url = asked.url;
    http.post = true;
    http.contentType = "application/timestamp-query";
    // http only points to the query bytes, so query must stay alive and unchanged until Perform
    // returns.
    http.body = query.data();
    http.bodyLength = query.size();
    http.timeoutMs = asked.timeoutMs;
    http.maxBody = kMaxReply;
    http.proxy = CurrentProxy();
    const lvhttp::Response reply = lvhttp::Perform(http);
    if (reply.result != KELDOR_OK) return reply.result;

    std::vector<std::uint8_t> token;
    if ((rc = CheckReply(reply, asked, token)) != KELDOR_OK) return rc;
    // The size is known only after the exchange. A caller that retries with a larger buffer starts
    // a new exchange and gets a different token, so a generous first buffer saves a round trip.
    if (token.size() > out->length) {
        out->length = static_cast<std::uint32_t>(token.size());
        return KELDOR_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(out->data, token.data(), token.size());
    out->length = static_cast<std::uint32_t>(token.size());
    return KELDOR_OK;
}

} // namespace

extern "C" KELDOR_API int KELDORHTTP3161CreateTimeStampToken(const KELDORConnection* connection,
                                                             const TimeStampRequest* request,
                                                             TimeStampTokenBuffer* out) {
    return CreateToken(connection, request, out);
}

// Must be called on the thread that made the token request. The record is all zeros when that
// thread's last creation was not refused by the TSA, including when it failed for another reason.
extern "C" KELDOR_API int KELDORGetLastRefusal(KELDORRefusal* out) {
    if (out == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    *out = tLastRefusal;
    return KELDOR_OK;
}

// The service context is ignored, so this behaves exactly like KELDORHTTP3161CreateTimeStampToken.
extern "C" KELDOR_API int KELDORCreateTimeStampTokenEx(void* /*serviceContext*/, const KELDORConnection* connection,
                                                       const TimeStampRequest* request, TimeStampTokenBuffer* out) {
    return CreateToken(connection, request, out);
}

extern "C" KELDOR_API int KELDORFreeMemory(TimeStampTokenBuffer* buffer) {
    // Token creation never attaches memory of its own to a buffer, so there is nothing to free and
    // the caller's data pointer is never released by mistake.
    return buffer != nullptr ? KELDOR_OK : KELDOR_ERR_BAD_ARGUMENT;
}
