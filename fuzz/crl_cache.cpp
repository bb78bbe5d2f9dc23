// Fuzz target: CRL bytes as a download or the cache hands them over: the utility library's parser
// in each format (detect, DER, PEM, and codes it does not know), the staleness check of what it
// parsed, the cache keeping and refreshing the bytes, and the core library's store taking them.
#include "CRLCacheStore.h"
#include "keldor.h"

#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kFormats[] = {KELDOR_FORMAT_DETECT, KELDOR_FORMAT_DER, KELDOR_FORMAT_PEM, 0, 4};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    const std::uint8_t* p = bytes.empty() ? nullptr : bytes.data();

    int detected = 0;
    for (int format : kFormats) {
        int resolved = -1;
        X509_CRL* crl = crlcache::ParseCrl(p, bytes.size(), format, &resolved);
        if (crl != nullptr) {
            if (resolved != KELDOR_FORMAT_DER && resolved != KELDOR_FORMAT_PEM) std::abort();
            if (format == KELDOR_FORMAT_DETECT) detected = resolved;
            crlcache::IsStale(crl, 0);
            crlcache::IsStale(crl, std::time(nullptr));
            X509_CRL_free(crl);
        } else if (resolved != -1) {
            std::abort();
        }
    }

    CRLCacheStore* cache = nullptr;
    if (crlcache::Create(&cache) != 1) std::abort();
    CRLCacheNode* node =
        crlcache::Append(cache, "http://127.0.0.1/a.crl", p, static_cast<std::uint32_t>(bytes.size()), 1);
    if (node != nullptr) {
        crlcache::Refresh(node, p, static_cast<std::uint32_t>(bytes.size() / 2), 2);
        if (crlcache::Find(cache, "http://127.0.0.1/a.crl") != node) std::abort();
    }
    crlcache::Free(cache);

    // The store takes the bytes as the cache hands them over: with the format the parser found.
    KELDORCertStore* store = KELDORCreateCertStore();
    if (store == nullptr) std::abort();
    for (int format : {static_cast<int>(KELDOR_FORMAT_DETECT), detected}) {
        CertificateBlob blob{p == nullptr ? nullptr : bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                             static_cast<std::uint32_t>(format)};
        KELDORAddCRL(store, &blob);
    }
    KELDORFreeCertStore(store);
    return 0;
}
