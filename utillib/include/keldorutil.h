// Certificate and token utility library: exported functions (KELDORU...).
//
// Every export switches to the library's module state, checks its arguments in a fixed order (the
// first failing check answers at once and nothing has changed), does its work behind an exception
// barrier and answers an int result code (1 success; 1001 bad argument; 1004 an unexpected
// exception; the shared result space otherwise). Lists and buffers it hands out are released only
// through its matching Free export. Calls come from one thread at a time.
// The library creates no threads and takes no locks; every export runs on the caller's thread.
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

// What the last failing export of this thread found, in words (the issuer a chain walk could not
// place, for one), for a caller that prints more than the code's meaning; "" when it noted nothing.
// An export that answers 1 keeps the detail of the failure before it. Copies the text with its
// terminating zero into text (capacity *length bytes) and sets *length to its length without the
// zero: 1; 1002 when it does not fit (*length then tells what it needs); 1006 for a null pointer.
KELDORU_API int KELDORUPRVGetFailureDetail(char* text, uint32_t* length);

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
                                                    int timeoutMs, const ProxySettings* proxy, CRLCacheStore* cache,
                                                    int policy);
// Policy 1.
KELDORU_API int KELDORUVerifyTimeStampTokenEx3(const TimeStampToken* token, const DigestRecord* digest, int timeoutMs,
                                               const ProxySettings* proxy, CRLCacheStore* cache);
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

// ---- Root-certificate store -----------------------------------------------------------------------
//
// The library carries the root (and intermediate) certificates of the TSA services it knows and
// installs them into the user's "ROOT" (self-signed) and "CA" stores; the user confirms every change
// of "ROOT". A certificate counts as installed only when the same certificate (bytes) is in its
// store. Service types 0 to 5; delete takes 0, 1, 2 and 5. The token forms pick the service by the
// token's policy and only the certificates above its TSA certificate.
// Query: 2700 all installed, 2701 some missing. Add: 1 something added, 2700 all there already,
// 2702 the user refused. Delete: 1 something deleted, 2701 none found, 2702 refused, 2703 access
// denied. Also 1001 bad argument, 1004 a certificate that does not check out (damaged resource) or
// another failure, 2651 a policy of no known service, 1002/2508/2503 the token's TSA certificate.
KELDORU_API int KELDORUIsRootCertificateInStore(int serviceType);
KELDORU_API int KELDORUAddRootCertificateToStore(int serviceType);
KELDORU_API int KELDORUDeleteRootCertificateFromStore(int serviceType);
KELDORU_API int KELDORUIsRootCertificateOfTimeStampInStore(const TimeStampToken* token);
KELDORU_API int KELDORUAddRootCertificateOfTimeStampToStore(const TimeStampToken* token);
// The service whose policy OID is `policyOid` (a zero-terminated text; `length` must not be 0):
// 1, 2651 no such service, 1001 bad argument.
KELDORU_API int KELDORUGetServiceId(const char* policyOid, int length, int* serviceType);
// The same for the token's policy: also 1004 when the token cannot be read.
KELDORU_API int KELDORUGetServiceIdFromTimeStampToken(const TimeStampToken* token, int* serviceType);

// ---- Token creation, service information and time zones ------------------------------------------
//
// Token requests go through the core library to `tsaUrl` (http:// or https://, at most 255
// characters, else 1003) for the caller's digest (1001 null, 1401 not an accepted digest record);
// `out` receives the DER token. The core library's result comes back unchanged: 1, 1001, 1002
// (buffer too small), 1202 to 1205 (communication), 1900 (the TSA refused).
KELDORU_API int KELDORUCreateTimeStampToken(void* serviceContext, const char* tsaUrl, const DigestRecord* digest,
                                            TimeStampTokenBuffer* out);
KELDORU_API int KELDORUHTTP3161CreateTimeStampToken(const char* tsaUrl, const DigestRecord* digest,
                                                    TimeStampTokenBuffer* out);
