// Records of the certificate and token utility library, shared with every caller.
//
// The core library's records (TimeStampToken, DigestRecord, DigestRecordV1, TimeStampRequest,
// TimeStampTokenBuffer, ProxySettings, CertificateBlob, KELDORCertStore and its list nodes) come
// from keldor.h; this header adds the library's own. Layouts are part of the exported interface:
// field order and widths never change (x86-64 natural alignment, no packing), and the assertions at
// the end hold every caller to them. The library never keeps a caller's record beyond the call,
// except a CRLCacheStore between its creation and its release.
#ifndef UTILLIB_KELDORUTILRECORDS_H
#define UTILLIB_KELDORUTILRECORDS_H

#include "keldor.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// CertificateBlob.format: 1 detect (DER when one of the first three bytes has its high bit set,
// else PEM), 2 DER, 3 PEM; any other value is refused with 1500 where a format is examined.
enum CertificateFormat {
    CertificateFormatDetect = 1,
    CertificateFormatDer = 2,
    CertificateFormatPem = 3,
};

// Verification policies of KELDORUPRVVerifyTimeStampTokenByPolicy (4 only through the private export).
enum VerifyPolicy {
    VerifyPolicyFull = 1,          // issuer chain and CRLs
    VerifyPolicyChain = 2,         // issuer chain, no CRLs
    VerifyPolicySignatureOnly = 3, // the token's own signature and certificate
    VerifyPolicyNone = 4,          // no check: 2501 at once
};

// The TSA services known to the library.
enum ServiceType {
    ServiceTypeVesko3161 = 0,
    ServiceTypeVeskoZephra = 1,
    ServiceTypeGovernment = 2,
    ServiceTypeVesko3161Second = 3,
    ServiceTypeVesko3161Third = 4,
    ServiceTypeVesko3161Fourth = 5,
};

// In/out CRL record of the older verification exports.
typedef struct CRLOption {
    uint32_t supplied;   // 1: buffer holds a CRL of crlLength bytes in format; 0: download into buffer
    uint8_t* buffer;     // the caller's buffer (required)
    uint64_t bufferSize; // its capacity (required, not 0)
    uint64_t crlLength;  // length of the CRL in buffer (required when supplied is 1)
    uint32_t format;     // CertificateFormat of the CRL
} CRLOption;

// Outcome of the TSA certificate checks.
typedef struct TSACertificateCheckResult {
    uint32_t validity;   // 1 within its validity period; 2502 outside it
    uint32_t revocation; // 2513 not revoked; 2514 no CRL; 2504 revoked; 2505 CRL expired; 2506 unknown
    uint32_t chain;      // 2515 verified; 2516 root not found; 2507 not trusted; 2503 invalid
} TSACertificateCheckResult;

// The time zone in which a dialog shows the stamping time: key 1 is a custom offset, 2 to 23 a key
// of the built-in table.
#ifndef LV_TIMEZONESELECTION_DEFINED
#define LV_TIMEZONESELECTION_DEFINED
typedef struct TimeZoneSelection {
    int32_t key;
    int32_t offsetMinutes; // with key 1: minutes east of UTC
} TimeZoneSelection;
#endif

// A row of the built-in time-zone table.
typedef struct TimeZoneEntry {
    uint32_t key;
    char name[12];
    int32_t offsetMinutes;
} TimeZoneEntry;

// The token of a signature-properties item.
typedef struct SignaturePropertiesContext {
    TimeStampToken* token;         // may be null for statuses 2500 and 2512
    KELDORCertStore* certificates; // CA certificates and CRLs for the token dialog; may be null
} SignaturePropertiesContext;

typedef struct SignaturePropertiesItem {
    uint32_t status; // VerificationStatus: 2500, 2501 or 2508 to 2512
    TSACertificateCheckResult check;
    SignaturePropertiesContext* context; // required
    TimeZoneSelection* zone;             // may be null
} SignaturePropertiesItem;

typedef struct SignaturePropertiesItemV2 {
    uint32_t status; // VerificationStatus 2500 to 2512
    SignaturePropertiesContext* context;
    TimeZoneSelection* zone;
} SignaturePropertiesItemV2;

// What the library tells about a TSA service.
typedef struct VeskoServiceInfo {
    uint32_t serviceType;
    char name[257];
    char policyOid[128];
    char url[256];
} VeskoServiceInfo;

