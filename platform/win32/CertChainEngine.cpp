/*
 * Verifies a certificate with OpenSSL against two store snapshots: one fills the trust store, the
 * other the untrusted stack. The verifier's result and the path it built are then copied into a
 * CertChain. A null certificate, an unopened store or a failed allocation returns early with
 * errorStatus still -1 and no elements.
 */
#include "CertChainEngine.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace lvwin32 {

CertChain GetCertificateChain(X509* cert) {
    CertChain chain;
    if (cert == nullptr) return chain;
    auto root = CertStoreFolder::Open(kRootStoreName);
    auto ca = CertStoreFolder::Open(kCaStoreName);
    if (!root || !ca) return chain;

    ossl::X509StorePtr trusted(X509_STORE_new());
    ossl::X509StackViewPtr untrusted(sk_X509_new_null());
    ossl::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!trusted || !untrusted || !ctx) return chain;
    ERR_set_mark();
    for (const auto& entry : root->Entries())
        X509_STORE_add_cert(trusted.get(), entry.cert.get());
    for (const auto& entry : ca->Entries())
        sk_X509_push(untrusted.get(), entry.cert.get());
    if (X509_STORE_CTX_init(ctx.get(), trusted.get(), cert, untrusted.get()) == 1) {
        const int ok = X509_verify_cert(ctx.get());
        chain.errorStatus = ok == 1 ? 0 : X509_STORE_CTX_get_error(ctx.get());
        // A failed check that left no error code would otherwise read as success.
        if (chain.errorStatus == 0 && ok != 1) chain.errorStatus = -1;
        ossl::X509StackPtr built(X509_STORE_CTX_get1_chain(ctx.get()));
        if (built) {
            for (int i = 0; i < sk_X509_num(built.get()); ++i) {
                X509* element = sk_X509_value(built.get(), i);
                // Each element takes its own reference, so it outlives the built stack.
                if (X509_up_ref(element) == 1) chain.elements.emplace_back(element);
            }
        }
    }
    ERR_pop_to_mark();
    return chain;
}

} // namespace lvwin32