// Name, policy OID and URL of a service (0 to 5) in the set language: 1; 1001 bad argument (the
// record is left zeroed).
KELDORU_API int KELDORUGetVeskoServiceInfo(int serviceType, VeskoServiceInfo* out);
// A row of the built-in time-zone table (keys 2 to 23): 1; 2650 no such key; 1001 null out.
KELDORU_API int KELDORUGetTimeZoneInfo(int key, TimeZoneEntry* out);
// The core library's digest number (1 SHA-1, 2 MD5, 3 SHA-256, 4 SHA-384, 5 SHA-512) of a digest
// OID text of the given length: 1; 1001 unknown pair; 1006 null argument.
KELDORU_API int KELDORUGetOIDValueToOID(const char* oid, int length, int* algorithm);

// ---- TSA certificate checks and certificate getters -----------------------------------------------
//
// The TSA checks answer 1 with the three outcomes in `out` (validity 1/2502; revocation 2513
// not revoked, 2514 no CRL, 2504 revoked, 2505 CRL expired, 2506 not confirmed; chain 2515
// verified to a trusted root, 2516 root not found, 2507 not trusted, 2503 invalid), also for an
// expired, revoked or untrusted certificate; an error code means the check could not be made.
// Only certificates of the user's "ROOT" store are trust anchors; a self-signed TSA certificate is
// trusted only when the same certificate is in "ROOT".
KELDORU_API int KELDORUVerifyTSACertificate(const CertificateBlob* tsaCertificate, CRLCacheStore* cache, int timeoutMs,
                                            const ProxySettings* proxy, TSACertificateCheckResult* out);
// The same at `time` (seconds since 1970, above 0) with the CA certificates and CRLs of `store`;
// downloads nothing. 1605 when the store holds CRLs but no CA certificates.
KELDORU_API int KELDORUVerifyTSACertificateAtTime(const CertificateBlob* tsaCertificate, const KELDORCertStore* store,
                                                  int64_t time, TSACertificateCheckResult* out);
// The token's TSA certificate (pointing into a library buffer, valid until the next call that
// fetches one), the CA certificates above it and their CRLs (two arrays ending with an all-zero
// entry, released with KELDORUFreeCertificates). 2704 the TSA certificate is self-signed (no
// arrays); 2701 no issuer found; 1604 a CRL could not be fetched.
KELDORU_API int KELDORUGetCertificates(const TimeStampToken* token, int timeoutMs, const ProxySettings* proxy,
                                       CertificateBlob* tsaCertificateOut, CertificateBlob** caCertificatesOut,
                                       CertificateBlob** crlsOut);
// The same with the CRLs taken from (and fetched into) cache, so that a run that verified the token
// fetches none of them again; a null cache fetches every CRL.
KELDORU_API int KELDORUPRVGetCertificatesCached(const TimeStampToken* token, CRLCacheStore* cache, int timeoutMs,
                                                const ProxySettings* proxy, CertificateBlob* tsaCertificateOut,
                                                CertificateBlob** caCertificatesOut, CertificateBlob** crlsOut);
KELDORU_API int KELDORUFreeCertificates(CertificateBlob** array);
// DER issuer and subject names (each output may be null; copies released with
// KELDORUFreeIssuerAndSubjectName).
KELDORU_API int KELDORUGetIssuerAndSubjectName(const CertificateBlob* certificate, uint8_t** issuerOut,
                                               uint64_t* issuerLengthOut, uint8_t** subjectOut,
                                               uint64_t* subjectLengthOut);
KELDORU_API int KELDORUFreeIssuerAndSubjectName(uint8_t** issuer, uint8_t** subject);
KELDORU_API int KELDORUGetNotAfter(const CertificateBlob* certificate, int64_t* out);
// 1 self-signed; 2707 not.
KELDORU_API int KELDORUIsSelfSignedCertirificate(const CertificateBlob* certificate);
// 1 when notBefore <= time <= notAfter; 2705 not yet valid; 2706 expired.
KELDORU_API int KELDORUIsValidity(const CertificateBlob* certificate, int64_t time);
// "YYYYMMDDHHMMSS[anything]Z" (UTC) as seconds since 1970; -1 for anything else.
KELDORU_API int64_t KELDORUGeneralizedTimeToTimeT(const char* text);

