// Token verification: one function per check, each failure with its own code.
#include "KeldorInternal.h"
#include "OsslDerCache.h"

#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace keldor;

// What a verification is asked: the digest, the optional named signer certificate, the store and
// the check time (0: now).
struct Query {
    // This pointer, like those to the digest, certificate and store, is borrowed from the caller
    // and has to stay valid for the whole Verify call; oid is a copy of its own.
    const TimeStampToken* token;
    std::string oid;
    const std::uint8_t* digest;
    std::uint32_t digestLength;
    const CertificateBlob* tsaCertificate;
    const KELDORCertStore* store;
    std::int64_t time;
};

// Parsed copies of the store's CA list and the named TSA certificate.
struct Material {
    // At most one certificate; stays empty when the caller names none.
    X509StackPtr named{sk_X509_new_null()};
    // Self-signed store certificates, the ones CheckChainNow puts into the trusted X509_STORE.
    X509StackPtr anchors{sk_X509_new_null()};
    // The store's other certificates: they may link a chain together but cannot end it as trusted.
    X509StackPtr helpers{sk_X509_new_null()};
    // One entry here is enough to switch on revocation checking for the chain.
    std::vector<X509CrlPtr> crls;
};

// An answer kept for exactly the bytes of the question it answers.
struct Remembered {
    // Tells a lookup that found nothing from a kept answer whose value is 0, such as "not
    // self-signed".
    bool known = false;
    int value = 0;
};

// Whether a store certificate is self-signed, its signature checked. The answer is a function of
// the certificate's bytes alone, and every stamp of a document offers the same store again.
bool SelfSignedChecked(const KELDORCertNode& node, X509* cert) {
    // One cache per thread, so lookups need no lock.
    static thread_local ossl::DerCache<Remembered, 8> answers;
    if (const Remembered kept = answers.Find(node.data, node.length); kept.known) return kept.value == 1;
    // The 1 asks OpenSSL to verify the signature as well as compare the names. Anything but 1
    // counts as no, so a certificate that merely claims to be its own issuer becomes a helper, not
    // an anchor.
    const int selfSigned = X509_self_signed(cert, 1);
    answers.Keep(node.data, node.length, Remembered{true, selfSigned});
    return selfSigned == 1;
}

// Takes over the certificate. The pointer is released only after the push has succeeded; on
// failure cert still owns it and frees it on return.
bool Push(STACK_OF(X509) * stack, X509Ptr cert) {
    if (stack == nullptr || !cert) return false;
    if (sk_X509_push(stack, cert.get()) <= 0) return false;
    cert.release();
    return true;
}

int LoadMaterial(const Query& q, Material& m) {
    // The three stacks are allocated by the member initialisers, so a failed allocation first
    // shows here.
    if (!m.named || !m.anchors || !m.helpers) return KELDOR_ERR_NO_MEMORY;
    if (const CertificateBlob* b = q.tsaCertificate) {
        const int format = b->data != nullptr && b->length != 0 ? ResolveFormat(b->data, b->length, b->format) : 0;
        X509Ptr cert = ParseCertificate(b->data, b->length, format);
        if (!cert) return KELDOR_ERR_BAD_ARGUMENT;
        if (!Push(m.named.get(), std::move(cert))) return KELDOR_ERR_NO_MEMORY;
    }
    // Without a store the anchors, helpers and CRLs stay empty, and Verify ends with
    // CheckTsaCertificate instead of a chain check.
    if (q.store == nullptr) return KELDOR_OK;
    for (const KELDORCertNode* n = q.store->caCertificates; n != nullptr; n = n->next) {
        const int format = ResolveFormat(n->data, n->length, n->format);
        X509Ptr cert = ParseCertificate(n->data, n->length, format);
        if (!cert) continue; // the store only takes certificates that parse
        // This split decides what is trusted: an intermediate CA in the store does not become a
        // trust anchor by being there.
        STACK_OF(X509)* target = SelfSignedChecked(*n, cert.get()) ? m.anchors.get() : m.helpers.get();
        if (!Push(target, std::move(cert))) return KELDOR_ERR_NO_MEMORY;
    }
    for (const KELDORCertNode* n = q.store->crls; n != nullptr; n = n->next) {
        X509CrlPtr crl = ParseCrl(n->data, n->length, ResolveFormat(n->data, n->length, n->format));
        if (crl) m.crls.push_back(std::move(crl));
    }
    return KELDOR_OK;
}

