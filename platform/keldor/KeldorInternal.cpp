/*
 * Turns raw token, certificate and CRL bytes into OpenSSL objects and holds the digest table and
 * text helpers the other sources share. ParseToken first looks in a cache of its thread, then
 * tries to decode the token with its certificates taken out and put back from the certificate
 * cache, and falls back to decoding it whole. FindSignerCertificate then works on the parsed
 * result. The caches are thread_local, so they need no lock, but a parsed token is shared with its
 * cache and must not be changed by whoever receives it.
 */
#include "KeldorInternal.h"

#include "OsslDerCache.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace keldor {

namespace {

// The md column holds functions, not their results, so OpenSSL is first called when an algorithm
// is used. The last column is the digest length in bytes, which token requests are checked
// against.
const DigestAlgorithm kAlgorithms[] = {
    {KELDOR_HASH_SHA1, EVP_sha1, "1.3.14.3.2.26", 20},
    {KELDOR_HASH_MD5, EVP_md5, "1.2.840.113549.2.5", 16},
    {KELDOR_HASH_SHA256, EVP_sha256, "2.16.840.1.101.3.4.2.1", 32},
    {KELDOR_HASH_SHA384, EVP_sha384, "2.16.840.1.101.3.4.2.2", 48},
    {KELDOR_HASH_SHA512, EVP_sha512, "2.16.840.1.101.3.4.2.3", 64},
};

using BioPtr = ossl::Ptr<BIO, BIO_free_all>;

// The BIO reads the caller's memory without copying it, so data must outlive the BIO. The length
// check comes before the cast because a negative int would make OpenSSL treat data as a terminated
// string.
BioPtr MemoryBio(const std::uint8_t* data, std::size_t length) {
    if (length > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    return BioPtr(BIO_new_mem_buf(data, static_cast<int>(length)));
}

// One DER element read with OpenSSL's header reader: where it starts, its content and its end.
struct Element {
    const unsigned char* start = nullptr;
    const unsigned char* content = nullptr;
    const unsigned char* end = nullptr;
    int tag = 0;
    int xclass = 0;
    bool constructed = false;
};

// Reads the element at p (which must end by `limit`); false for a malformed header or an
// indefinite length.
bool ReadElement(const unsigned char* p, const unsigned char* limit, Element& out) {
    const unsigned char* q = p;
    long length = 0;
    int tag = 0;
    int xclass = 0;
    const int kind = ASN1_get_object(&q, &length, &tag, &xclass, limit - p);
    // Bit 0x80 marks a bad header or content running past limit, and bit 0x01 an indefinite
    // length. Both must go before q + length is formed, since length would not give the element's
    // end.
    if ((kind & 0x80) != 0 || (kind & 0x01) != 0) return false;
    out = Element{p, q, q + length, tag, xclass, (kind & V_ASN1_CONSTRUCTED) != 0};
    return true;
}

bool Is(const Element& e, int xclass, int tag) { return e.constructed && e.xclass == xclass && e.tag == tag; }

// A token's signed data without its certificates, and where each certificate's encoding lies:
// every stamp of a document carries the same TSA certificates, whose decoding (their keys above
// all) is kept by its bytes (ParseCertificate) instead of being redone inside every token.
// False when the token is not laid out so (no certificates, other kinds of them, indefinite
// lengths, anything after an element): it is then read whole as before.
bool SplitCertificates(const std::uint8_t* data, std::size_t length, std::vector<unsigned char>& rest,
                       std::vector<Element>& certificates) {
    const unsigned char* begin = data;
    const unsigned char* end = data + length;
    Element info, type, explicitContent, signedData;
    // Requiring info.end to equal end rejects trailing bytes here, as the whole-token path in
    // ParseToken does.
    if (!ReadElement(begin, end, info) || info.end != end || !Is(info, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE)) return false;
    if (!ReadElement(info.content, info.end, type) || type.constructed || type.xclass != V_ASN1_UNIVERSAL ||
        type.tag != V_ASN1_OBJECT)
        return false;
    if (!ReadElement(type.end, info.end, explicitContent) || explicitContent.end != info.end ||
        !Is(explicitContent, V_ASN1_CONTEXT_SPECIFIC, 0))
        return false;
    if (!ReadElement(explicitContent.content, explicitContent.end, signedData) ||
        signedData.end != explicitContent.end || !Is(signedData, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE))
        return false;
    // version, digestAlgorithms, encapContentInfo, then the certificates [0]
    const unsigned char* at = signedData.content;
    Element field;
    // The three fields are stepped over without checking their types; d2i_PKCS7 does that later on
    // the rebuilt bytes.
    for (int i = 0; i < 3; ++i) {
        if (!ReadElement(at, signedData.end, field)) return false;
        at = field.end;
    }
    Element set;
    if (!ReadElement(at, signedData.end, set) || !Is(set, V_ASN1_CONTEXT_SPECIFIC, 0)) return false;
    for (const unsigned char* c = set.content; c < set.end;) {
        Element certificate;
        if (!ReadElement(c, set.end, certificate) || !Is(certificate, V_ASN1_UNIVERSAL, V_ASN1_SEQUENCE)) return false;
        certificates.push_back(certificate);
        c = certificate.end;
    }
    if (certificates.empty()) return false;

    // Removing the certificates shortens three nested lengths, which are worked out from the
    // inside out. If 1000 bytes remain in the signed data, its header takes 4 and signedSize is
    // 1004; the [0] wrapper makes that 1008; with an 11-byte type, infoLength is 1019 and infoSize
    // 1023.
    const long signedLength = static_cast<long>((signedData.end - signedData.content) - (set.end - set.start));
    const int signedSize = ASN1_object_size(1, signedLength, V_ASN1_SEQUENCE);
    const long explicitLength = signedSize;
    const int explicitSize = ASN1_object_size(1, explicitLength, 0);
    const long infoLength = static_cast<long>(type.end - type.start) + explicitSize;
    const int infoSize = ASN1_object_size(1, infoLength, V_ASN1_SEQUENCE);
    if (signedSize < 0 || explicitSize < 0 || infoSize < 0) return false;
    rest.resize(static_cast<std::size_t>(infoSize));
    unsigned char* out = rest.data();
    // Headers are written from the outside in, each with the length computed above.
    ASN1_put_object(&out, 1, infoLength, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    out = std::copy(type.start, type.end, out);
    ASN1_put_object(&out, 1, explicitLength, 0, V_ASN1_CONTEXT_SPECIFIC);
    ASN1_put_object(&out, 1, signedLength, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    // Everything before and after the certificate set is copied byte for byte, signer information
    // included, so what the signature covers stays as it was.
    out = std::copy(signedData.content, set.start, out);
    out = std::copy(set.end, signedData.end, out);
    // The bytes written must fill the computed size exactly, or the caller reads the token whole.
    return out == rest.data() + rest.size();
}

// The token read without decoding its certificates again (see SplitCertificates); null when
// that way does not apply or fails, and the token is then read whole.
Pkcs7Ptr ParseWithKeptCertificates(const std::uint8_t* data, std::size_t length) {
    std::vector<unsigned char> rest;
    std::vector<Element> certificates;
    if (!SplitCertificates(data, length, rest, certificates)) return nullptr;
    const unsigned char* p = rest.data();
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(rest.size())));
    // No certificates may be left after the split, because the loop below adds the full set again.
    if (!p7 || p != rest.data() + rest.size() || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
        p7->d.sign->cert != nullptr)
        return nullptr;
    for (const Element& c : certificates) {
        X509Ptr cert = ParseCertificate(c.start, static_cast<std::size_t>(c.end - c.start), KELDOR_FORMAT_DER);
        // PKCS7_add_certificate takes its own reference, so cert can be released at the end of
        // each round. Adding in list order keeps the token's order.
        if (!cert || PKCS7_add_certificate(p7.get(), cert.get()) != 1) return nullptr;
    }
    return p7;
}

} // namespace

// The result points into the static table: it stays valid for the whole run and is not freed. Null
// means an unknown id.
const DigestAlgorithm* AlgorithmById(int id) {
    for (const auto& a : kAlgorithms)
        if (a.id == id) return &a;
    return nullptr;
}

const DigestAlgorithm* AlgorithmByOid(const char* oid) {
    if (oid == nullptr) return nullptr;
    for (const auto& a : kAlgorithms)
        if (std::strcmp(a.oid, oid) == 0) return &a;
    return nullptr;
}

std::string OidText(const ASN1_OBJECT* obj) {
    if (obj == nullptr) return {};
    char buf[256];
    const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    // OBJ_obj2txt returns the full length even when it had to cut the text, so 255 characters fit
    // and 256 or more give an empty string instead of a shortened OID.
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

ErrorQueueGuard::~ErrorQueueGuard() { ERR_clear_error(); }

std::string FieldText(const char* field, std::size_t fieldSize) {
    return std::string(field, strnlen(field, fieldSize));
}

void CopyText(char* field, std::size_t fieldSize, const std::string& text) {
    if (fieldSize == 0) return;
    // One byte is kept for the terminator: ten characters into a field of 8 leave the first 7 and
    // a zero. Bytes behind the terminator are not cleared.
    const std::size_t n = text.size() < fieldSize - 1 ? text.size() : fieldSize - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

bool TokenPresent(const TimeStampToken* token) {
    return token != nullptr && token->data != nullptr && token->length != 0;
}

int ParseToken(const std::uint8_t* data, std::size_t length, ParsedToken& out) {
    // Verifying one stamp reads its token several times (information, TSA certificate, checks).
    static thread_local ossl::DerCache<ParsedToken, 4> cache;
    // Both halves must be present to count as a hit, since callers use p7 and tst without testing
    // them.
    if (ParsedToken kept = cache.Find(data, length); kept.p7 && kept.tst) {
        out = std::move(kept);
        return KELDOR_OK;
    }
    Pkcs7Ptr p7 = ParseWithKeptCertificates(data, length);
    if (!p7) {
        const unsigned char* p = data;
        p7.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(length)));
        // p has moved past what was decoded, so a difference from the end means trailing bytes.
        if (!p7 || p != data + length) return KELDOR_VERIFY_UNREADABLE;
    }
    if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) return KELDOR_VERIFY_UNREADABLE;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
    // Exactly one signer is required, which lets FindSignerCertificate take entry 0.
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) return KELDOR_VERIFY_UNREADABLE;
    TstInfoPtr tst(PKCS7_to_TS_TST_INFO(p7.get()));
    if (!tst) return KELDOR_VERIFY_UNREADABLE;
    out.p7 = std::shared_ptr<PKCS7>(p7.release(), PKCS7_free);
    out.tst = std::shared_ptr<TS_TST_INFO>(tst.release(), TS_TST_INFO_free);
    // Only tokens that passed all the checks above are kept, so a hit can skip them.
    cache.Keep(data, length, out);
    return KELDOR_OK;
}

