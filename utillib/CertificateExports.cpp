// Exports of the TSA certificate checks, the certificate getters and the time converter.
#include "CRLCacheStore.h"
#include "CTovrinutilApp.h"
#include "CertInfoList.h"
#include "CertStoreFolders.h"
#include "CertificatePrimitives.h"
#include "ExportFrame.h"
#include "IssuerChainBuilder.h"
#include "RecordChecks.h"
#include "TsaCertificateChecker.h"
#include "TsaCertificateFetch.h"
#include "VerificationSteps.h"
#include "keldorutil.h"

#include <cstdlib>
#include <cstring>

namespace {

using keldorutil::TsaCertificateChecker;

// The checks every getter makes of its certificate: given (1001), a known format (1500), parsable
// (2503). 1 with *cert set.
int ParseGiven(const CertificateBlob* certificate, lvwin32::X509Ptr& cert) {
    if (!keldorutil::IsBlobPresent(certificate)) return lv::kErrBadArgument;
    const int rc = keldorutil::CheckCertificateFormat(certificate->format);
    if (rc != lv::kOk) return rc;
    // The parsed certificate goes into the caller's smart pointer, so it outlives this call and is
    // freed when the caller returns.
    cert.reset(certprim::ParseCertificate(certificate->data, certificate->length, certificate->format));
    return cert ? lv::kOk : lv::kStatusCertInvalid;
}

// ParseGiven, then the certificate's issuer and subject (names pointing into cert); 1004 when
// they cannot be read.
int ParseNames(const CertificateBlob* certificate, lvwin32::X509Ptr& cert, certprim::DerName& issuer,
               certprim::DerName& subject) {
    const int rc = ParseGiven(certificate, cert);
    if (rc != lv::kOk) return rc;
    return certprim::GetNames(cert.get(), &issuer, &subject) ? lv::kOk : lv::kErrUnexpected;
}

// A zeroed copy of a DER name with one byte more (so it reads as a text too); null when short of
// memory.
std::uint8_t* CopyName(const certprim::DerName& name) {
    // calloc supplies the closing zero, which the copy below does not overwrite. The block must be
    // released with std::free, as KELDORUFreeIssuerAndSubjectName does.
    auto* copy = static_cast<std::uint8_t*>(std::calloc(name.length + 1, 1));
    if (copy != nullptr) std::memcpy(copy, name.data, name.length);
    return copy;
}

// Takes the TSA certificate from the token, builds its issuer chain in a temporary store, fetches
// the chain's CRLs and copies the store's lists out. The order matters, because each step works on
// what the one before left in chain or store. *tsaCertificateOut is filled early and may already
// be set when a later step fails. Apart from the self-signed case, the two lists are written
// together at the end.
int CollectCertificates(const TimeStampToken* token, CRLCacheStore* cache, int timeoutMs, const ProxySettings* proxy,
                        CertificateBlob* tsaCertificateOut, CertificateBlob** caCertificatesOut,
                        CertificateBlob** crlsOut) {
    if (timeoutMs == 0) timeoutMs = keldorutil::kDefaultTimeoutMs;
    if (!keldorutil::IsTokenPresent(token) || tsaCertificateOut == nullptr || caCertificatesOut == nullptr)
        return lv::kErrBadArgument;
    void* owner = nullptr;
    int rc = keldorutil::HandOverProxySettings(proxy, keldorutil::DefaultOwner::ActiveWindow, &owner);
    if (rc != lv::kOk) return rc;

    rc = keldorutil::FetchTsaCertificate(TheApp(), token, *tsaCertificateOut);
    // These three codes reach the caller unchanged; any other failure of the fetch becomes
    // kErrUnexpected.
    if (rc == lv::kErrBufferTooSmall || rc == lv::kErrNoMemory || rc == lv::kErrNoTsaCert) return rc;
    if (rc != lv::kOk) return lv::kErrUnexpected;
    X509* tsa = certprim::ParseCertificate(tsaCertificateOut->data, tsaCertificateOut->length, CertificateFormatDetect);
    CertInfoList chain;
    if (tsa == nullptr) return lv::kErrUnexpected;
    // From here chain owns the certificate, and tsa stays usable as a plain pointer while chain
    // lives. The null test above comes first so that the list does not start with an empty entry.
    chain.Append(tsa);
    certprim::DerName issuer, subject;
    if (!certprim::GetNames(tsa, &issuer, &subject)) return lv::kErrUnexpected;

    // A certificate whose issuer and subject names match has no chain to build, so the call ends
    // with kRootSelfSigned, a null CA list and crlsOut left as it was.
    if (certprim::NamesEqual(issuer, subject)) {
        *caCertificatesOut = nullptr;
        return lv::kRootSelfSigned;
    }

    keldorutil::CoreStorePtr store(KELDORCreateCertStore());
    if (!store) return lv::kErrNoMemory;
    rc = keldorutil::BuildIssuerChain(store.get(), chain, tsa);
    // A getter has no verdict to give, so kStatusNotTrusted is reported as kRootNotInstalled;
    // other codes are passed on.
    if (rc != lv::kOk) return rc == lv::kStatusNotTrusted ? lv::kRootNotInstalled : rc;

    if (crlcache::AssignUrls(chain) != lv::kOk) return lv::kErrNoIssuer;
    const keldorutil::CrlFetch fetched = keldorutil::FetchChainCrls(store.get(), chain, cache, timeoutMs, owner);
    // Two results come back: a cache failure wins over a fetch failure, and an unknown revocation
    // status turns into kErrCrlCollect.
    if (fetched.cacheError != lv::kOk) return fetched.cacheError;
    if (fetched.fetch != lv::kOk)
        return fetched.fetch == lv::kStatusRevocationUnknown ? lv::kErrCrlCollect : fetched.fetch;

    if (crlsOut == nullptr) return lv::kErrBadArgument;
    // Local pointers take both lists first, so a failed copy returns without having touched the
    // caller's two list pointers.
    CertificateBlob* cas = nullptr;
    CertificateBlob* crls = nullptr;
    if ((rc = issuerchain::CopyStoreLists(store.get(), &cas, &crls)) != lv::kOk) return rc;
    *caCertificatesOut = cas;
    *crlsOut = crls;
    return lv::kOk;
}

} // namespace

