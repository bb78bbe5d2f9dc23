// Loading X.509 certificates from memory. Encodings: 1 detect, 2 DER, 3 other (PEM text).
#ifndef COMMON_FOUNDATION_LVCERTIFICATE_H
#define COMMON_FOUNDATION_LVCERTIFICATE_H

#include <cstddef>
#include <cstdint>

typedef struct x509_st X509;

inline constexpr int kCertEncodingDetect = 1;
inline constexpr int kCertEncodingDer = 2;
inline constexpr int kCertEncodingOther = 3;

// 2 when one of the first three bytes has its top bit set (a DER length byte), else 3.
int DetectCertificateEncoding(const std::uint8_t* data, std::size_t length);

// The certificate (caller frees with X509_free) or null. Encoding 3, given or detected, raises
// LVException kErrGeneralFailure [-1]: only DER is accepted here.
X509* LoadX509FromMemory(const std::uint8_t* data, std::size_t length, int encoding);

#endif
