// Token information, the TSA certificate of a token, Time Attribute Certificates, version.
#include "KeldorInternal.h"

#include <openssl/bio.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>

namespace {

using namespace keldor;

// The value a caller must store in info->size before asking for the extended record; another value
// is refused before anything is written.
constexpr std::uint64_t kInfoSize = 1048;

// Prints a distinguished name in RFC 2253 form, which puts the most specific part first, as in
// CN=Unit,O=Org,C=XX. A failure gives an empty string.
std::string NameText(const X509_NAME* name) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return {};
    std::string out;
    if (X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253) >= 0) {
        char* p = nullptr;
        // p points into the BIO's own buffer, so the text has to be copied out before BIO_free.
        const long n = BIO_get_mem_data(bio, &p);
        if (n > 0) out.assign(p, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    return out;
}

// Directory names are printed by NameText. URI, DNS and e-mail names share the ia5 member and are
// copied as they stand; other kinds give an empty string, which a caller cannot tell from an
// absent name.
std::string GeneralNameText(const GENERAL_NAME* gn) {
    if (gn == nullptr) return {};
    switch (gn->type) {
    case GEN_DIRNAME:
        return NameText(gn->d.directoryName);
    case GEN_URI:
    case GEN_DNS:
    case GEN_EMAIL: {
        const ASN1_IA5STRING* s = gn->d.ia5;
        return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                           static_cast<std::size_t>(ASN1_STRING_length(s)));
    }
    default:
        return {};
    }
}

// A part the TSA left out counts as 0, so absent and zero look the same in the records.
long IntegerOrZero(const ASN1_INTEGER* i) { return i != nullptr ? ASN1_INTEGER_get(i) : 0; }

// Everything both records carry, read once from the TSTInfo.
struct Fields {
    long version = 0;
    std::string policy;
    std::string hashAlgorithm;
    std::string digest;
    std::string serial; // big-endian magnitude bytes
    std::string genTime;
    // Seconds, milliseconds and microseconds, in that order.
    long accuracy[3] = {0, 0, 0};
    bool ordering = false;
    std::string nonce;
    std::string tsaName;
};

// Works for integers, octet strings and times alike, since OpenSSL keeps them all as ASN1_STRING.
// The copy goes by length, so zero bytes inside survive: the integer 256 gives the two bytes 01
// 00. An integer's sign is not part of these bytes.
std::string Bytes(const ASN1_STRING* s) {
    if (s == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// Parses the token and copies what both info calls need into f, so nothing in f points into the
// parsed token once this returns. On an error f may be partly filled and must not be used.
int ReadFields(const TimeStampToken* token, Fields& f) {
    ParsedToken parsed;
    const int rc = ParseToken(token->data, token->length, parsed);
    if (rc != KELDOR_OK) return rc;
    TS_TST_INFO* tst = parsed.tst.get();
    f.version = TS_TST_INFO_get_version(tst);
    f.policy = OidText(TS_TST_INFO_get_policy_id(tst));
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst);
    const X509_ALGOR* alg = imprint != nullptr ? TS_MSG_IMPRINT_get_algo(imprint) : nullptr;
    if (alg == nullptr) return KELDOR_VERIFY_UNREADABLE;
    const ASN1_OBJECT* algObj = nullptr;
    // algObj is only lent by alg and must not be freed.
    X509_ALGOR_get0(&algObj, nullptr, nullptr, alg);
    f.hashAlgorithm = OidText(algObj);
    f.digest = Bytes(TS_MSG_IMPRINT_get_msg(imprint));
    f.serial = Bytes(TS_TST_INFO_get_serial(tst));
    f.genTime = Bytes(TS_TST_INFO_get_time(tst));
    if (TS_ACCURACY* acc = TS_TST_INFO_get_accuracy(tst)) {
        f.accuracy[0] = IntegerOrZero(TS_ACCURACY_get_seconds(acc));
        f.accuracy[1] = IntegerOrZero(TS_ACCURACY_get_millis(acc));
        f.accuracy[2] = IntegerOrZero(TS_ACCURACY_get_micros(acc));
    }
    f.ordering = TS_TST_INFO_get_ordering(tst) != 0;
    f.nonce = Bytes(TS_TST_INFO_get_nonce(tst));
    f.tsaName = GeneralNameText(TS_TST_INFO_get_tsa(tst));
    // These limits protect the extended record, whose digest and serial are copied without a
    // further size check. Raising 128 or 40 therefore needs a look at the field sizes there. A
    // time written as YYYYMMDDhhmmssZ has 15 characters and passes; an empty one makes the token
    // unreadable.
    if (f.digest.size() > 128 || f.serial.size() > 40 || f.genTime.empty() || f.genTime.size() > 31)
        return KELDOR_VERIFY_UNREADABLE;
    return KELDOR_OK;
}

} // namespace

