// Certificate and token utility library: exported functions (KELDORU...).
//
// Every export switches to the library's module state, checks its arguments in a fixed order (the
// first failing check answers at once and nothing has changed), does its work behind an exception
// barrier and answers an int result code (1 success; 1001 bad argument; 1004 an unexpected
// exception; the shared result space otherwise). Lists and buffers it hands out are released only
// through its matching Free export. Calls come from one thread at a time.
#ifndef UTILLIB_KELDORUTIL_H
#define UTILLIB_KELDORUTIL_H

#include "KeldorUtilRecords.h"

#if defined(KELDORU_BUILDING)
#define KELDORU_API __attribute__((visibility("default")))
#else
#define KELDORU_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Writes the library version 5, 21, 105 into whichever pointers are not null; answers 1.
KELDORU_API int KELDORUGetLibVer(int* major, int* minor, int* build);

// ---- Token verification by policy -------------------------------------------------------------
//
// Verifies `token` against `digest` after building the TSA certificate's issuer chain from the
// user's "ROOT" and "CA" certificate stores (policies 1 and 2) and fetching the chain's CRLs through
// `cache` (policy 1; a cache for the one call when null). Policy 3 checks the token's own signature
// and certificate only; policy 4 (private export only) checks nothing and answers 2501. timeoutMs
// bounds each CRL download (0: 15000). `proxy` (may be null) is read under policy 1 only.
// Answers a verification status: 2501 valid, 2502 TSA certificate expired, 2503 certificate invalid,
// 2504 revoked, 2505 CRL expired, 2506 revocation unknown, 2507 not trusted, 2508 token altered,
// 2509 document digest differs (private export); or an error: 1001 bad argument or policy, 1401
// digest record refused, 1002/1005/1700 TSA certificate, 1003/1006 proxy settings, 1202 to 1205
// CRL download. Note the argument orders: the public exports take the cache last.
KELDORU_API int KELDORUVerifyTimeStampTokenByPolicy(const TimeStampToken* token, const DigestRecord* digest,
                                                    int timeoutMs, const ProxySettings* proxy,
                                                    CRLCacheStore* cache, int policy);
// Policy 1.
KELDORU_API int KELDORUVerifyTimeStampTokenEx3(const TimeStampToken* token, const DigestRecord* digest,
                                               int timeoutMs, const ProxySettings* proxy, CRLCacheStore* cache);
// Also compares `documentDigest` (may be null; same algorithm as `digest`): 2509 when its bytes
// differ from those of a token that verifies.
KELDORU_API int KELDORUPRVVerifyTimeStampTokenByPolicy(const TimeStampToken* token, const DigestRecord* digest,
                                                       const DigestRecord* documentDigest, CRLCacheStore* cache,
                                                       int timeoutMs, const ProxySettings* proxy, int policy);

// ---- CRL cache store ------------------------------------------------------------------------------
//
// A cache of downloaded CRLs keyed by URL, for any number of verifications; a cached CRL is used
// until its nextUpdate passes. One caller at a time. Create: 1, or 1005 (null `out`, no memory).
// Free: 1; 1001 null; 2600 not a cache store (nothing freed).
KELDORU_API int KELDORUCreateCRLCacheStore(CRLCacheStore** out);
KELDORU_API int KELDORUFreeCRLCacheStore(CRLCacheStore* store);

// The first "http://" or "https://" URL among the certificate's CRL distribution points, copied to
// `url` without a terminating zero; *capacity holds the buffer's size on entry and the URL's length
// on success. 1001 bad arguments; 1500 bad format; 1002 capacity not above 0 or too small; 2503
// certificate does not parse; 2701 no such URL.
KELDORU_API int KELDORUGetCDP(const CertificateBlob* certificate, char* url, int* capacity);

#ifdef __cplusplus
}
#endif

#endif
