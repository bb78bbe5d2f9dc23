// Certificate primitives shared by the verifications, the TSA checks and the dialogs: parsing
// certificate blobs, taking DER names and comparing names.
//
// DER names point into the parsed object they were taken from and live as long as it does. Every
// name comparison goes through NamesEqual (the simple-name texts of the two names are equal).
#ifndef UTILLIB_CERTIFICATEPRIMITIVES_H
#define UTILLIB_CERTIFICATEPRIMITIVES_H

#include <cstddef>
#include <cstdint>

typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;

namespace certprim {

struct DerName {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
};

// A certificate from bytes in a CertificateFormat: 1 detect, 2 DER, 3 PEM "CERTIFICATE". Null for
// any other format or bytes that do not parse. The caller frees it with X509_free.
X509* ParseCertificate(const std::uint8_t* data, std::size_t length, std::uint32_t format);

// The certificate's issuer name and, when subject is given, its subject name; all or nothing.
bool GetNames(X509* cert, DerName* issuer, DerName* subject);
bool GetCrlIssuerName(X509_CRL* crl, DerName* issuer);

bool NamesEqual(const DerName& a, const DerName& b);

// Subject and issuer names compare equal (false when either cannot be read).
bool IsSelfIssued(X509* cert);

// The certificate's DER encoding, or false.
bool EncodeDer(X509* cert, std::uint8_t** der, int* length);

} // namespace certprim

#endif