// A CRL cache: an opaque handle; callers only hold the pointer and hand it to the exports.
typedef struct CRLCacheStore CRLCacheStore;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define KELDORU_LAYOUT_ASSERT(cond) static_assert(cond, #cond)
#else
#define KELDORU_LAYOUT_ASSERT(cond) _Static_assert(cond, #cond)
#endif

// The core library's records as the utility library's callers rely on them.
KELDORU_LAYOUT_ASSERT(sizeof(TimeStampToken) == 16 && offsetof(TimeStampToken, length) == 8);
KELDORU_LAYOUT_ASSERT(sizeof(DigestRecord) == 260 && offsetof(DigestRecord, digest) == 128 &&
                      offsetof(DigestRecord, length) == 256);
KELDORU_LAYOUT_ASSERT(sizeof(DigestRecordV1) == 172 && offsetof(DigestRecordV1, length) == 168);
KELDORU_LAYOUT_ASSERT(sizeof(TimeStampRequest) == 396 && offsetof(TimeStampRequest, policy) == 260 &&
                      offsetof(TimeStampRequest, option1) == 388 && offsetof(TimeStampRequest, option2) == 392);
KELDORU_LAYOUT_ASSERT(offsetof(TimeStampTokenBuffer, length) == 8 && sizeof(TimeStampTokenBuffer) == 32);
KELDORU_LAYOUT_ASSERT(offsetof(ProxySettings, proxy) == 4 && offsetof(ProxySettings, interactive) == 132 &&
                      offsetof(ProxySettings, auth) == 136 && offsetof(ProxySettings, parent) == 904 &&
                      sizeof(ProxySettings) == 912);
KELDORU_LAYOUT_ASSERT(sizeof(CertificateBlob) == 16 && offsetof(CertificateBlob, length) == 8 &&
                      offsetof(CertificateBlob, format) == 12);
KELDORU_LAYOUT_ASSERT(offsetof(KELDORCertStore, caCertificates) == 8 && offsetof(KELDORCertStore, crls) == 16);
KELDORU_LAYOUT_ASSERT(offsetof(KELDORCertNode, length) == 8 && offsetof(KELDORCertNode, format) == 12 &&
                      offsetof(KELDORCertNode, next) == 16);
KELDORU_LAYOUT_ASSERT(sizeof(KELDORTimeStampInfo) == 1048 && offsetof(KELDORTimeStampInfo, policy) == 12 &&
                      offsetof(KELDORTimeStampInfo, genTime) == 444 && offsetof(KELDORTimeStampInfo, tsaName) == 536);
KELDORU_LAYOUT_ASSERT(sizeof(TacCertificateInfo) == 2428 && sizeof(TimingMetricsRecord) == 72 &&
                      sizeof(TimingPolicyRecord) == 136);

// The library's own records.
KELDORU_LAYOUT_ASSERT(sizeof(CRLOption) == 40 && offsetof(CRLOption, buffer) == 8 &&
                      offsetof(CRLOption, bufferSize) == 16 && offsetof(CRLOption, crlLength) == 24 &&
                      offsetof(CRLOption, format) == 32);
KELDORU_LAYOUT_ASSERT(sizeof(TSACertificateCheckResult) == 12 && offsetof(TSACertificateCheckResult, revocation) == 4 &&
                      offsetof(TSACertificateCheckResult, chain) == 8);
KELDORU_LAYOUT_ASSERT(sizeof(TimeZoneSelection) == 8);
KELDORU_LAYOUT_ASSERT(sizeof(TimeZoneEntry) == 20 && offsetof(TimeZoneEntry, name) == 4 &&
                      offsetof(TimeZoneEntry, offsetMinutes) == 16);
KELDORU_LAYOUT_ASSERT(sizeof(SignaturePropertiesContext) == 16 &&
                      offsetof(SignaturePropertiesContext, certificates) == 8);
KELDORU_LAYOUT_ASSERT(sizeof(SignaturePropertiesItem) == 32 && offsetof(SignaturePropertiesItem, check) == 4 &&
                      offsetof(SignaturePropertiesItem, context) == 16 &&
                      offsetof(SignaturePropertiesItem, zone) == 24);
KELDORU_LAYOUT_ASSERT(sizeof(SignaturePropertiesItemV2) == 24 && offsetof(SignaturePropertiesItemV2, context) == 8 &&
                      offsetof(SignaturePropertiesItemV2, zone) == 16);
KELDORU_LAYOUT_ASSERT(sizeof(VeskoServiceInfo) == 648 && offsetof(VeskoServiceInfo, name) == 4 &&
                      offsetof(VeskoServiceInfo, policyOid) == 261 && offsetof(VeskoServiceInfo, url) == 389);

#undef KELDORU_LAYOUT_ASSERT

#endif
