/*
 * Computes a digest piece by piece behind a C handle that owns an OpenSSL digest context. Init
 * picks the algorithm by id and creates the handle, Update feeds it, Duplicate forks the running
 * state so that two continuations can share one prefix, and Final writes the record. Final is also
 * where a handle is freed, so each one, copies included, must go there exactly once.
 */
#include "KeldorInternal.h"

#include <openssl/evp.h>

#include <new>

#include <cstring>

struct KELDORHashContext {
    EVP_MD_CTX* md = nullptr;
    // Borrowed from the static algorithm table, so it is not freed here and duplicates can share
    // it.
    const char* oid = "";
};

namespace {

// Also used on half-built contexts: EVP_MD_CTX_free accepts null, but ctx itself must not be null.
void Release(KELDORHashContext* ctx) {
    EVP_MD_CTX_free(ctx->md);
    delete ctx;
}

} // namespace

extern "C" KELDOR_API int KELDORHashInitEx(KELDORHashHandle* ctx, int algorithm) {
    if (ctx == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    *ctx = nullptr;
    const keldor::DigestAlgorithm* alg = keldor::AlgorithmById(algorithm);
    if (alg == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    auto* c = new (std::nothrow) KELDORHashContext;
    if (c == nullptr) return KELDOR_ERR_NO_MEMORY;
    c->md = EVP_MD_CTX_new();
    c->oid = alg->oid;
    if (c->md == nullptr || EVP_DigestInit_ex(c->md, alg->md(), nullptr) != 1) {
        Release(c);
        return KELDOR_ERR_INTERNAL;
    }
    *ctx = c;
    return KELDOR_OK;
}

extern "C" KELDOR_API int KELDORHashUpdateEx(KELDORHashHandle ctx, const void* data, size_t length) {
    if (ctx == nullptr || (data == nullptr && length != 0)) return KELDOR_ERR_BAD_ARGUMENT;
    if (length == 0) return KELDOR_OK;
    return EVP_DigestUpdate(ctx->md, data, length) == 1 ? KELDOR_OK : KELDOR_ERR_INTERNAL;
}

extern "C" KELDOR_API int KELDORHashDuplicateEx(KELDORHashHandle ctx, KELDORHashHandle* copy) {
    if (copy == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    *copy = nullptr;
    if (ctx == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    auto* c = new (std::nothrow) KELDORHashContext;
    if (c == nullptr) return KELDOR_ERR_NO_MEMORY;
    c->md = EVP_MD_CTX_new();
    c->oid = ctx->oid;
    if (c->md == nullptr || EVP_MD_CTX_copy_ex(c->md, ctx->md) != 1) {
        Release(c);
        return KELDOR_ERR_INTERNAL;
    }
    *copy = c;
    return KELDOR_OK;
}

extern "C" KELDOR_API int KELDORHashFinalEx(KELDORHashHandle ctx, DigestRecord* out) {
    if (ctx == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    int rc = KELDOR_ERR_BAD_ARGUMENT;
    if (out != nullptr) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(ctx->md, md, &len) == 1 && len <= sizeof(out->digest)) {
            // Zeroing first leaves a terminator in the last byte of oid, which strncpy may not
            // write.
            std::memset(out, 0, sizeof(*out));
            std::memcpy(out->digest, md, len);
            out->length = len;
            std::strncpy(out->oid, ctx->oid, sizeof(out->oid) - 1);
            rc = KELDOR_OK;
        } else {
            rc = KELDOR_ERR_INTERNAL;
        }
    }
    // Reached on failure too, even for a null out, so the handle is dead after this call.
    Release(ctx);
    return rc;
}