// The signer certificate: the named one, the token's own, or one of the store.
X509Ptr FindSigner(PKCS7* p7, const Material& m) {
    // The order decides when several sources hold a match. A named certificate that is not the
    // token's signer is passed over, and the search goes on with the next source.
    if (X509Ptr named = FindSignerCertificate(p7, m.named.get())) return named;
    if (X509Ptr signer = FindSignerCertificate(p7, nullptr)) return signer;
    if (X509Ptr anchor = FindSignerCertificate(p7, m.anchors.get())) return anchor;
    return FindSignerCertificate(p7, m.helpers.get());
}

// Works on the content embedded in the token: PKCS7_dataInit sets up a BIO chain that digests
// whatever is read through it, and PKCS7_signatureVerify then compares that digest with the signed
// attributes and checks the signature over them.
int CheckSignature(PKCS7* p7, X509* signer) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    BIO* bio = PKCS7_dataInit(p7, nullptr);
    if (bio == nullptr) return KELDOR_VERIFY_SIGNATURE;
    char buf[4096];
    // The bytes themselves are not needed; reading to the end drives the whole content through the
    // digest. Without this loop the digest would cover nothing and the check would fail.
    while (BIO_read(bio, buf, sizeof buf) > 0) {
    }
    // OpenSSL answers 0 or a negative number on failure, so a plain truth test would accept
    // errors.
    const int ok = PKCS7_signatureVerify(bio, p7, si, signer);
    BIO_free_all(bio);
    return ok > 0 ? KELDOR_OK : KELDOR_VERIFY_SIGNATURE;
}

// The signed signing-certificate attribute (v1 or v2) must name the signer certificate.
int CheckSignerBinding(PKCS7* p7, X509* signer) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
    ESS_SIGNING_CERT* v1 = nullptr;
    ESS_SIGNING_CERT_V2* v2 = nullptr;
    if (ASN1_TYPE* a = PKCS7_get_signed_attribute(si, NID_id_smime_aa_signingCertificate)) {
        // The attribute value is a tagged union, and the sequence member may be read only for this
        // type. Any other type leaves v1 null, as if the attribute were missing.
        if (a->type == V_ASN1_SEQUENCE) {
            // The decoder advances the pointer it is given, so it gets a local copy and the
            // attribute's own pointer stays put.
            const unsigned char* p = a->value.sequence->data;
            v1 = d2i_ESS_SIGNING_CERT(nullptr, &p, a->value.sequence->length);
        }
    }
    if (ASN1_TYPE* a = PKCS7_get_signed_attribute(si, NID_id_smime_aa_signingCertificateV2)) {
        if (a->type == V_ASN1_SEQUENCE) {
            const unsigned char* p = a->value.sequence->data;
            v2 = d2i_ESS_SIGNING_CERT_V2(nullptr, &p, a->value.sequence->length);
        }
    }
    // Failure is the starting value: a missing attribute, one that does not decode and a failed
    // allocation all end with this code.
    int rc = KELDOR_VERIFY_SIGNER_BINDING;
    if (v1 != nullptr || v2 != nullptr) {
        STACK_OF(X509)* chain = sk_X509_new_null();
        // The list holds just the signer, so the attribute's first identifier has to match it.
        // When both versions are present, OpenSSL evaluates them independently and both must hold.
        if (chain != nullptr && sk_X509_push(chain, signer) > 0 && OSSL_ESS_check_signing_certs(v1, v2, chain, 1) > 0)
            rc = KELDOR_OK;
        // Frees the list but not the signer, which was pushed without a reference of its own and
        // still belongs to Verify.
        sk_X509_free(chain);
    }
    ESS_SIGNING_CERT_free(v1);
    ESS_SIGNING_CERT_V2_free(v2);
    return rc;
}

