#include "KeldorInternal.h"

#include "OsslDerCache.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace keldor {

namespace {

const DigestAlgorithm kAlgorithms[] = {
    {KELDOR_HASH_SHA1, EVP_sha1, "1.3.14.3.2.26", 20},
    {KELDOR_HASH_MD5, EVP_md5, "1.2.840.113549.2.5", 16},
    {KELDOR_HASH_SHA256, EVP_sha256, "2.16.840.1.101.3.4.2.1", 32},
    {KELDOR_HASH_SHA384, EVP_sha384, "2.16.840.1.101.3.4.2.2", 48},
    {KELDOR_HASH_SHA512, EVP_sha512, "2.16.840.1.101.3.4.2.3", 64},
};

using BioPtr = ossl::Ptr<BIO, BIO_free_all>;

BioPtr MemoryBio(const std::uint8_t* data, std::size_t length) {
    if (length > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    return BioPtr(BIO_new_mem_buf(data, static_cast<int>(length)));
}

// One DER element: where it starts, where its contents start and where it ends.
struct Element {
    const std::uint8_t* start = nullptr;
    const std::uint8_t* contents = nullptr;
    const std::uint8_t* end = nullptr;
    int tag = 0;
    int xclass = 0;
    bool constructed = false;
};

// The element at p, which must end by `end`, in definite length; false for anything else.
bool ReadElement(const std::uint8_t* p, const std::uint8_t* end, Element& out) {
    if (p >= end || end - p > INT32_MAX) return false;
    const unsigned char* q = p;
    long length = 0;
    const int ret = ASN1_get_object(&q, &length, &out.tag, &out.xclass, static_cast<long>(end - p));
    if ((ret & 0x80) != 0 || (ret & 0x01) != 0 || length < 0 || length > end - q) return false;
    out.start = p;
    out.contents = q;
    out.end = q + length;
    out.constructed = (ret & V_ASN1_CONSTRUCTED) != 0;
    return true;
}

// A DER header for a constructed element of `length` content bytes, appended to out.
void AppendHeader(std::vector<std::uint8_t>& out, int tag, int xclass, std::size_t length) {
    const int size = ASN1_object_size(1, static_cast<int>(length), tag) - static_cast<int>(length);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(size));
    unsigned char* p = out.data() + at;
    ASN1_put_object(&p, 1, static_cast<int>(length), tag, xclass);
}

// The token decoded with its certificates taken from the decoding cache: a token's own decoding
// would decode its certificates' keys again for every stamp, although the stamps of one TSA carry
// the same certificate. The token is decoded without its certificates field (its DER rewritten
// without that element) and the same certificates, decoded from their exact bytes, are put back in
// their order. Null whenever the token is not plain DER of that shape or a certificate does not
// decode on its own; the caller then decodes the token as it stands.
Pkcs7Ptr DecodeWithKeptCertificates(const std::uint8_t* data, std::size_t length) {
    if (length > static_cast<std::size_t>(INT32_MAX) / 2) return nullptr;
    const std::uint8_t* const end = data + length;
    Element info, type, explicitContent, signedData;
    if (!ReadElement(data, end, info) || info.end != end || info.tag != V_ASN1_SEQUENCE || !info.constructed)
        return nullptr;
    if (!ReadElement(info.contents, info.end, type) || type.tag != V_ASN1_OBJECT) return nullptr;
    if (!ReadElement(type.end, info.end, explicitContent) || explicitContent.end != info.end ||
        explicitContent.xclass != V_ASN1_CONTEXT_SPECIFIC || explicitContent.tag != 0)
        return nullptr;
    if (!ReadElement(explicitContent.contents, explicitContent.end, signedData) ||
        signedData.end != explicitContent.end || signedData.tag != V_ASN1_SEQUENCE || !signedData.constructed)
        return nullptr;
    // version, digestAlgorithms, contentInfo, then [0] certificates.
    const std::uint8_t* at = signedData.contents;
    for (int i = 0; i < 3; ++i) {
        Element skipped;
        if (!ReadElement(at, signedData.end, skipped)) return nullptr;
        at = skipped.end;
    }
    Element certificates;
    if (!ReadElement(at, signedData.end, certificates) || certificates.xclass != V_ASN1_CONTEXT_SPECIFIC ||
        certificates.tag != 0 || !certificates.constructed || certificates.contents == certificates.end)
        return nullptr;

    std::vector<X509Ptr> certs;
    for (const std::uint8_t* c = certificates.contents; c < certificates.end;) {
        Element cert;
        if (!ReadElement(c, certificates.end, cert)) return nullptr;
        X509Ptr decoded =
            ParseCertificate(cert.start, static_cast<std::size_t>(cert.end - cert.start), KELDOR_FORMAT_DER);
        if (!decoded) return nullptr;
        certs.push_back(std::move(decoded));
        c = cert.end;
    }

    const std::size_t dropped = static_cast<std::size_t>(certificates.end - certificates.start);
    const std::size_t signedLength = static_cast<std::size_t>(signedData.end - signedData.contents) - dropped;
    std::vector<std::uint8_t> inner;
    AppendHeader(inner, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, signedLength);
    inner.insert(inner.end(), signedData.contents, certificates.start);
    inner.insert(inner.end(), certificates.end, signedData.end);
    std::vector<std::uint8_t> stripped;
    const std::size_t typeLength = static_cast<std::size_t>(type.end - type.start);
    const int explicitSize = ASN1_object_size(1, static_cast<int>(inner.size()), 0);
    AppendHeader(stripped, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, typeLength + static_cast<std::size_t>(explicitSize));
    stripped.insert(stripped.end(), type.start, type.end);
    AppendHeader(stripped, 0, V_ASN1_CONTEXT_SPECIFIC, inner.size());
    stripped.insert(stripped.end(), inner.begin(), inner.end());

    const unsigned char* p = stripped.data();
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(stripped.size())));
    if (!p7 || p != stripped.data() + stripped.size() || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
        p7->d.sign->cert != nullptr)
        return nullptr;
    for (const X509Ptr& cert : certs)
        if (PKCS7_add_certificate(p7.get(), cert.get()) != 1) return nullptr;
    return p7;
}

} // namespace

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
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

