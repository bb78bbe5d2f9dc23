/*
 * Judges a TSA certificate by itself and records separate outcomes for validity, chain and
 * revocation. Verify gathers issuers and CRLs into a new store and judges at the current time;
 * VerifyAtTime works on the caller's store at a given time. Both convert the certificate to DER,
 * settle the validity, finish at once for a self-signed certificate and leave the rest to
 * FinalCheck. An outcome of 0 means not yet decided: a step that fails early writes its verdict,
 * and FinalCheck verifies only what is still 0.
 */
#include "TsaCertificateChecker.h"

#include "LVDateAndTimeFormat.h"

#include "CRLCacheStore.h"
#include "CertInfoList.h"
#include "CertStoreFolders.h"
#include "CertificatePrimitives.h"
#include "LVCertificate.h"
#include "LVResultCodes.h"
#include "OpensslHandles.h"
#include "RecordChecks.h"
#include "VerificationSteps.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>
#include <cstring>
#include <ctime>

namespace keldorutil {

namespace {

constexpr std::size_t kDerConversionBuffer = 15000;

// "2024" builds up as 2, 20, 202, 2024. The characters are not checked here, so the caller must
// have made sure that they are digits.
int Digits(const char* p, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (p[i] - '0');
    return value;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

std::int64_t AsnTimeToTimeT(const ASN1_TIME* t) {
    if (t == nullptr) return -1;
    // A certificate may hold a UTCTime with a two-digit year; the conversion gives the four-digit
    // form that GeneralizedTimeToTimeT reads. The result is a new object, freed here once its text
    // is copied.
    ASN1_GENERALIZEDTIME* g = ASN1_TIME_to_generalizedtime(const_cast<ASN1_TIME*>(t), nullptr);
    if (g == nullptr) return -1;
    const int length = ASN1_STRING_length(g);
    std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g)), length > 0 ? length : 0);
    ASN1_GENERALIZEDTIME_free(g);
    return GeneralizedTimeToTimeT(text.c_str());
}

// The DER form of a certificate blob: PEM text (by the bytes, whatever the format says) is read
// and written as DER, at most kDerConversionBuffer bytes; DER is taken as it is. False on failure.
bool CertificateDer(const CertificateBlob& blob, std::vector<std::uint8_t>& der) {
    if (DetectCertificateEncoding(blob.data, blob.length) == kCertEncodingDer) {
        der.assign(blob.data, blob.data + blob.length);
        return true;
    }
    lvwin32::X509Ptr cert(certprim::ParseCertificate(blob.data, blob.length, CertificateFormatPem));
    if (!cert) return false;
    // The first call only measures the length. The second writes and moves p past the last byte,
    // which is why it gets a separate pointer, and it must report the same length again.
    const int n = i2d_X509(cert.get(), nullptr);
    if (n <= 0 || static_cast<std::size_t>(n) > kDerConversionBuffer) return false;
    der.resize(static_cast<std::size_t>(n));
    unsigned char* p = der.data();
    return i2d_X509(cert.get(), &p) == n;
}

// A self-signed certificate is its own root: trusted only when the same certificate is in "ROOT".
std::uint32_t SelfSignedChain(const std::vector<std::uint8_t>& der) {
    return IsInRootStore(der.data(), der.size()) ? lv::kCheckChainVerified : lv::kCheckRootNotFound;
}

// Validity at t (0: now): notBefore <= t < notAfter. *chainTime gets notAfter - 1 when outside.
std::uint32_t ValidityAt(X509* cert, std::int64_t t, std::int64_t* chainTime) {
    std::int64_t notBefore = -1, notAfter = -1;
    ReadValidity(cert, &notBefore, &notAfter);
    if (t <= 0) t = static_cast<std::int64_t>(std::time(nullptr));
    // The end is exclusive. With notBefore 1000 and notAfter 2000, t = 1999 is inside, while t =
    // 2000 is outside and sets *chainTime to 1999, the last valid second, at which the chain can
    // still be judged. An unreadable limit (-1) counts as outside too.
    if (notBefore != -1 && notAfter != -1 && notBefore <= t && t < notAfter) {
        *chainTime = 0;
        return lv::kOk;
    }
    *chainTime = notAfter - 1;
    return lv::kStatusCertExpired;
}

// Parses the DER TSA certificate and reads its names; null on failure.
lvwin32::X509Ptr ParseTsa(const std::vector<std::uint8_t>& der, certprim::DerName& issuer, certprim::DerName& subject) {
    lvwin32::X509Ptr cert(certprim::ParseCertificate(der.data(), der.size(), CertificateFormatDer));
    if (!cert || !certprim::GetNames(cert.get(), &issuer, &subject)) return nullptr;
    return cert;
}