// The algorithm is compared before the bytes, so a digest made with another algorithm gets its own
// code instead of a plain mismatch.
int CheckImprint(TS_TST_INFO* tst, const Query& q) {
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst);
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    if (OidText(obj) != q.oid) return KELDOR_VERIFY_IMPRINT_ALGORITHM;
    const ASN1_OCTET_STRING* msg = TS_MSG_IMPRINT_get_msg(imprint);
    // The length test comes first and keeps memcmp inside both buffers: a 20-byte imprint against
    // a 32-byte digest fails here without a byte being compared.
    if (ASN1_STRING_length(msg) != static_cast<int>(q.digestLength) ||
        std::memcmp(ASN1_STRING_get0_data(msg), q.digest, q.digestLength) != 0)
        return KELDOR_VERIFY_IMPRINT;
    return KELDOR_OK;
}

std::time_t CheckTime(const Query& q) { return q.time > 0 ? static_cast<std::time_t>(q.time) : std::time(nullptr); }

// Without a store: the signer certificate alone.
int CheckTsaCertificate(X509* signer, const Query& q) {
    // The last argument 0 asks about an end certificate, not a CA. The call can also answer
    // negative on error, hence the test against exactly 1.
    if (X509_check_purpose(signer, X509_PURPOSE_TIMESTAMP_SIGN, 0) != 1) return KELDOR_VERIFY_CERT_INVALID;
    std::time_t t = CheckTime(q);
    // X509_cmp_time answers -1 when the certificate's time is before or equal to t, 1 when it is
    // later and 0 when it cannot be read. With t = 1000, a notBefore of 1000 gives -1 and passes,
    // while a notAfter of 1000 also gives -1 and counts as expired.
    const int notBefore = X509_cmp_time(X509_get0_notBefore(signer), &t);
    const int notAfter = X509_cmp_time(X509_get0_notAfter(signer), &t);
    if (notBefore == 0 || notAfter == 0) return KELDOR_VERIFY_CERT_INVALID;
    if (notBefore > 0 || notAfter < 0) return KELDOR_VERIFY_CERT_EXPIRED;
    return KELDOR_OK;
}

// Folds OpenSSL's many error numbers into the six chain codes that Worst ranks. A code added here
// needs a place in that ranking too, or Worst will not find it.
int MapChainError(int err) {
    switch (err) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return KELDOR_VERIFY_NO_ANCHOR;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return KELDOR_VERIFY_UNTRUSTED_ROOT;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return KELDOR_VERIFY_CERT_EXPIRED;
    case X509_V_ERR_CERT_REVOKED:
        return KELDOR_VERIFY_CERT_REVOKED;
    // Every kind of CRL trouble, from missing to badly signed, shares one code, because in each
    // case the revocation state stays unknown.
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
        return KELDOR_VERIFY_CRL_EXPIRED;
    // Takes in what has no case above, such as a wrong purpose or a bad certificate signature.
    default:
        return KELDOR_VERIFY_CERT_INVALID;
    }
}

// The most telling outcome first when a chain has several faults.
int Worst(const std::vector<int>& codes) {
    static const int order[] = {KELDOR_VERIFY_UNTRUSTED_ROOT, KELDOR_VERIFY_NO_ANCHOR,    KELDOR_VERIFY_CERT_INVALID,
                                KELDOR_VERIFY_CERT_REVOKED,   KELDOR_VERIFY_CERT_EXPIRED, KELDOR_VERIFY_CRL_EXPIRED};
    // Goes by rank, not by the order of discovery: for an expired signer under an unknown root the
    // codes are {2011, 2015} and the answer is 2015.
    for (int code : order)
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) return code;
    return KELDOR_VERIFY_CERT_INVALID;
}