extern "C" KELDORU_API int KELDORUVerifyTSACertificate(const CertificateBlob* tsaCertificate, CRLCacheStore* cache,
                                                       int timeoutMs, const ProxySettings* proxy,
                                                       TSACertificateCheckResult* out) {
    return lv::RunExport([&] { return TsaCertificateChecker::Verify(tsaCertificate, cache, timeoutMs, proxy, out); });
}

extern "C" KELDORU_API int KELDORUVerifyTSACertificateAtTime(const CertificateBlob* tsaCertificate,
                                                             const KELDORCertStore* store, int64_t time,
                                                             TSACertificateCheckResult* out) {
    return lv::RunExport([&] { return TsaCertificateChecker::VerifyAtTime(tsaCertificate, store, time, out); });
}

extern "C" KELDORU_API int KELDORUGetCertificates(const TimeStampToken* token, int timeoutMs,
                                                  const ProxySettings* proxy, CertificateBlob* tsaCertificateOut,
                                                  CertificateBlob** caCertificatesOut, CertificateBlob** crlsOut) {
    return lv::RunExport([&] {
        // The null cache is the only difference from KELDORUPRVGetCertificatesCached; both run the
        // same steps.
        return CollectCertificates(token, nullptr, timeoutMs, proxy, tsaCertificateOut, caCertificatesOut, crlsOut);
    });
}

extern "C" KELDORU_API int KELDORUPRVGetCertificatesCached(const TimeStampToken* token, CRLCacheStore* cache,
                                                           int timeoutMs, const ProxySettings* proxy,
                                                           CertificateBlob* tsaCertificateOut,
                                                           CertificateBlob** caCertificatesOut,
                                                           CertificateBlob** crlsOut) {
    return lv::RunExport([&] {
        return CollectCertificates(token, cache, timeoutMs, proxy, tsaCertificateOut, caCertificatesOut, crlsOut);
    });
}