X509Ptr FindSignerCertificate(PKCS7* p7, STACK_OF(X509) * extra) {
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) < 1) return nullptr;
    PKCS7_ISSUER_AND_SERIAL* ias = sk_PKCS7_SIGNER_INFO_value(signers, 0)->issuer_and_serial;
    if (ias == nullptr) return nullptr;
    // The token's own certificates come first, so a match there wins over one in extra.
    STACK_OF(X509) * lists[] = {p7->d.sign != nullptr ? p7->d.sign->cert : nullptr, extra};
    for (STACK_OF(X509) * list : lists) {
        if (list == nullptr) continue;
        X509* found = X509_find_by_issuer_and_serial(list, ias->issuer, ias->serial);
        // The lookup lends a pointer owned by the list; the added reference lets the result
        // outlive the token.
        if (found != nullptr && X509_up_ref(found) == 1) return X509Ptr(found);
    }
    return nullptr;
}

int ResolveFormat(const std::uint8_t* data, std::size_t length, std::uint32_t format) {
    switch (format) {
    case KELDOR_FORMAT_DER:
        return KELDOR_FORMAT_DER;
    case KELDOR_FORMAT_PEM:
        return KELDOR_FORMAT_PEM;
    case KELDOR_FORMAT_DETECT:
        // A DER certificate usually starts with bytes like 30 82 05, where 82 has the high bit
        // set. PEM text starting with dashes (2D 2D 2D) has none and is taken as PEM, as is empty
        // input.
        for (std::size_t i = 0; i < 3 && i < length; ++i)
            if (data[i] & 0x80) return KELDOR_FORMAT_DER;
        return KELDOR_FORMAT_PEM;
    default:
        return 0;
    }
}