// Collects every fault of the chain instead of stopping at the first, so that the outcome does not
// depend on the order of OpenSSL's checks.
int CollectErrors(int ok, X509_STORE_CTX* ctx) {
    // OpenSSL also calls back for certificates that pass; there is nothing to record then.
    if (ok) return 1;
    auto* codes = static_cast<std::vector<int>*>(X509_STORE_CTX_get_app_data(ctx));
    const int err = X509_STORE_CTX_get_error(ctx);
    // The anchor is trusted as it is: no CRL of its own is needed.
    if (err == X509_V_ERR_UNABLE_TO_GET_CRL) {
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
        const int depth = X509_STORE_CTX_get_error_depth(ctx);
        X509* cert = X509_STORE_CTX_get_current_cert(ctx);
        // Depth counts from the signer at 0, so in a chain of three the root has depth 2 = 3 - 1.
        // A missing CRL is waived there and recorded at depths 0 and 1. A self-signed root outside
        // the store still fails, since that is reported as an error of its own.
        if (chain != nullptr && depth == sk_X509_num(chain) - 1 && cert != nullptr && X509_self_signed(cert, 0) == 1)
            return 1;
    }
    // Returning 1 tells OpenSSL to carry on, so its final result no longer shows this fault; the
    // recorded code is what makes CheckChainNow fail.
    codes->push_back(MapChainError(err));
    return 1;
}

// The chain question as bytes: the check time, the signer, every certificate offered (by list)
// and every CRL. Two questions with the same bytes have the same answer.
void AddPart(std::string& key, const void* data, std::size_t length) {
    // The length goes in front of the bytes so that parts cannot run together: "ab" + "c" and "a"
    // + "bc" would otherwise both give "abc".
    const std::uint64_t n = length;
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(static_cast<const char*>(data), length);
}