// ---- Older token verification ---------------------------------------------------------------------
//
// Verification with the older digest record (SHA-1, MD5, SHA-256). The CRLOption forms look for
// the TSA certificate's issuer in "ROOT" only and take one CRL per call from the record (or download
// it into the record's buffer, or into a library buffer when that is too small); the record can be
// handed in again to reuse the CRL until its nextUpdate. Statuses as by policy; 2530 an unexpected
// failure inside KELDORUPRVVerifyTimeStampTokenEx2.
KELDORU_API int KELDORUVerifyTimeStampToken(const TimeStampToken* token, const DigestRecordV1* digest,
                                            CRLOption* crlOption, int timeoutMs);
KELDORU_API int KELDORUVerifyTimeStampTokenEx(const TimeStampToken* token, const DigestRecordV1* digest,
                                              CRLOption* crlOption, int timeoutMs, const ProxySettings* proxy);
KELDORU_API int KELDORUPRVVerifyTimeStampTokenEx(const TimeStampToken* token, const DigestRecordV1* digest,
                                                 const DigestRecordV1* documentDigest, CRLOption* crlOption,
                                                 int timeoutMs);
KELDORU_API int KELDORUPRVVerifyTimeStampTokenEx2(const TimeStampToken* token, const DigestRecordV1* digest,
                                                  const DigestRecordV1* documentDigest, CRLOption* crlOption,
                                                  int timeoutMs, const ProxySettings* proxy);
// Issuer chain and CRLs as policy 1, through `cache` (null: one for the call).
KELDORU_API int KELDORUVerifyTimeStampTokenEx2(const TimeStampToken* token, const DigestRecordV1* digest, int timeoutMs,
                                               const ProxySettings* proxy, CRLCacheStore* cache);

// ---- Language, resources and dialog settings -----------------------------------------------------
//
// The private setters and the module-name getter take KELDORU_PRV_CALLER_GUARD as their last
// argument (else 1001). Texts: length must equal the text's length and not be 0 (1001); 257 or more
// is 1003.
#define KELDORU_PRV_CALLER_GUARD 0x4B4C5655u

// A module handle (HMODULE of the Windows layer).
struct LVModule;

// A three-letter language code (ASCII letters): texts, dialogs and embedded certificates then come
// from the satellite "<library without .so><CODE>.so" when it exists. 1; 1001 not such a code.
KELDORU_API int KELDORUSetLanguage(const char* code);
KELDORU_API int KELDORUPRVSetDoDisplayedLumivaneLogo(uint32_t flag);
KELDORU_API int KELDORUPRVDoDisplayedLumivaneLogo(void);
KELDORU_API int KELDORUPRVSetDoDisplayedIssuerInfo(uint32_t flag);
KELDORU_API int KELDORUPRVDoDisplayedIssuerInfo(void);
KELDORU_API int KELDORUPRVSetModuleName(const char* name, uint32_t length, uint32_t guard);
// 1002 when the name does not fit (its length is not below capacity).
KELDORU_API int KELDORUPRVGetModuleName(char* out, uint32_t capacity, uint32_t guard);
KELDORU_API int KELDORUPRVSetVerifiedDlgTitle(const char* title, uint32_t length, uint32_t guard);
// The set title, else "Signature Properties" in the set language; valid until the next call.
KELDORU_API const char* KELDORUPRVGetVerifiedDlgTitle(void);
KELDORU_API int KELDORUPRVSetMessageDlgTitle(const char* title, uint32_t length, uint32_t guard);
KELDORU_API int KELDORUPRVSetResourceDLL(struct LVModule* module, uint32_t guard);
KELDORU_API struct LVModule* KELDORUPRVGetResourceDLL(void);

