// The CRL cache that callers create once and hand to every verification.
//
// A cache maps a download URL to the CRL bytes as downloaded (DER or PEM). Nodes are only ever
// added (in creation order) or refreshed in place; they are freed with the store. A cached CRL is
// used again until its nextUpdate has passed; one without nextUpdate is fetched again every time.
// A store is used by one call at a time.
#ifndef UTILLIB_CRLCACHESTORE_H
#define UTILLIB_CRLCACHESTORE_H

#include "CertInfoList.h"
#include "OpensslHandles.h"
#include "keldor.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

typedef struct X509_crl_st X509_CRL;
typedef struct x509_st X509;

struct CRLCacheNode {
    CRLCacheNode* next;
    char* url; // zero-terminated key
    std::uint32_t urlLength;
    std::uint8_t* crl; // bytes as downloaded
    std::uint32_t crlLength;
    std::int64_t fetchTime; // seconds since 1970, UTC; kept for diagnosis only
};

struct CRLCacheStore {
    std::uint32_t tag; // kCRLCacheStoreTag while valid
    CRLCacheNode* head;
};

inline constexpr std::uint32_t kCRLCacheStoreTag = 16;

namespace crlcache {

// 1, or kErrNoMemory [1005] when out is null or memory is short.
int Create(CRLCacheStore** out);
// kErrBadArgument [1001] for null, kErrNotACrlCache [2600] for a record that is not a cache store
// (left untouched), else 1.
int Free(CRLCacheStore* store);

// First node whose key equals url (same text, same length), or null.
CRLCacheNode* Find(CRLCacheStore* store, const std::string& url);
// A new node holding copies of url and the bytes, appended at the end; null when short of memory
// (nothing is linked then).
CRLCacheNode* Append(CRLCacheStore* store, const std::string& url, const std::uint8_t* crl, std::uint32_t length,
                     std::int64_t fetchTime);
// Replaces a node's bytes and fetch time; false (node unchanged) when short of memory.
bool Refresh(CRLCacheNode* node, const std::uint8_t* crl, std::uint32_t length, std::int64_t fetchTime);

// Parses CRL bytes in the given CertificateFormat (1 detect, 2 DER, 3 PEM "X509 CRL"). On success
// *resolvedFormat (when given) receives 2 or 3. The caller frees the CRL (CrlPtr does).
X509_CRL* ParseCrl(const std::uint8_t* data, std::size_t length, int format, int* resolvedFormat);

using CrlPtr = lv::X509CrlPtr;

// True when the CRL has no nextUpdate, or its nextUpdate lies strictly before `now`. UTCTime and
// GeneralizedTime are both read in full; an unreadable time counts as stale.
bool IsStale(const X509_CRL* crl, std::time_t now);

// The first URI of the certificate's CRL distribution points (full names only, in order) that
// begins with "http://" (or also "https://" when allowHttps). *pointIndex gets the 1-based
// distribution point. False when there is none.
bool FirstCrlUrl(X509* cert, bool allowHttps, std::string& url, std::uint32_t* pointIndex);

// Download attempts and buffer sizes: the buffer starts at kDownloadStep bytes and grows by as
// much after each "too small" answer, for at most kDownloadTries tries.
inline constexpr std::uint32_t kDownloadStep = 10000;
inline constexpr int kDownloadTries = 5;

// Downloads one CRL through the communication library. 1 with the bytes in `out`;
// kErrCommNoConnection [1202] or kErrCommBadReply [1203] as reported; kErrCommTransferBroken [1204]
// or kErrCommProxyCredentials [1205] as reported unless no user is set (then
// kStatusRevocationUnknown [2506]); kStatusRevocationUnknown [2506] for anything else.
int Download(const std::string& url, int timeoutMs, void* ownerWindow, std::vector<std::uint8_t>& out);

// Gives every chain element the first "http://" URL of its CRL distribution points. 1;
// kErrInternal [1000] for an empty chain; kStatusRevocationUnknown [2506] for an element without
// one.
int AssignUrls(CertInfoList& chain);

// Puts every chain element's CRL into the core store, from the cache while fresh, downloading and
// caching it otherwise. 1 when all were added, else the first failure (see Download;
// kStatusRevocationUnknown [2506] also for a CRL that does not parse or that the core store
// refuses). CRLs added and nodes created or refreshed before a failure stay where they are.
int FetchCrls(KELDORCertStore* store, CertInfoList& chain, CRLCacheStore* cache, int timeoutMs, void* ownerWindow);

} // namespace crlcache

#endif