bool AddCertificate(std::string& key, X509* cert) {
    unsigned char* der = nullptr;
    // With a null der, i2d_X509 allocates the output itself, which is why OPENSSL_free has to
    // release it.
    const int n = i2d_X509(cert, &der);
    if (n <= 0) return false;
    AddPart(key, der, static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return true;
}

bool AddList(std::string& key, STACK_OF(X509) * list) {
    // A token without certificates has a null list, which counts as 0. Writing the count also
    // fixes where the list ends within the key.
    const int count = list != nullptr ? sk_X509_num(list) : 0;
    AddPart(key, &count, sizeof count);
    for (int i = 0; i < count; ++i)
        if (!AddCertificate(key, sk_X509_value(list, i))) return false;
    return true;
}

bool ChainQuestion(X509* signer, PKCS7* p7, const Query& q, std::time_t at, std::string& key) {
    // For a check at the current time this value changes every second, so a kept answer serves
    // again only within the same second; the at-time form can reuse it for longer.
    const std::int64_t time = at;
    AddPart(key, &time, sizeof time);
    if (!AddCertificate(key, signer) || !AddList(key, p7->d.sign->cert)) return false;
    if (const CertificateBlob* b = q.tsaCertificate) AddPart(key, b->data, b->length);
    for (const KELDORCertNode* n = q.store->caCertificates; n != nullptr; n = n->next) {
        // The format chooses the parser, so it is part of the question along with the bytes.
        AddPart(key, &n->format, sizeof n->format);
        AddPart(key, n->data, n->length);
    }
    // Marks the end of the CA list, so that the same bytes give different keys as a CA certificate
    // and as a CRL.
    key.push_back('|');
    for (const KELDORCertNode* n = q.store->crls; n != nullptr; n = n->next) {
        AddPart(key, &n->format, sizeof n->format);
        AddPart(key, n->data, n->length);
    }
    return true;
}

// Trust comes from the anchors alone. Helpers, the token's own certificates and the named one are
// offered as untrusted, which lets OpenSSL build a path through them but not stop at them.
int CheckChainNow(X509* signer, PKCS7* p7, Material& m, std::time_t at) {
    // An empty store, or one without an anchor, never makes a chain trusted.
    StorePtr store(X509_STORE_new());
    X509StackPtr untrusted(sk_X509_new_null());
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!store || !untrusted || !ctx) return KELDOR_ERR_NO_MEMORY;
    for (int i = 0; i < sk_X509_num(m.anchors.get()); ++i)
        if (X509_STORE_add_cert(store.get(), sk_X509_value(m.anchors.get(), i)) != 1) return KELDOR_ERR_NO_MEMORY;
    STACK_OF(X509)* tokenCerts = p7->d.sign->cert;
    STACK_OF(X509) * sources[] = {m.helpers.get(), tokenCerts, m.named.get()};
    for (STACK_OF(X509) * source : sources) {
        for (int i = 0; source != nullptr && i < sk_X509_num(source); ++i) {
            X509* cert = sk_X509_value(source, i);
            // The untrusted stack releases its certificates when it goes, and so does the source
            // they came from; each therefore needs a reference of its own.
            if (X509_up_ref(cert) != 1 || sk_X509_push(untrusted.get(), cert) <= 0) {
                X509_free(cert);
                return KELDOR_ERR_NO_MEMORY;
            }
        }
    }
    for (const auto& crl : m.crls)
        if (X509_STORE_add_crl(store.get(), crl.get()) != 1) return KELDOR_ERR_NO_MEMORY;
    // CRL_CHECK by itself covers just the signer; CRL_CHECK_ALL extends it to the rest of the
    // chain. Set without any CRL, the flags would make every chain fail for want of one.
    if (!m.crls.empty()) X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);

    // Init has to come before the settings below, as it resets the context.
    if (X509_STORE_CTX_init(ctx.get(), store.get(), signer, untrusted.get()) != 1) return KELDOR_ERR_NO_MEMORY;
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_TIMESTAMP_SIGN);
    // Replaces the current time for the validity dates of both certificates and CRLs.
    X509_STORE_CTX_set_time(ctx.get(), 0, at);
    std::vector<int> codes;
    // The context keeps a bare pointer to codes, so the vector has to live until X509_verify_cert
    // has returned.
    X509_STORE_CTX_set_app_data(ctx.get(), &codes);
    X509_STORE_CTX_set_verify_cb(ctx.get(), CollectErrors);
    const int ok = X509_verify_cert(ctx.get());
    // The codes are looked at before ok, because CollectErrors lets OpenSSL continue past faults
    // and ok can be 1 in spite of them. A failure that never reached the callback is caught by the
    // next line.
    if (!codes.empty()) return Worst(codes);
    return ok == 1 ? KELDOR_OK : KELDOR_VERIFY_CERT_INVALID;
}

// The chain check checks every certificate's and CRL's signature on every call; the stamps of
// one document ask it the same question (one TSA, one store, one time) again and again, so an
// answer is kept for the exact bytes of its question, the check time included.
int CheckChain(X509* signer, PKCS7* p7, Material& m, const Query& q) {
    // Read once and used for both the key and the check; two readings of the clock could fall in
    // different seconds and file an answer under the wrong time.
    const std::time_t at = CheckTime(q);
    std::string key;
    // A certificate that cannot be encoded leaves no complete key, so the check runs without the
    // cache.
    if (!ChainQuestion(signer, p7, q, at, key)) return CheckChainNow(signer, p7, m, at);
    static thread_local ossl::DerCache<Remembered, 8> answers;
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    if (const Remembered kept = answers.Find(bytes, key.size()); kept.known) return kept.value;
    const int rc = CheckChainNow(signer, p7, m, at);
    // Failed verifications are kept like good ones. A memory shortage is not, because it says
    // nothing about the question and may be gone on the next call.
    if (rc != KELDOR_ERR_NO_MEMORY) answers.Keep(bytes, key.size(), Remembered{true, rc});
    return rc;
}