// resolvedFormat must come from ResolveFormat: the detect code is not handled here and gives null.
// The DER path uses the cache, the PEM path decodes afresh each time.
X509Ptr ParseCertificate(const std::uint8_t* data, std::size_t length, int resolvedFormat) {
    if (data == nullptr || length == 0) return nullptr;
    if (resolvedFormat == KELDOR_FORMAT_DER) {
        static thread_local ossl::CertificateCache cache;
        if (X509* kept = cache.Find(data, length).Release()) return X509Ptr(kept);
        const unsigned char* p = data;
        X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
        // Checked before Keep, so input with trailing bytes does not enter the cache.
        if (!cert || p != data + length) return nullptr;
        cache.Keep(data, length, ossl::X509Ref(cert.get()));
        return cert;
    }
    if (resolvedFormat == KELDOR_FORMAT_PEM) {
        BioPtr bio = MemoryBio(data, length);
        if (!bio) return nullptr;
        return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    return nullptr;
}

// Follows the same steps as ParseCertificate, with a separate cache for CRLs.
X509CrlPtr ParseCrl(const std::uint8_t* data, std::size_t length, int resolvedFormat) {
    if (data == nullptr || length == 0) return nullptr;
    if (resolvedFormat == KELDOR_FORMAT_DER) {
        // Every stamp of a document hands over the same CRLs again.
        static thread_local ossl::CrlCache cache;
        if (X509_CRL* kept = cache.Find(data, length).Release()) return X509CrlPtr(kept);
        const unsigned char* p = data;
        X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(length)));
        if (!crl || p != data + length) return nullptr;
        cache.Keep(data, length, ossl::X509CrlRef(crl.get()));
        return crl;
    }
    if (resolvedFormat == KELDOR_FORMAT_PEM) {
        BioPtr bio = MemoryBio(data, length);
        if (!bio) return nullptr;
        return X509CrlPtr(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    }
    return nullptr;
}

std::string CertificateDer(X509* cert) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is freed with
    // OPENSSL_free after the copy.
    const int n = i2d_X509(cert, &der);
    if (n <= 0) return {};
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

} // namespace keldor
