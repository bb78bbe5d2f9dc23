/*
 * Holds the steps that the token and the certificate checks share: setting the proxy, looking a
 * certificate up in the root store, collecting the issuers and downloading the CRLs. The proxy
 * settings must be handed over before FetchChainCrls, and the owner window they yield is passed on
 * to it. BuildIssuerChain and FetchChainCrls work on the same store and chain list.
 */
#include "VerificationSteps.h"

#include "CertStoreFolders.h"
#include "FailureDetail.h"
#include "IssuerChainBuilder.h"
#include "LVResultCodes.h"
#include "RecordChecks.h"
#include "Win32Api.h"
#include "keldorcomm.h"

namespace keldorutil {

namespace {

// Windows are the dialog layer's: a handle is a window while one of its dialogs lives.
bool IsWindowHandle(void* handle) { return IsWindow(static_cast<HWND>(handle)) != FALSE; }

} // namespace

int HandOverProxySettings(const ProxySettings* proxy, DefaultOwner defaultOwner, void** owner) {
    ProxySettings settings{};
    if (proxy == nullptr) {
        settings.mode = 0;
        settings.interactive = 1;
        settings.parent = defaultOwner == DefaultOwner::ActiveWindow ? static_cast<void*>(GetActiveWindow()) : nullptr;
    } else {
        const int rc = CheckProxySettings(*proxy, IsWindowHandle);
        if (rc != lv::kOk) return rc;
        settings = *proxy;
    }
    const ProxySettings copy = CommunicationCopy(settings);
    const int rc = KELDORPRVSetProxy(&copy);
    if (rc != lv::kOk) return rc;
    // The owner is written only on success, so the caller's preset value stands after a failure.
    if (owner != nullptr) *owner = settings.parent;
    return lv::kOk;
}

bool IsInRootStore(const std::uint8_t* der, std::size_t length) {
    auto root = lvwin32::CertStoreFolder::Open(lvwin32::kRootStoreName);
    return root && root->FindByEncoding(der, length) != nullptr;
}

int BuildIssuerChain(KELDORCertStore* store, CertInfoList& chain, X509* tsa) {
    std::string missing;
    int rc = issuerchain::WalkStores(store, chain, tsa, &missing);
    // A failed walk is repeated once, and only if the chain engine could build the chain;
    // otherwise the first walk's code stands.
    if (rc != lv::kOk && issuerchain::BuildWithChainEngine(tsa) == lv::kOk)
        rc = issuerchain::WalkStores(store, chain, tsa, &missing);
    // The code alone says "root not in ROOT" even when the link missing is an intermediate.
    if (rc == lv::kStatusNotTrusted && !missing.empty()) lv::NoteFailureDetail("issuer not in CA or ROOT: " + missing);
    return rc;
}

CrlFetch FetchChainCrls(KELDORCertStore* store, CertInfoList& chain, CRLCacheStore* cache, int timeoutMs, void* owner) {
    CrlFetch result;
    if (cache != nullptr) {
        result.fetch = crlcache::FetchCrls(store, chain, cache, timeoutMs, owner);
        return result;
    }
    CRLCacheStore* temporary = nullptr;
    // If no cache can be made, the download is not tried and fetch keeps its initial value, so
    // callers must read cacheError first.
    if ((result.cacheError = crlcache::Create(&temporary)) != lv::kOk) return result;
    result.fetch = crlcache::FetchCrls(store, chain, temporary, timeoutMs, owner);
    // A failure to free the cache is reported even when the download itself succeeded.
    result.cacheError = crlcache::Free(temporary);
    return result;
}

} // namespace keldorutil
