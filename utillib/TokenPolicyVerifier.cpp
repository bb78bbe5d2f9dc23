#include "TokenPolicyVerifier.h"

#include "CRLCacheStore.h"
#include "CTovrinutilApp.h"
#include "CertInfoList.h"
#include "CertStoreFolders.h"
#include "CertificatePrimitives.h"
#include "IssuerChainBuilder.h"
#include "LVResultCodes.h"
#include "RecordChecks.h"
#include "TsaCertificateFetch.h"
#include "keldorcomm.h"

#include <openssl/x509.h>

#include "Win32Api.h"

#include <cstring>
#include <memory>

namespace keldorutil {

namespace {

// Windows are the dialog layer's: a handle is a window while one of its dialogs lives.
bool IsWindowHandle(void* handle) {
    return IsWindow(static_cast<HWND>(handle)) != FALSE;
}
void* ActiveWindow() {
    return GetActiveWindow();
}

struct CoreStoreFree {
    void operator()(KELDORCertStore* s) const { KELDORFreeCertStore(s); }
};
using CoreStorePtr = std::unique_ptr<KELDORCertStore, CoreStoreFree>;

bool SameOid(const DigestRecord& a, const DigestRecord& b) {
    return strncmp(a.oid, b.oid, sizeof a.oid) == 0;
}

int CheckArguments(const PolicyVerification& r) {
    if (!IsTokenPresent(r.token))
        return lv::kErrBadArgument;
    if (r.digest == nullptr)
        return lv::kErrBadArgument;
    int rc = CheckDigestRecord(*r.digest);
    if (rc != lv::kOk)
        return rc;
    if (r.documentDigest != nullptr) {
        if ((rc = CheckDigestRecord(*r.documentDigest)) != lv::kOk)
            return rc;
        if (r.documentDigest->length != r.digest->length)
            return lv::kErrBadArgument;
        if (!SameOid(*r.documentDigest, *r.digest))
            return lv::kErrBadArgument;
    }
    return lv::kOk;
}

// Hands the proxy settings to the communication library; *owner receives the prompts' owner.
int HandOverProxy(const ProxySettings* proxy, void** owner) {
    ProxySettings settings{};
    if (proxy == nullptr) {
        settings.mode = 0;
        settings.interactive = 1;
        settings.parent = ActiveWindow();
    } else {
        const int rc = CheckProxySettings(*proxy, IsWindowHandle);
        if (rc != lv::kOk)
            return rc;
        settings = *proxy;
    }
    const ProxySettings copy = CommunicationCopy(settings);
    const int rc = KELDORPRVSetProxy(&copy);
    if (rc != lv::kOk)
        return rc;
    *owner = settings.parent;
    return lv::kOk;
}

// A self-signed TSA certificate is its own root: it must be in "ROOT" as it is.
int SelfSignedTrust(const CertificateBlob& tsa) {
    auto root = lvwin32::CertStoreFolder::Open(lvwin32::kRootStoreName);
    if (!root || root->FindByEncoding(tsa.data, tsa.length) == nullptr)
        return lv::kStatusNotTrusted;
    return lv::kOk;
}

int BuildChain(KELDORCertStore* store, CertInfoList& chain, X509* tsa, const certprim::DerName& issuer) {
    int rc = issuerchain::WalkStores(store, chain, issuer);
    if (rc != lv::kOk && issuerchain::BuildWithChainEngine(tsa) == lv::kOk)
        rc = issuerchain::WalkStores(store, chain, issuer);
    return rc;
}

int FetchChainCrls(KELDORCertStore* store, CertInfoList& chain, CRLCacheStore* cache, int timeoutMs,
                   void* owner) {
    int rc = crlcache::AssignUrls(chain);
    if (rc != lv::kOk)
        return rc;
    if (cache != nullptr)
        return crlcache::FetchCrls(store, chain, cache, timeoutMs, owner);
    CRLCacheStore* temporary = nullptr;
    if (crlcache::Create(&temporary) != lv::kOk)
        return lv::kStatusRevocationUnknown;
    rc = crlcache::FetchCrls(store, chain, temporary, timeoutMs, owner);
    if (crlcache::Free(temporary) != lv::kOk)
        return lv::kStatusRevocationUnknown;
    return rc;
}

} // namespace

int TokenPolicyVerifier::MapCoreResult(int core, const DigestRecord& digest,
                                       const DigestRecord* documentDigest) {
    switch (core) {
    case KELDOR_OK:
        if (documentDigest != nullptr &&
            std::memcmp(digest.digest, documentDigest->digest, documentDigest->length) != 0)
            return lv::kStatusDocumentEdited;
        return lv::kStatusValid;
    case 2001:
    case 2002:
    case 2003:
    case 2004:
    case 2005:
        return lv::kStatusTokenAltered;
    case 2010:
        return lv::kStatusCertInvalid;
    case 2011:
        return lv::kStatusCertExpired;
    case 2012:
        return lv::kStatusRevoked;
    case 2013:
    case 2015:
        return lv::kStatusNotTrusted;
    case 2014:
        return lv::kStatusCrlExpired;
    default:
        return core;
    }
}

int TokenPolicyVerifier::Verify(const PolicyVerification& r) {
    if (r.policy == VerifyPolicyNone)
        return lv::kStatusValid;
    if (r.policy < VerifyPolicyFull || r.policy > VerifyPolicySignatureOnly)
        return lv::kErrBadArgument;
    const int timeoutMs = r.timeoutMs == 0 ? kDefaultDownloadTimeoutMs : r.timeoutMs;
    int rc = CheckArguments(r);
    if (rc != lv::kOk)
        return rc;
    void* owner = nullptr;
    if (r.policy == VerifyPolicyFull && (rc = HandOverProxy(r.proxy, &owner)) != lv::kOk)
        return rc;

    CertificateBlob blob{};
    rc = FetchTsaCertificate(TheApp(), r.token, blob);
    if (rc == lv::kErrBufferTooSmall || rc == lv::kErrNoMemory || rc == lv::kErrNoTsaCert)
        return rc;
    if (rc != lv::kOk)
        return lv::kStatusTokenAltered;

    X509* tsa = certprim::ParseCertificate(blob.data, blob.length, CertificateFormatDetect);
    if (tsa == nullptr)
        return lv::kStatusCertInvalid;
    CertInfoList chain;
    chain.Append(tsa);
    certprim::DerName issuer, subject;
    if (!certprim::GetNames(tsa, &issuer, &subject))
        return lv::kStatusCertInvalid;
    const bool selfSigned = certprim::NamesEqual(issuer, subject);
    const bool needsChain = r.policy == VerifyPolicyFull || r.policy == VerifyPolicyChain;

    CoreStorePtr store;
    if (needsChain && selfSigned && (rc = SelfSignedTrust(blob)) != lv::kOk)
        return rc;
    if (needsChain && !selfSigned) {
        store.reset(KELDORCreateCertStore());
        if (!store)
            return lv::kErrNoMemory;
        if ((rc = BuildChain(store.get(), chain, tsa, issuer)) != lv::kOk)
            return rc;
        if (r.policy == VerifyPolicyFull &&
            (rc = FetchChainCrls(store.get(), chain, r.cache, timeoutMs, owner)) != lv::kOk)
            return rc;
    }

    const int core = KELDORVerifyTimeStampTokenEx(r.token, r.digest, nullptr, store.get());
    return MapCoreResult(core, *r.digest, r.documentDigest);
}

} // namespace keldorutil