// With no time set, OpenSSL verifies against the current clock, so 0 or less means now.
void SetTime(X509_STORE_CTX* ctx, std::int64_t t) {
    if (t > 0) X509_STORE_CTX_set_time(ctx, 0, static_cast<time_t>(t));
}

// Errors that are not about a missing or unacceptable issuer, such as an expired CA certificate,
// fall to the default and make the certificate invalid.
std::uint32_t ChainOutcome(int error) {
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_INVALID_CA:
        return lv::kStatusNotTrusted;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    // The chain ends at a self-signed certificate that is not an anchor (not in "ROOT").
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return lv::kCheckRootNotFound;
    default:
        return lv::kStatusCertInvalid;
    }
}

// The revocation pass builds the chain again, so errors that have nothing to do with CRLs can
// arrive here. They end as unknown, not as proof that the certificate is unrevoked.
std::uint32_t RevocationOutcome(int error) {
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_CRL:
        return lv::kCheckNoCrl;
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
        return lv::kStatusCrlExpired;
    case X509_V_ERR_CERT_REVOKED:
        return lv::kStatusRevoked;
    default:
        return lv::kStatusRevocationUnknown;
    }
}

} // namespace

std::int64_t GeneralizedTimeToTimeT(const char* text) {
    if (text == nullptr || text[0] == '\0') return -1;
    const std::size_t length = std::strlen(text);
    if (length <= 14 || text[length - 1] != 'Z') return -1;
    for (int i = 0; i < 14; ++i)
        if (text[i] < '0' || text[i] > '9') return -1;
    const int year = Digits(text, 4), month = Digits(text + 4, 2), day = Digits(text + 6, 2);
    const int hour = Digits(text + 8, 2), minute = Digits(text + 10, 2), second = Digits(text + 12, 2);
    // The month is tested before DaysInMonth uses it as an index, so the order of these conditions
    // matters. A leap second (60) is refused.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return -1;
    // "19700102000001Z" gives 1 * 86400 + 1 = 86401.
    return LVTimeUtil::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::int64_t GeneralizedTimeWithFraction(const char* text, int* fraction) {
    if (fraction != nullptr) *fraction = 0;
    if (text == nullptr) return -1;
    char copy[32] = {};
    std::strncpy(copy, text, 31);
    // Offset 14 holds the point and 15 the first fraction digit: "20240101000000.123Z" gives 123,
    // and ".050" gives 50. A digit is added only while value is below INT_MAX / 10 = 214748364,
    // which keeps the result at 2147483639 or less.
    if (fraction != nullptr && std::strlen(copy) > 15) {
        long value = 0;
        for (const char* p = copy + 15; *p >= '0' && *p <= '9' && value < INT_MAX / 10; ++p)
            value = value * 10 + (*p - '0');
        *fraction = static_cast<int>(value);
    }
    return GeneralizedTimeToTimeT(text);
}

bool ReadValidity(X509* cert, std::int64_t* notBefore, std::int64_t* notAfter) {
    if (cert == nullptr) return false;
    const std::int64_t before = AsnTimeToTimeT(X509_get0_notBefore(cert));
    const std::int64_t after = AsnTimeToTimeT(X509_get0_notAfter(cert));
    // Both times are written even when the answer is false, with -1 for one that cannot be read.
    if (notBefore != nullptr) *notBefore = before;
    if (notAfter != nullptr) *notAfter = after;
    return before != -1 && after != -1;
}

int TsaCertificateChecker::FinalCheck(const std::vector<std::uint8_t>& der, const KELDORCertStore* store,
                                      TSACertificateCheckResult& out, std::int64_t checkTime, std::int64_t chainTime) {
    if (store == nullptr || store->tag != KELDOR_CERT_STORE_TAG) return lv::kErrNotACertStore;
    lv::X509StorePtr trusted(X509_STORE_new());
    lv::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    lv::X509StackPtr untrusted(sk_X509_new_null());
    if (!trusted || !ctx || !untrusted) return lv::kErrNoMemory;
    lvwin32::X509Ptr cert(certprim::ParseCertificate(der.data(), der.size(), CertificateFormatDer));
    if (!cert) return lv::kErrTsaCertUnparsable;

    // Anchors only from "ROOT", whether or not the store holds them too (document stores often
    // leave the root out); the store's other certificates only help to build the chain.
    auto root = lvwin32::CertStoreFolder::Open(lvwin32::kRootStoreName);
    // A root that cannot be added decides the chain at once, and the first pass below is then
    // skipped.
    if (root)
        for (const lvwin32::CertStoreFolder::Entry& entry : root->Entries())
            if (entry.cert && X509_STORE_add_cert(trusted.get(), entry.cert.get()) != 1)
                out.chain = lv::kCheckRootNotFound;
    for (const KELDORCertNode* node = store->caCertificates; node != nullptr; node = node->next) {
        lvwin32::X509Ptr ca(certprim::ParseCertificate(node->data, node->length, node->format));
        if (!ca) continue;
        std::uint8_t* caDer = nullptr;
        int caLength = 0;
        // Encoded again because the node may hold PEM, while the lookup needs DER. If "ROOT" could
        // not be opened, each certificate counts as not being in it.
        const bool inRoot = certprim::EncodeDer(ca.get(), &caDer, &caLength) && root &&
                            root->FindByEncoding(caDer, static_cast<std::size_t>(caLength)) != nullptr;
        OPENSSL_free(caDer);
        // The stack owns the certificate only after a successful push; otherwise ca still frees
        // it. Certificates found in "ROOT" are left out, as they were offered as anchors above.
        if (!inRoot && sk_X509_push(untrusted.get(), ca.get()) > 0) ca.release();
    }

    // Failed verifications leave entries in OpenSSL's error queue for the thread. The mark lets
    // each way out below drop them, so a return added after this line needs its own
    // ERR_pop_to_mark.
    ERR_set_mark();
    if (out.chain == 0) {
        // CRL_CHECK_ALL has no effect until CRL_CHECK is set as well, so this pass judges the
        // chain without CRLs. The flag stays on the store and widens the later CRL pass from the
        // TSA certificate to the whole chain.
        X509_STORE_set_flags(trusted.get(), X509_V_FLAG_CRL_CHECK_ALL);
        if (X509_STORE_CTX_init(ctx.get(), trusted.get(), cert.get(), untrusted.get()) != 1) {
            ERR_pop_to_mark();
            return lv::kErrNoMemory;
        }
        // A certificate outside its validity period is judged at its last valid second, so the
        // chain does not fail merely for what the validity outcome already reports.
        SetTime(ctx.get(), chainTime > 0 ? chainTime : checkTime);
        if (X509_verify_cert(ctx.get()) == 1) {
            out.chain = lv::kCheckChainVerified;
        } else {
            const int error = X509_STORE_CTX_get_error(ctx.get());
            if (error == X509_V_ERR_OUT_OF_MEM) {
                ERR_pop_to_mark();
                return lv::kErrNoMemory;
            }
            out.chain = ChainOutcome(error);
        }
        X509_STORE_CTX_cleanup(ctx.get());
    }

    if (out.revocation == 0 && store->crls != nullptr) {
        for (const KELDORCertNode* node = store->crls; node != nullptr; node = node->next) {
            crlcache::CrlPtr crl(crlcache::ParseCrl(node->data, node->length, static_cast<int>(node->format), nullptr));
            // One unusable CRL settles the outcome for the whole list, so no verdict rests on only
            // some of the CRLs.
            if (!crl || X509_STORE_add_crl(trusted.get(), crl.get()) != 1) {
                out.revocation = lv::kCheckNoCrl;
                break;
            }
        }
        if (out.revocation == 0) {
            lv::X509StoreCtxPtr second(X509_STORE_CTX_new());
            // Must come before the init, which takes the store's flags into the context. If the
            // chain was decided beforehand, CRL_CHECK_ALL is not set and only the TSA certificate
            // itself is checked against the CRLs.
            X509_STORE_set_flags(trusted.get(), X509_V_FLAG_CRL_CHECK);
            if (!second || X509_STORE_CTX_init(second.get(), trusted.get(), cert.get(), untrusted.get()) != 1) {
                ERR_pop_to_mark();
                return lv::kErrNoMemory;
            }
            SetTime(second.get(), checkTime);
            if (X509_verify_cert(second.get()) == 1) {
                out.revocation = lv::kCheckNotRevoked;
            } else {
                const int error = X509_STORE_CTX_get_error(second.get());
                if (error == X509_V_ERR_OUT_OF_MEM) {
                    ERR_pop_to_mark();
                    return lv::kErrNoMemory;
                }
                out.revocation = RevocationOutcome(error);
            }
        }
    }
    ERR_pop_to_mark();
    return lv::kOk;
}

int TsaCertificateChecker::Verify(const CertificateBlob* tsaCertificate, CRLCacheStore* cache, int timeoutMs,
                                  const ProxySettings* proxy, TSACertificateCheckResult* out) {
    if (!IsBlobPresent(tsaCertificate) || out == nullptr) return lv::kErrBadArgument;
    int rc = CheckCertificateFormat(tsaCertificate->format);
    if (rc != lv::kOk) return rc;
    void* owner = nullptr;
    if ((rc = HandOverProxySettings(proxy, DefaultOwner::ActiveWindow, &owner)) != lv::kOk) return rc;
    if (timeoutMs == 0) timeoutMs = kDefaultTimeoutMs;

    *out = TSACertificateCheckResult{};
    // The failures above leave the caller's result untouched; from here on it has been reset.
    std::vector<std::uint8_t> der;
    if (!CertificateDer(*tsaCertificate, der)) return lv::kErrTsaCertUnparsable;
    certprim::DerName issuer, subject;
    lvwin32::X509Ptr parsed = ParseTsa(der, issuer, subject);
    if (!parsed) return lv::kErrTsaCertUnparsable;
    X509* tsa = parsed.get();
    CertInfoList chain;
    chain.Append(parsed.release());

    std::int64_t chainTime = 0;
    out->validity = ValidityAt(tsa, 0, &chainTime);

    if (certprim::NamesEqual(subject, issuer)) {
        out->chain = SelfSignedChain(der);
        out->revocation = lv::kCheckNoCrl;
        return lv::kOk;
    }

    CoreStorePtr store(KELDORCreateCertStore());
    if (!store) return lv::kErrNoMemory;
    // A missing issuer is an outcome of the check, not an error, so the CRLs are still tried.
    if (BuildIssuerChain(store.get(), chain, tsa) != lv::kOk) out->chain = lv::kCheckRootNotFound;

    bool connectFailed = false;
    if (crlcache::AssignUrls(chain) != lv::kOk) {
        out->revocation = lv::kCheckNoCrl;
    } else {
        const CrlFetch fetched = FetchChainCrls(store.get(), chain, cache, timeoutMs, owner);
        if (fetched.cacheError != lv::kOk) return fetched.cacheError;
        if (fetched.fetch != lv::kOk) {
            out->revocation = lv::kCheckNoCrl;
            connectFailed = fetched.fetch == lv::kErrCommNoConnection;
        }
    }

    if (out->chain == 0 || out->revocation == 0) {
        rc = FinalCheck(der, store.get(), *out, 0, chainTime);
        if (rc != lv::kOk) return rc;
    }
    // The connection error is held back until here so that the other outcomes are filled in first.
    return connectFailed ? lv::kErrCommNoConnection : lv::kOk;
}

int TsaCertificateChecker::VerifyAtTime(const CertificateBlob* tsaCertificate, const KELDORCertStore* store,
                                        std::int64_t time, TSACertificateCheckResult* out) {
    // A time of 0 or less is refused because ValidityAt and SetTime would take it for now.
    if (!IsBlobPresent(tsaCertificate) || store == nullptr || out == nullptr || time <= 0) return lv::kErrBadArgument;
    const int rc = CheckCertificateFormat(tsaCertificate->format);
    if (rc != lv::kOk) return rc;

    *out = TSACertificateCheckResult{};
    std::vector<std::uint8_t> der;
    if (!CertificateDer(*tsaCertificate, der)) return lv::kErrTsaCertUnparsable;
    certprim::DerName issuer, subject;
    lvwin32::X509Ptr tsa = ParseTsa(der, issuer, subject);
    if (!tsa) return lv::kErrTsaCertUnparsable;

    std::int64_t chainTime = 0;
    out->validity = ValidityAt(tsa.get(), time, &chainTime);

    if (certprim::NamesEqual(subject, issuer)) {
        out->chain = SelfSignedChain(der);
        out->revocation = lv::kCheckNoCrl;
        return lv::kOk;
    }

    if (store->tag != KELDOR_CERT_STORE_TAG) return lv::kErrNotACertStore;
    // CRLs without CA certificates are an error. With both lists empty, both outcomes are settled
    // here and FinalCheck is not called; CA certificates alone leave only the chain to decide.
    if (store->caCertificates == nullptr && store->crls != nullptr) return lv::kErrNoIssuer;
    if (store->caCertificates == nullptr) out->chain = lv::kCheckRootNotFound;
    if (store->crls == nullptr) out->revocation = lv::kCheckNoCrl;
    if (out->chain == 0 || out->revocation == 0) return FinalCheck(der, store, *out, time, chainTime);
    return lv::kOk;
}

} // namespace keldorutil
