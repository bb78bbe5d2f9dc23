// Steps that the TSA certificate checks, the certificate getter and the older verifications share:
// handing the proxy settings to the communication library, building the issuer chain from the
// user's stores (with the chain engine as fallback) and fetching the chain's CRLs through a cache.
#ifndef UTILLIB_VERIFICATIONSTEPS_H
#define UTILLIB_VERIFICATIONSTEPS_H

#include "CRLCacheStore.h"
#include "CertInfoList.h"
#include "CertificatePrimitives.h"
#include "KeldorUtilRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace keldorutil {

inline constexpr int kDefaultTimeoutMs = 15000;

struct CoreStoreFree {
    void operator()(KELDORCertStore* store) const { KELDORFreeCertStore(store); }
};
using CoreStorePtr = std::unique_ptr<KELDORCertStore, CoreStoreFree>;

// Who owns prompts when the caller gives no proxy settings.
enum class DefaultOwner { ActiveWindow, None };

// Validates `proxy` (null: mode 0, interactive 1 and the default owner) and hands it to the
// communication library. 1 with *owner set to the owner window for downloads; else the code of the
// validation (kErrBadArgument [1001], kErrStringTooLong [1003], kErrNotAWindow [1006]) or of the
// communication library.
int HandOverProxySettings(const ProxySettings* proxy, DefaultOwner defaultOwner, void** owner);

// True when the user's "ROOT" store holds a certificate with exactly these DER bytes (the only way
// a self-signed TSA certificate is trusted).
bool IsInRootStore(const std::uint8_t* der, std::size_t length);

// Walks from the TSA certificate up through "CA" and "ROOT"; when no root is reached, asks the
// chain engine and, when it knows the chain, walks once more. 1 or kStatusNotTrusted [2507]; then
// the failure detail (FailureDetail.h) names the issuer the walk could not place.
int BuildIssuerChain(KELDORCertStore* store, CertInfoList& chain, X509* tsa);

// The CRLs of every chain element into the store, through `cache`, or through a cache made and
// freed for this call when `cache` is null. `fetch` is the fetch's result (1,
// kErrCommNoConnection [1202] to kErrCommProxyCredentials [1205], kStatusRevocationUnknown [2506]);
// `cacheError` is not 1 when the temporary cache could not be made (kErrNoMemory [1005]) or freed
// (its code).
struct CrlFetch {
    int fetch = 1;
    int cacheError = 1;
};
CrlFetch FetchChainCrls(KELDORCertStore* store, CertInfoList& chain, CRLCacheStore* cache, int timeoutMs, void* owner);

} // namespace keldorutil

#endif