extern "C" KELDORU_API int KELDORUFreeCertificates(CertificateBlob** array) {
    return lv::RunExport([&] {
        if (array == nullptr || *array == nullptr || (*array)[0].data == nullptr || (*array)[0].length == 0)
            return lv::kErrBadArgument;
        issuerchain::FreeBlobArray(*array);
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUGetIssuerAndSubjectName(const CertificateBlob* certificate, uint8_t** issuerOut,
                                                          uint64_t* issuerLengthOut, uint8_t** subjectOut,
                                                          uint64_t* subjectLengthOut) {
    return lv::RunExport([&] {
        lvwin32::X509Ptr cert;
        certprim::DerName issuer, subject;
        const int rc = ParseNames(certificate, cert, issuer, subject);
        if (rc != lv::kOk) return rc;
        // Each of the four outputs is optional. The lengths count the DER bytes only, without the
        // extra zero that CopyName adds: a 20-byte name reports 20 while its block has 21.
        if (issuerOut != nullptr) {
            if ((*issuerOut = CopyName(issuer)) == nullptr) return lv::kErrNoMemory;
        }
        if (issuerLengthOut != nullptr) *issuerLengthOut = issuer.length;
        if (subjectOut != nullptr) {
            if ((*subjectOut = CopyName(subject)) == nullptr) {
                // The issuer copy made above is released and its pointer cleared, so this failure
                // leaves the caller no block to free.
                if (issuerOut != nullptr) {
                    std::free(*issuerOut);
                    *issuerOut = nullptr;
                }
                return lv::kErrNoMemory;
            }
        }
        if (subjectLengthOut != nullptr) *subjectLengthOut = subject.length;
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUFreeIssuerAndSubjectName(uint8_t** issuer, uint8_t** subject) {
    return lv::RunExport([&] {
        for (uint8_t** name : {issuer, subject}) {
            // Either argument may be null, and so may the pointer behind it. Clearing the pointer
            // after the free makes a second call with the same variables do nothing.
            if (name != nullptr && *name != nullptr) {
                std::free(*name);
                *name = nullptr;
            }
        }
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUGetNotAfter(const CertificateBlob* certificate, int64_t* out) {
    return lv::RunExport([&] {
        if (out == nullptr) return lv::kErrBadArgument;
        lvwin32::X509Ptr cert;
        const int rc = ParseGiven(certificate, cert);
        if (rc != lv::kOk) return rc;
        // The caller reads -1 if ReadValidity leaves the time unset.
        std::int64_t notAfter = -1;
        keldorutil::ReadValidity(cert.get(), nullptr, &notAfter);
        *out = notAfter;
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUIsSelfSignedCertirificate(const CertificateBlob* certificate) {
    return lv::RunExport([&] {
        lvwin32::X509Ptr cert;
        certprim::DerName issuer, subject;
        const int rc = ParseNames(certificate, cert, issuer, subject);
        if (rc != lv::kOk) return rc;
        // The answer rests on the names alone, by the same NamesEqual test that makes
        // CollectCertificates stop at a self-signed certificate.
        return certprim::NamesEqual(subject, issuer) ? lv::kOk : lv::kRootNotSelfSigned;
    });
}

extern "C" KELDORU_API int KELDORUIsValidity(const CertificateBlob* certificate, int64_t time) {
    return lv::RunExport([&] {
        // The time is tested before the certificate, so a time of 0 gives kErrBadArgument even
        // when the certificate cannot be parsed either.
        if (time <= 0) return lv::kErrBadArgument;
        lvwin32::X509Ptr cert;
        const int rc = ParseGiven(certificate, cert);
        if (rc != lv::kOk) return rc;
        std::int64_t notBefore = -1, notAfter = -1;
        keldorutil::ReadValidity(cert.get(), &notBefore, &notAfter);
        // Both limits are inclusive: with notBefore 100 and notAfter 200, the times 100 and 200
        // pass, 99 is not yet valid and 201 has expired. If neither limit was set, both remain -1
        // and an accepted time, say 50, ends in kRootExpired, because -1 is less than 50.
        if (time < notBefore) return lv::kRootNotYetValid;
        if (notAfter < time) return lv::kRootExpired;
        return lv::kOk;
    });
}

extern "C" KELDORU_API int64_t KELDORUGeneralizedTimeToTimeT(const char* text) {
    return lv::RunExportValue<int64_t>(-1, [&] { return keldorutil::GeneralizedTimeToTimeT(text); });
}