ErrorQueueGuard::~ErrorQueueGuard() { ERR_clear_error(); }

std::string FieldText(const char* field, std::size_t fieldSize) {
    return std::string(field, strnlen(field, fieldSize));
}

void CopyText(char* field, std::size_t fieldSize, const std::string& text) {
    if (fieldSize == 0) return;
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
    if (ParsedToken kept = cache.Find(data, length); kept.p7 && kept.tst) {
        out = std::move(kept);
        return KELDOR_OK;
    }
    // What the first way leaves in the error queue is not the token's fault.
    ERR_set_mark();
    Pkcs7Ptr p7 = DecodeWithKeptCertificates(data, length);
    ERR_pop_to_mark();
    if (!p7) {
        const unsigned char* p = data;
        p7.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(length)));
        if (!p7 || p != data + length) return KELDOR_VERIFY_UNREADABLE;
    }
    if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) return KELDOR_VERIFY_UNREADABLE;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) return KELDOR_VERIFY_UNREADABLE;
    TstInfoPtr tst(PKCS7_to_TS_TST_INFO(p7.get()));
    if (!tst) return KELDOR_VERIFY_UNREADABLE;
    out.p7 = std::shared_ptr<PKCS7>(p7.release(), PKCS7_free);
    out.tst = std::shared_ptr<TS_TST_INFO>(tst.release(), TS_TST_INFO_free);
    cache.Keep(data, length, out);
    return KELDOR_OK;
}

X509Ptr FindSignerCertificate(PKCS7* p7, STACK_OF(X509) * extra) {
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) < 1) return nullptr;
    PKCS7_ISSUER_AND_SERIAL* ias = sk_PKCS7_SIGNER_INFO_value(signers, 0)->issuer_and_serial;
    if (ias == nullptr) return nullptr;
    STACK_OF(X509) * lists[] = {p7->d.sign != nullptr ? p7->d.sign->cert : nullptr, extra};
    for (STACK_OF(X509) * list : lists) {
        if (list == nullptr) continue;
        X509* found = X509_find_by_issuer_and_serial(list, ias->issuer, ias->serial);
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
        for (std::size_t i = 0; i < 3 && i < length; ++i)
            if (data[i] & 0x80) return KELDOR_FORMAT_DER;
        return KELDOR_FORMAT_PEM;
    default:
        return 0;
    }
}

X509Ptr ParseCertificate(const std::uint8_t* data, std::size_t length, int resolvedFormat) {
    if (data == nullptr || length == 0) return nullptr;
    if (resolvedFormat == KELDOR_FORMAT_DER) {
        static thread_local ossl::CertificateCache cache;
        if (X509* kept = cache.Find(data, length).Release()) return X509Ptr(kept);
        const unsigned char* p = data;
        X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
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

X509CrlPtr ParseCrl(const std::uint8_t* data, std::size_t length, int resolvedFormat) {
    if (data == nullptr || length == 0) return nullptr;
    if (resolvedFormat == KELDOR_FORMAT_DER) {
        const unsigned char* p = data;
        X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(length)));
        if (!crl || p != data + length) return nullptr;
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
    const int n = i2d_X509(cert, &der);
    if (n <= 0) return {};
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

} // namespace keldor
