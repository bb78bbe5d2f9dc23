// Fuzz target: a certificate file of a store folder (DER, or the first PEM block) and what is read
// of a certificate that parsed: its names as simple text and compared, the first CRL URL of its
// distribution points (HTTP only, and HTTPS too), and the core library's store taking it. The
// input is also read as a bare DER name, as names from outside are compared.
#include "CRLCacheStore.h"
#include "CertStoreFolders.h"
#include "keldor.h"

#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    const std::uint8_t* p = bytes.empty() ? nullptr : bytes.data();

    lvwin32::X509Ptr cert = lvwin32::ParseCertificateFile(p, bytes.size());
    if (cert) {
        std::string subject, issuer;
        const bool readable = lvwin32::CertNameToSimpleText(X509_get_subject_name(cert.get()), subject);
        lvwin32::CertNameToSimpleText(X509_get_issuer_name(cert.get()), issuer);
        // A readable name equals itself.
        if (readable != lvwin32::CertNamesEqual(X509_get_subject_name(cert.get()), X509_get_subject_name(cert.get())))
            std::abort();
        lvwin32::CertNamesEqual(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get()));
        for (bool allowHttps : {false, true}) {
            std::string url;
            std::uint32_t point = 0;
            if (crlcache::FirstCrlUrl(cert.get(), allowHttps, url, &point) && (url.size() < 7 || point == 0))
                std::abort();
        }
    }

    std::string text;
    lvwin32::CertNameToSimpleText(p, bytes.size(), text);
    lvwin32::CertNamesEqual(p, bytes.size(), p, bytes.size());

    KELDORCertStore* store = KELDORCreateCertStore();
    if (store == nullptr) std::abort();
    CertificateBlob blob{p == nullptr ? nullptr : bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                         KELDOR_FORMAT_DETECT};
    KELDORAddCACert(store, &blob);
    KELDORFreeCertStore(store);
    return 0;
}
