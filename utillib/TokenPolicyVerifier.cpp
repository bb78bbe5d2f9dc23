/*
 * Verifies a time stamp token under a chosen policy and answers with a status or an error code.
 * Verify checks the arguments, sets the proxy if CRLs are to be downloaded, fetches and parses the
 * TSA certificate, and for the chain policies fills a certificate store with issuers and, under
 * the full policy, CRLs. The store then goes to the core library, whose answer MapCoreResult
 * translates. A failed step ends the call, so the core verification runs only after the
 * preparation succeeded.
 */
#include "TokenPolicyVerifier.h"

#include "CRLCacheStore.h"
#include "CTovrinutilApp.h"
#include "CertInfoList.h"
#include "CertificatePrimitives.h"
#include "IssuerChainBuilder.h"
#include "LVResultCodes.h"
#include "RecordChecks.h"
#include "TsaCertificateFetch.h"
#include "VerificationSteps.h"
#include "keldorcomm.h"

#include <openssl/x509.h>

#include "Win32Api.h"

#include <cstring>
#include <memory>

namespace keldorutil {

namespace {

int CheckArguments(const PolicyVerification& r) {
    if (!IsTokenPresent(r.token)) return lv::kErrBadArgument;
    if (r.digest == nullptr) return lv::kErrBadArgument;
    return CheckDigestPair(*r.digest, r.documentDigest);
}

// A self-signed TSA certificate is its own root: it must be in "ROOT" as it is.
int SelfSignedTrust(const CertificateBlob& tsa) {
    return IsInRootStore(tsa.data, tsa.length) ? lv::kOk : lv::kStatusNotTrusted;
}

// The chain's CRLs into the store; a temporary cache that cannot be made or freed leaves the
// revocation unconfirmed.
int FetchCrlsForPolicy(KELDORCertStore* store, CertInfoList& chain, CRLCacheStore* cache, int timeoutMs, void* owner) {
    int rc = crlcache::AssignUrls(chain);
    if (rc != lv::kOk) return rc;
    const CrlFetch fetched = FetchChainCrls(store, chain, cache, timeoutMs, owner);
    // cacheError is looked at first: if the temporary cache could not be created, no download ran
    // and fetch says nothing.
    if (fetched.cacheError != lv::kOk) return lv::kStatusRevocationUnknown;
    return fetched.fetch;
}

} // namespace

int TokenPolicyVerifier::MapCoreResult(int core, const DigestRecord& digest, const DigestRecord* documentDigest) {
    switch (core) {
    case KELDOR_OK:
        // Compared only after the core library accepted the token, so a token it rejects is not
        // reported as an edited document. The same record passed twice is compared with itself and
        // gives kStatusValid.
        if (documentDigest != nullptr &&
            std::memcmp(digest.digest, documentDigest->digest, documentDigest->length) != 0)
            return lv::kStatusDocumentEdited;
        return lv::kStatusValid;
    case KELDOR_VERIFY_UNREADABLE:
    case KELDOR_VERIFY_IMPRINT_ALGORITHM:
    case KELDOR_VERIFY_IMPRINT:
    case KELDOR_VERIFY_SIGNATURE:
    case KELDOR_VERIFY_SIGNER_BINDING:
        return lv::kStatusTokenAltered;
    case KELDOR_VERIFY_CERT_INVALID:
        return lv::kStatusCertInvalid;
    case KELDOR_VERIFY_CERT_EXPIRED:
        return lv::kStatusCertExpired;
    case KELDOR_VERIFY_CERT_REVOKED:
        return lv::kStatusRevoked;
    case KELDOR_VERIFY_NO_ANCHOR:
    case KELDOR_VERIFY_UNTRUSTED_ROOT:
        return lv::kStatusNotTrusted;
    case KELDOR_VERIFY_CRL_EXPIRED:
        return lv::kStatusCrlExpired;
    default:
        return core;
    }
}

int TokenPolicyVerifier::Verify(const PolicyVerification& r) {
    if (r.policy == VerifyPolicyNone) return lv::kStatusValid;
    if (r.policy < VerifyPolicyFull || r.policy > VerifyPolicySignatureOnly) return lv::kErrBadArgument;
    const int timeoutMs = r.timeoutMs == 0 ? kDefaultTimeoutMs : r.timeoutMs;
    int rc = CheckArguments(r);
    if (rc != lv::kOk) return rc;
    void* owner = nullptr;
    if (r.policy == VerifyPolicyFull &&
        (rc = HandOverProxySettings(r.proxy, DefaultOwner::ActiveWindow, &owner)) != lv::kOk)
        return rc;

    CertificateBlob blob{};
    rc = FetchTsaCertificate(TheApp(), r.token, blob);
    // These three codes go out as they are; any other failure to get the certificate counts as an
    // altered token.
    if (rc == lv::kErrBufferTooSmall || rc == lv::kErrNoMemory || rc == lv::kErrNoTsaCert) return rc;
    if (rc != lv::kOk) return lv::kStatusTokenAltered;

    X509* tsa = certprim::ParseCertificate(blob.data, blob.length, CertificateFormatDetect);
    if (tsa == nullptr) return lv::kStatusCertInvalid;
    CertInfoList chain;
    // The list takes over the parsed certificate, so nothing below frees tsa, and it stays usable
    // while chain lives.
    chain.Append(tsa);
    certprim::DerName issuer, subject;
    if (!certprim::GetNames(tsa, &issuer, &subject)) return lv::kStatusCertInvalid;
    const bool selfSigned = certprim::NamesEqual(issuer, subject);
    const bool needsChain = r.policy == VerifyPolicyFull || r.policy == VerifyPolicyChain;

    CoreStorePtr store;
    // A self-signed certificate has no issuer to look up, so the root store alone settles its
    // trust and no CRL is fetched, even under the full policy. The store then stays null, as it
    // does under the signature-only policy.
    if (needsChain && selfSigned && (rc = SelfSignedTrust(blob)) != lv::kOk) return rc;
    if (needsChain && !selfSigned) {
        store.reset(KELDORCreateCertStore());
        if (!store) return lv::kErrNoMemory;
        if ((rc = BuildIssuerChain(store.get(), chain, tsa)) != lv::kOk) return rc;
        if (r.policy == VerifyPolicyFull &&
            (rc = FetchCrlsForPolicy(store.get(), chain, r.cache, timeoutMs, owner)) != lv::kOk)
            return rc;
    }

    const int core = KELDORVerifyTimeStampTokenEx(r.token, r.digest, nullptr, store.get());
    return MapCoreResult(core, *r.digest, r.documentDigest);
}

} // namespace keldorutil
