#include "KeldorInternal.h"

#include "OsslDerCache.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <cstring>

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
    const unsigned char* p = data;
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(length)));
    if (!p7 || p != data + length) return KELDOR_VERIFY_UNREADABLE;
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