// ---- Dialogs ----------------------------------------------------------------------------------------
//
// Modal dialogs over `owner` (a window handle; null: no owner). Every argument is checked before the
// first dialog is shown, so a bad later item never leaves a list half shown. The token and the
// other records stay the caller's. Verification statuses 2500 to 2512 (keldor result codes above);
// zones: a key of the built-in table, or key 1 with a custom offset in minutes (2650 otherwise).
struct LVWindow;

// The token's properties: 1; 1001 no token; 2001 the token cannot be read. Ex2 also offers the CA
// certificates and CRLs of `store` (1001 when it is null, after the token checks).
KELDORU_API int KELDORUShowTimeStampTokenProp(struct LVWindow* owner, const TimeStampToken* token);
KELDORU_API int KELDORUShowTimeStampTokenPropEx2(struct LVWindow* owner, const TimeStampToken* token,
                                                 const KELDORCertStore* store);
// The single-page result of `status` (2500 to 2509) in the machine's time zone: 1; 1001; 2001; 1700
// when the token's TSA certificate cannot be taken out.
KELDORU_API int KELDORUPRVShowTimeStampTokenProp(struct LVWindow* owner, const TimeStampToken* token, uint32_t status);
// The same for any status 2500 to 2512 in `zone` (may be null); the token may be null for 2500 and
// 2512. 1; 1001; 2001; 2650 (custom offsets -1440 to +1440).
KELDORU_API int KELDORUPRVShowTimeStampTokenPropEx(struct LVWindow* owner, const TimeStampToken* token, uint32_t status,
                                                   const TimeZoneSelection* zone);
// Verify (verify 1) or not (0), then show the single-page result. Answers the verification status
// after the dialog (2500 without verification), a verification error without a dialog, or a check's
// code (1001 for verify above 1).
KELDORU_API int KELDORUShowTimeStampTokenPropWithVerification(struct LVWindow* owner, uint32_t verify,
                                                              const TimeStampToken* token, const DigestRecordV1* digest,
                                                              CRLOption* crlOption, int timeoutMs);
KELDORU_API int KELDORUShowTimeStampTokenPropWithVerificationEx(struct LVWindow* owner, uint32_t verify,
                                                                const TimeStampToken* token,
                                                                const DigestRecordV1* digest, CRLOption* crlOption,
                                                                int timeoutMs, const ProxySettings* proxy);
// With a zone (required; custom offsets -720 to +840) and a CRL cache; Ex3 verifies by policy 1.
KELDORU_API int KELDORUShowTimeStampTokenPropWithVerificationEx2(struct LVWindow* owner, uint32_t verify,
                                                                 const TimeStampToken* token,
                                                                 const DigestRecordV1* digest,
                                                                 const TimeZoneSelection* zone, int timeoutMs,
                                                                 const ProxySettings* proxy, CRLCacheStore* cache);
KELDORU_API int KELDORUShowTimeStampTokenPropWithVerificationEx3(struct LVWindow* owner, uint32_t verify,
                                                                 const TimeStampToken* token,
                                                                 const DigestRecord* digest,
                                                                 const TimeZoneSelection* zone, int timeoutMs,
                                                                 const ProxySettings* proxy, CRLCacheStore* cache);
// Several time stamps, one dialog after the other while the user asks for the next one ("View
// Time-Stamp for Extension of Validity"). Ex2: single pages, at least 2 items; Ex3: tabbed results
// with the TSA certificate checks, at least 1 item (statuses 2500, 2501, 2508 to 2512). 1; 1001;
// 1006 an item without a context; 2001; 2650.
KELDORU_API int KELDORUPRVShowSignaturePropEx2(struct LVWindow* owner, const SignaturePropertiesItemV2* items,
                                               int count);
KELDORU_API int KELDORUPRVShowSignaturePropEx3(struct LVWindow* owner, const SignaturePropertiesItem* items, int count);

#ifdef __cplusplus
}
#endif

#endif
