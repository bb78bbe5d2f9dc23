// Token verification with the older digest record (SHA-1, MD5, SHA-256).
//
// VerifyWithCrlOption is the oldest routine: the TSA certificate's issuer comes from "ROOT" only,
// and one CRL per call comes from the caller's CRLOption record (reused until its nextUpdate
// passes) or is downloaded into it; when the record's buffer is too small, the CRL goes into the
// library's work buffer 1 instead and the record's bufferSize is set to 0 (so the record cannot be
// handed in again unchanged). A self-signed TSA certificate is trusted only when the same
// certificate is in "ROOT".
//
// VerifyWithCache is the cache-based routine: issuer chain and CRLs exactly as verification by
// policy 1. It is what the verifying dialogs use.
//
// Both answer a verification status (kStatusValid [2501] to kStatusDocumentEdited [2509]) or an error
// code; the oldest routine reports an exception as kErrOldestVerifyException [2530], the cache-based
// one as kStatusCertInvalid [2503]. One caller at a time (work buffers 0 and 1).
#ifndef UTILLIB_OLDERTOKENVERIFIER_H
#define UTILLIB_OLDERTOKENVERIFIER_H

#include "KeldorUtilRecords.h"
#include "VerificationSteps.h"

namespace keldorutil {

class OlderTokenVerifier {
public:
    // KELDORUPRVVerifyTimeStampTokenEx2; `defaultOwner` says who owns prompts without `proxy`.
    static int VerifyWithCrlOption(const TimeStampToken* token, const DigestRecordV1* digest,
                                   const DigestRecordV1* documentDigest, CRLOption* crlOption, int timeoutMs,
                                   const ProxySettings* proxy, DefaultOwner defaultOwner = DefaultOwner::None);

    // The cache-based routine (token, digest, documentDigest, cache, time-out, proxy).
    static int VerifyWithCache(const TimeStampToken* token, const DigestRecordV1* digest,
                               const DigestRecordV1* documentDigest, CRLCacheStore* cache, int timeoutMs,
                               const ProxySettings* proxy);
};

} // namespace keldorutil

#endif
