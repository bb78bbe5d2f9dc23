// OpenSSL handles of the product code: one owning pointer type per OpenSSL object, each freed with
// its own free function (never on null). The platform stand-ins keep their own set; the product
// never leans on it.
#ifndef COMMON_FOUNDATION_OPENSSLHANDLES_H
#define COMMON_FOUNDATION_OPENSSLHANDLES_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace lv {

template <auto F>
struct OpensslFree {
    template <typename T>
    void operator()(T* p) const {
        F(p);
    }
};
template <typename T, auto F>
using OpensslPtr = std::unique_ptr<T, OpensslFree<F>>;

using EvpPkeyPtr = OpensslPtr<EVP_PKEY, EVP_PKEY_free>;
using X509NamePtr = OpensslPtr<X509_NAME, X509_NAME_free>;
using X509CrlPtr = OpensslPtr<X509_CRL, X509_CRL_free>;
using X509StorePtr = OpensslPtr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = OpensslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;

// A certificate stack that owns its certificates.
struct X509StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

} // namespace lv

#endif
