// Shared pieces of the core library: OpenSSL ownership, token parsing, blob parsing, digest table.
#ifndef PLATFORM_KELDOR_KELDORINTERNAL_H
#define PLATFORM_KELDOR_KELDORINTERNAL_H

#include "OsslHandles.h"
#include "keldor.h"

#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace keldor {

using ossl::Pkcs7Ptr;
using ossl::TstInfoPtr;
using ossl::X509CrlPtr;
using ossl::X509Ptr;
using ossl::X509StackPtr;
using StoreCtxPtr = ossl::X509StoreCtxPtr;
using StorePtr = ossl::X509StorePtr;

// A digest algorithm the library knows: its id, OpenSSL method, dotted OID and digest length.
struct DigestAlgorithm {
    int id;
    const EVP_MD* (*md)();
    const char* oid;
    unsigned length;
};
const DigestAlgorithm* AlgorithmById(int id);
const DigestAlgorithm* AlgorithmByOid(const char* oid);

// Dotted text of an OID ("" when absent).
std::string OidText(const ASN1_OBJECT* obj);

// Clears OpenSSL's error queue when a call ends, so that no failure of ours leaks into the caller's.
struct ErrorQueueGuard {
    ~ErrorQueueGuard();
};

// The text of a fixed field, cut at the field's end when it is not terminated.
std::string FieldText(const char* field, std::size_t fieldSize);

// Copies text into a fixed field, cut to fit, always terminated.
void CopyText(char* field, std::size_t fieldSize, const std::string& text);

bool TokenPresent(const TimeStampToken* token);

// A parsed token: the signed data and its TSTInfo, shared with the parse cache (read only).
struct ParsedToken {
    std::shared_ptr<PKCS7> p7;
    std::shared_ptr<TS_TST_INFO> tst;
};
// 1 or KELDOR_VERIFY_UNREADABLE [2001] (not a signed TSTInfo with one signer, or trailing bytes).
// The same bytes parsed again on this thread share the earlier parse.
int ParseToken(const std::uint8_t* data, std::size_t length, ParsedToken& out);

// The certificate the token's one signer names (issuer and serial), looked up in the token's own
// certificates and then in `extra`; an owned reference, or null.
X509Ptr FindSignerCertificate(PKCS7* p7, STACK_OF(X509) * extra);

// Resolves format 1 by the detection rule (DER when one of the first three bytes has its high bit
// set). Returns 2, 3, or 0 for a format code outside 1..3.
int ResolveFormat(const std::uint8_t* data, std::size_t length, std::uint32_t format);

// Parse a certificate / CRL of format 2 or 3; null when it does not parse or has trailing bytes.
X509Ptr ParseCertificate(const std::uint8_t* data, std::size_t length, int resolvedFormat);
X509CrlPtr ParseCrl(const std::uint8_t* data, std::size_t length, int resolvedFormat);

// DER encoding of a certificate ("" when it cannot be encoded).
std::string CertificateDer(X509* cert);

} // namespace keldor

#endif
