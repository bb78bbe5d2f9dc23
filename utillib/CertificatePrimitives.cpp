/*
 * Turns certificate bytes into OpenSSL objects, reads their issuer and subject names as DER, and
 * compares those names. NameDer yields a view into the object without copying, and NamesEqual
 * works on such views, so the object must stay alive until the comparison is done. Parsed
 * certificates and encoded buffers belong to the caller.
 */
#include "CertificatePrimitives.h"

#include "CertStoreFolders.h"
#include "LVCertificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>

namespace certprim {

namespace {
// Without a callback OpenSSL would ask for a pass phrase on the terminal; answering with length 0
// keeps parsing from waiting on a user.
int NoPassphrase(char*, int, int, void*) { return 0; }

bool NameDer(const X509_NAME* name, DerName* out) {
    const unsigned char* der = nullptr;
    size_t length = 0;
    if (name == nullptr || X509_NAME_get0_der(const_cast<X509_NAME*>(name), &der, &length) != 1 || length == 0)
        return false;
    out->data = der;
    out->length = length;
    return true;
}
} // namespace

X509* ParseCertificate(const std::uint8_t* data, std::size_t length, std::uint32_t format) {
    if (data == nullptr || length == 0 || length > INT_MAX) return nullptr;
    int encoding = static_cast<int>(format);
    if (format == kCertEncodingDetect) encoding = DetectCertificateEncoding(data, length);
    X509* cert = nullptr;
    // Errors queued by a failed parse are dropped back to this mark, so they do not surface when a
    // caller later looks at OpenSSL's error queue.
    ERR_set_mark();
    if (encoding == kCertEncodingDer) {
        cert = LoadX509FromMemory(data, length, kCertEncodingDer);
    } else if (encoding == kCertEncodingOther) {
        if (BIO* bio = BIO_new_mem_buf(data, static_cast<int>(length)); bio != nullptr) {
            cert = PEM_read_bio_X509(bio, nullptr, NoPassphrase, nullptr);
            BIO_free(bio);
        }
    }
    ERR_pop_to_mark();
    return cert;
}

bool GetNames(X509* cert, DerName* issuer, DerName* subject) {
    if (cert == nullptr || issuer == nullptr) return false;
    DerName i, s;
    if (!NameDer(X509_get_issuer_name(cert), &i)) return false;
    if (subject != nullptr && !NameDer(X509_get_subject_name(cert), &s)) return false;
    *issuer = i;
    if (subject != nullptr) *subject = s;
    return true;
}

bool GetCrlIssuerName(X509_CRL* crl, DerName* issuer) {
    return crl != nullptr && issuer != nullptr && NameDer(X509_CRL_get_issuer(crl), issuer);
}

bool NamesEqual(const DerName& a, const DerName& b) {
    return lvwin32::CertNamesEqual(a.data, a.length, b.data, b.length);
}

bool IsSelfIssued(X509* cert) {
    DerName issuer, subject;
    return GetNames(cert, &issuer, &subject) && NamesEqual(issuer, subject);
}

bool EncodeDer(X509* cert, std::uint8_t** der, int* length) {
    if (cert == nullptr || der == nullptr || length == nullptr) return false;
    *der = nullptr;
    // With *der null, i2d_X509 allocates the buffer itself; a leftover pointer would be taken as a
    // buffer to write into. The caller releases the result with OPENSSL_free.
    const int n = i2d_X509(cert, der);
    if (n <= 0) return false;
    *length = n;
    return true;
}

} // namespace certprim