// Reports 1.0.0; a caller may pass null for a part it does not want.
extern "C" KELDOR_API int KELDORGetSoftwareVer(int* major, int* minor, int* build) {
    if (major != nullptr) *major = 1;
    if (minor != nullptr) *minor = 0;
    if (build != nullptr) *build = 0;
    return KELDOR_OK;
}

extern "C" KELDOR_API int KELDORGetTimeStampInfoEx(const TimeStampToken* token, KELDORTimeStampInfo* info) {
    if (!TokenPresent(token) || info == nullptr || info->size != kInfoSize) return KELDOR_ERR_BAD_ARGUMENT;
    Fields f;
    const int rc = ReadFields(token, f);
    if (rc != KELDOR_OK) return rc;
    // Clears everything behind size, which relies on size being the first member. What is not set
    // below, such as the nonce of a token without one, then reads as zero.
    std::memset(reinterpret_cast<std::uint8_t*>(info) + sizeof info->size, 0, sizeof *info - sizeof info->size);
    info->version = static_cast<std::int32_t>(f.version);
    CopyText(info->policy, sizeof info->policy, f.policy);
    CopyText(info->hashAlgorithm, sizeof info->hashAlgorithm, f.hashAlgorithm);
    std::memcpy(info->digest, f.digest.data(), f.digest.size());
    info->digestLength = static_cast<std::int32_t>(f.digest.size());
    std::memcpy(info->serial, f.serial.data(), f.serial.size());
    info->serialLength = static_cast<std::int32_t>(f.serial.size());
    CopyText(info->genTime, sizeof info->genTime, f.genTime);
    info->accuracySeconds = static_cast<std::int32_t>(f.accuracy[0]);
    info->accuracyMillis = static_cast<std::int32_t>(f.accuracy[1]);
    info->accuracyMicros = static_cast<std::int32_t>(f.accuracy[2]);
    info->ordering = f.ordering ? 1 : 0;
    // A nonce too long for the field is left out whole rather than cut, and nonceLength stays 0.
    if (f.nonce.size() <= sizeof info->nonce) {
        std::memcpy(info->nonce, f.nonce.data(), f.nonce.size());
        info->nonceLength = static_cast<std::int32_t>(f.nonce.size());
    }
    CopyText(info->tsaName, sizeof info->tsaName, f.tsaName);
    return KELDOR_OK;
}

