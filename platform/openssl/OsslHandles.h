// OpenSSL handles of the platform stand-ins: one owning pointer type per OpenSSL object, each freed
// with its own free function. The product side has its own set (common/foundation/OpensslHandles.h):
// product code never depends on how the stand-ins hold their objects.
#ifndef PLATFORM_OPENSSL_OSSLHANDLES_H
#define PLATFORM_OPENSSL_OSSLHANDLES_H

#include <openssl/bn.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>

namespace ossl {

// Frees with F; unique_ptr never calls it on null.
template <auto F>
struct Free {
    template <typename T>
    void operator()(T* p) const {
        F(p);
    }
};
template <typename T, auto F>
using Ptr = std::unique_ptr<T, Free<F>>;

using X509Ptr = Ptr<X509, X509_free>;
using X509CrlPtr = Ptr<X509_CRL, X509_CRL_free>;
using X509StorePtr = Ptr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = Ptr<X509_STORE_CTX, X509_STORE_CTX_free>;
using Pkcs7Ptr = Ptr<PKCS7, PKCS7_free>;
using TstInfoPtr = Ptr<TS_TST_INFO, TS_TST_INFO_free>;
using TsReqPtr = Ptr<TS_REQ, TS_REQ_free>;
using TsRespPtr = Ptr<TS_RESP, TS_RESP_free>;
using TsImprintPtr = Ptr<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using AlgorPtr = Ptr<X509_ALGOR, X509_ALGOR_free>;
using Asn1IntegerPtr = Ptr<ASN1_INTEGER, ASN1_INTEGER_free>;
using Asn1ObjectPtr = Ptr<ASN1_OBJECT, ASN1_OBJECT_free>;
using BignumPtr = Ptr<BIGNUM, BN_free>;

// A stack that owns its certificates, and one that only borrows them.
struct X509StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct X509StackViewFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;
using X509StackViewPtr = std::unique_ptr<STACK_OF(X509), X509StackViewFree>;

} // namespace ossl

#endif