int Verify(const Query& q) {
    ErrorQueueGuard clearErrors;
    if (!TokenPresent(q.token)) return KELDOR_ERR_BAD_ARGUMENT;
    const DigestAlgorithm* alg = AlgorithmByOid(q.oid.c_str());
    // The length has to be exactly the algorithm's: a SHA-256 OID needs 32 bytes, and 20 are
    // refused here, before CheckImprint relies on the length.
    if (alg == nullptr || q.digestLength != alg->length) return KELDOR_ERR_BAD_ARGUMENT;
    // Checked before LoadMaterial walks the store's lists.
    if (q.store != nullptr && q.store->tag != KELDOR_CERT_STORE_TAG) return KELDOR_ERR_BAD_ARGUMENT;

    Material material;
    // Loaded before the token is parsed, so an unusable named certificate is reported as a bad
    // argument even when the token is unreadable too.
    int rc = LoadMaterial(q, material);
    if (rc != KELDOR_OK) return rc;
    ParsedToken token;
    if ((rc = ParseToken(q.token->data, q.token->length, token)) != KELDOR_OK) return rc;
    X509Ptr signer = FindSigner(token.p7.get(), material);
    if (!signer) return KELDOR_ERR_NO_TSA_CERT;
    // The signature goes first because the next two checks read data it protects: the
    // signing-certificate attribute and the imprint mean nothing until it has verified.
    if ((rc = CheckSignature(token.p7.get(), signer.get())) != KELDOR_OK) return rc;
    if ((rc = CheckSignerBinding(token.p7.get(), signer.get())) != KELDOR_OK) return rc;
    if ((rc = CheckImprint(token.tst.get(), q)) != KELDOR_OK) return rc;
    if (q.store == nullptr) return CheckTsaCertificate(signer.get(), q);
    return CheckChain(signer.get(), token.p7.get(), material, q);
}

// The query of either digest record; the OID text is cut at its field's end when not terminated.
template <typename Record>
Query MakeQuery(const TimeStampToken* token, const Record& digest, const CertificateBlob* tsaCertificate,
                const KELDORCertStore* store, std::int64_t time) {
    // The digest pointer leads into the caller's record, which outlives the query because Verify
    // runs within the same call.
    return {token, FieldText(digest.oid, sizeof digest.oid), digest.digest, digest.length, tsaCertificate, store, time};
}

} // namespace

extern "C" KELDOR_API int KELDORVerifyTimeStampTokenEx(const TimeStampToken* token, const DigestRecord* digest,
                                                       const CertificateBlob* tsaCertificate,
                                                       const KELDORCertStore* store) {
    if (digest == nullptr) return KELDOR_ERR_BAD_ARGUMENT;
    return Verify(MakeQuery(token, *digest, tsaCertificate, store, 0));
}

extern "C" KELDOR_API int KELDORVerifyTimeStampTokenExAtTime(const TimeStampToken* token, const DigestRecord* digest,
                                                             const CertificateBlob* tsaCertificate,
                                                             const KELDORCertStore* store, std::int64_t time) {
    // CheckTime takes 0 or less as "now", so such a time is refused here instead of quietly
    // checking at another moment.
    if (digest == nullptr || time <= 0) return KELDOR_ERR_BAD_ARGUMENT;
    return Verify(MakeQuery(token, *digest, tsaCertificate, store, time));
}

extern "C" KELDOR_API int KELDORVerifyTimeStampToken(const TimeStampToken* token, const DigestRecordV1* digest,
                                                     const CertificateBlob* tsaCertificate,
                                                     const KELDORCertStore* store) {
    // The older record has room for 40 bytes. A SHA-512 OID with length 64 would pass the length
    // test in Verify, and CheckImprint would then read beyond the field.
    if (digest == nullptr || digest->length > sizeof digest->digest) return KELDOR_ERR_BAD_ARGUMENT;
    return Verify(MakeQuery(token, *digest, tsaCertificate, store, 0));
}