// The older record has no size check and no nonce. Its digest field may be shorter than the
// token's digest and its serial number holds 64 bits, so both can be cut, while the extended call
// keeps them whole.
extern "C" KELDOR_API int KELDORGetTimeStampInfo(const TimeStampToken* token, KELDORTimeStampInfoV1* info) {
    if (!TokenPresent(token) || info == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    Fields f;
    const int rc = ReadFields(token, f);
    if (rc != KELDOR_OK) return rc;
    std::memset(info, 0, sizeof *info);
    info->version = static_cast<std::int32_t>(f.version);
    CopyText(info->policy, sizeof info->policy, f.policy);
    CopyText(info->hashAlgorithm, sizeof info->hashAlgorithm, f.hashAlgorithm);
    // digestLength reports the bytes actually copied, not the length of the digest in the token.
    const std::size_t n = f.digest.size() < sizeof info->digest ? f.digest.size() : sizeof info->digest;
    std::memcpy(info->digest, f.digest.data(), n);
    info->digestLength = static_cast<std::int32_t>(n);
    std::uint64_t serial = 0;
    // Folds the big-endian bytes into 64 bits, so a serial of more than eight bytes keeps its last
    // eight. The bytes 01 02 03 04 05 end as serial[0] = 1 and serial[1] = 0x02030405, high half
    // first.
    for (unsigned char c : f.serial)
        serial = (serial << 8) | c;
    info->serial[0] = static_cast<std::uint32_t>(serial >> 32);
    info->serial[1] = static_cast<std::uint32_t>(serial);
    CopyText(info->genTime, sizeof info->genTime, f.genTime);
    info->accuracySeconds = static_cast<std::int32_t>(f.accuracy[0]);
    info->accuracyMillis = static_cast<std::int32_t>(f.accuracy[1]);
    info->accuracyMicros = static_cast<std::int32_t>(f.accuracy[2]);
    info->ordering = f.ordering ? 1 : 0;
    CopyText(info->tsaName, sizeof info->tsaName, f.tsaName);
    return KELDOR_OK;
}

// out->length is the buffer's capacity on entry and the size of the DER certificate on success.
extern "C" KELDOR_API int KELDORGetTSACert(const TimeStampToken* token, CertificateBlob* out) {
    if (!TokenPresent(token) || out == nullptr || out->data == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    ParsedToken parsed;
    const int rc = ParseToken(token->data, token->length, parsed);
    if (rc != KELDOR_OK) return rc;
    // With no extra list only the certificates inside the token are searched, so a token issued
    // without them ends in KELDOR_ERR_NO_TSA_CERT.
    X509Ptr signer = FindSignerCertificate(parsed.p7.get(), nullptr);
    if (!signer) return KELDOR_ERR_NO_TSA_CERT;
    const std::string der = CertificateDer(signer.get());
    if (der.empty()) return KELDOR_ERR_INTERNAL;
    // Hands back the size needed and leaves the buffer untouched, so the caller can enlarge it and
    // call again.
    if (der.size() > out->length) {
        out->length = static_cast<std::uint32_t>(der.size());
        return KELDOR_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(out->data, der.data(), der.size());
    out->length = static_cast<std::uint32_t>(der.size());
    out->format = KELDOR_FORMAT_DER;
    return KELDOR_OK;
}

// An unreadable token reports its parse error first; a readable one gives KELDOR_ERR_NO_TAC. out
// is not written in either case.
extern "C" KELDOR_API int KELDORGetTAC(const TimeStampToken* token, CertificateBlob* out) {
    if (!TokenPresent(token) || out == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    ParsedToken parsed;
    const int rc = ParseToken(token->data, token->length, parsed);
    return rc != KELDOR_OK ? rc : KELDOR_ERR_NO_TAC;
}

extern "C" KELDOR_API int KELDORGetTACCertInfo(const CertificateBlob* tac, TacCertificateInfo* out) {
    if (tac == nullptr || out == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    // The record is cleared before the error returns, so a caller that ignores the code reads
    // zeros instead of old contents.
    std::memset(out, 0, sizeof *out);
    return KELDOR_ERR_NO_TAC;
}

extern "C" KELDOR_API int KELDORGetTACTimingMetrics(const CertificateBlob* tac, TimingMetricsRecord* out) {
    if (tac == nullptr || out == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    return KELDOR_ERR_NO_TAC;
}

// As in the two calls above, tac is only tested for null and its contents are not read.
extern "C" KELDOR_API int KELDORGetTACTimingPolicy(const CertificateBlob* tac, TimingPolicyRecord* out) {
    if (tac == nullptr || out == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    return KELDOR_ERR_NO_TAC;
}
