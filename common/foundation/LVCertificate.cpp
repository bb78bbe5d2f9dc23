/*
 * Guesses whether certificate bytes are DER, then parses them with OpenSSL, keeping parsed
 * certificates in a per-thread cache keyed by their bytes.
 */
#include "LVCertificate.h"

#include "LVException.h"
#include "LVResultCodes.h"
#include "OsslDerCache.h"

#include <climits>
#include <openssl/bio.h>
#include <openssl/x509.h>

int DetectCertificateEncoding(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr) return kCertEncodingOther;
    // A DER certificate opens with, say, 30 82 03: 0x82 is a long-form length with its top bit
    // set. PEM text starts with plain ASCII dashes, all below 0x80.
    for (std::size_t i = 0; i < 3 && i < length; ++i)
        if (data[i] & 0x80) return kCertEncodingDer;
    return kCertEncodingOther;
}

X509* LoadX509FromMemory(const std::uint8_t* data, std::size_t length, int encoding) {
    // BIO_new_mem_buf takes an int length, so the cast below relies on this limit.
    if (data == nullptr || length == 0 || length > INT_MAX) return nullptr;
    if (encoding == kCertEncodingDetect) encoding = DetectCertificateEncoding(data, length);
    if (encoding == kCertEncodingOther) ThrowLVException(lv::kErrGeneralFailure);
    if (encoding != kCertEncodingDer) return nullptr;
    // The chain checks of many stamps of one TSA load the same few certificates again and again.
    static thread_local ossl::CertificateCache cache;
    if (X509* kept = cache.Find(data, length).Release()) return kept;
    BIO* bio = BIO_new_mem_buf(data, static_cast<int>(length));
    if (bio == nullptr) return nullptr;
    X509* cert = d2i_X509_bio(bio, nullptr);
    BIO_free(bio);
    if (cert != nullptr) cache.Keep(data, length, ossl::X509Ref(cert));
    return cert;
}
