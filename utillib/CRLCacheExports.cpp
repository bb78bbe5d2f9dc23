// Exports of the CRL cache store and the CRL distribution point getter.
#include "CRLCacheStore.h"
#include "CertificatePrimitives.h"
#include "ExportFrame.h"
#include "RecordChecks.h"
#include "keldorutil.h"

#include <openssl/x509.h>

#include <cstring>
#include <string>

extern "C" KELDORU_API int KELDORUCreateCRLCacheStore(CRLCacheStore** out) {
    return lv::RunExport([&] { return crlcache::Create(out); });
}

extern "C" KELDORU_API int KELDORUFreeCRLCacheStore(CRLCacheStore* store) {
    return lv::RunExport([&] { return crlcache::Free(store); });
}

extern "C" KELDORU_API int KELDORUGetCDP(const CertificateBlob* certificate, char* url, int* capacity) {
    return lv::RunExport([&] {
        // capacity works both ways: the buffer size on entry, the URL's length on success. On
        // failure it is left unchanged.
        if (!keldorutil::IsBlobPresent(certificate) || url == nullptr || capacity == nullptr)
            return lv::kErrBadArgument;
        int rc = keldorutil::CheckCertificateFormat(certificate->format);
        if (rc != lv::kOk) return rc;
        if (*capacity <= 0) return lv::kErrBufferTooSmall;
        X509* cert = certprim::ParseCertificate(certificate->data, certificate->length, certificate->format);
        if (cert == nullptr) return lv::kStatusCertInvalid;
        std::string found;
        // https is accepted here, while AssignUrls takes http only, so this URL may differ from
        // the one used to fetch CRLs.
        const bool has = crlcache::FirstCrlUrl(cert, true, found, nullptr);
        // The URL was copied into found, so the certificate can be released before the result is
        // examined.
        X509_free(cert);
        if (!has) return lv::kRootNotInstalled;
        // No terminating zero is written: a URL of 20 characters fits a capacity of 20, and the
        // caller must go by the returned length.
        if (found.size() > static_cast<std::size_t>(*capacity)) return lv::kErrBufferTooSmall;
        std::memcpy(url, found.data(), found.size());
        *capacity = static_cast<int>(found.size());
        return lv::kOk;
    });
}
