// Checks of a TSA certificate on its own: validity period, revocation and chain to a trusted root,
// now (issuer chain from the user's stores, CRLs downloaded through the cache) or at a given time
// (certificates and CRLs from a caller's core store, e.g. kept in a document).
//
// Trust: only certificates of the user's "ROOT" store are anchors. The CA certificates of a core
// store that are not in "ROOT" (same bytes) only help to build the chain, and a self-signed TSA
// certificate is trusted only when the same certificate is in "ROOT". The outcomes go to a
// TSACertificateCheckResult; the answer is 1 whenever the check could be made.
#ifndef UTILLIB_TSACERTIFICATECHECKER_H
#define UTILLIB_TSACERTIFICATECHECKER_H

#include "KeldorUtilRecords.h"

#include <cstdint>
#include <vector>

typedef struct x509_st X509;

namespace keldorutil {

// "YYYYMMDDHHMMSS...Z" taken as UTC, in seconds since 1970; -1 for a null, empty or malformed text
// (not ending in "Z", 14 characters or fewer, a non-digit among the first 14) or a date that does
// not exist or lies before 1970. What stands between the seconds and the "Z" is ignored.
std::int64_t GeneralizedTimeToTimeT(const char* text);
// The same, with *fraction set to the integer after the 14 date digits and the point (0 if none).
std::int64_t GeneralizedTimeWithFraction(const char* text, int* fraction);

// notBefore and notAfter as seconds since 1970; false when either cannot be read.
bool ReadValidity(X509* cert, std::int64_t* notBefore, std::int64_t* notAfter);

class TsaCertificateChecker {
public:
    // KELDORUVerifyTSACertificate: now, chain from "CA"/"ROOT", CRLs through `cache` (null: a cache
    // for the call). 1, or kErrCommNoConnection [1202] when a CRL download could not connect
    // (outcomes as far as made).
    static int Verify(const CertificateBlob* tsaCertificate, CRLCacheStore* cache, int timeoutMs,
                      const ProxySettings* proxy, TSACertificateCheckResult* out);
    // KELDORUVerifyTSACertificateAtTime: at `time`, with the certificates and CRLs of `store`.
    static int VerifyAtTime(const CertificateBlob* tsaCertificate, const KELDORCertStore* store, std::int64_t time,
                            TSACertificateCheckResult* out);

    // The OpenSSL step of both checks: decides the chain (when still 0) at chainTime, else
    // checkTime, else now, and the revocation (when still 0 and the store has CRLs) at checkTime or
    // now. 1; kErrNotACertStore [1600] not a core store; kErrTsaCertUnparsable [1601] certificate
    // unreadable; kErrNoMemory [1005] out of memory.
    static int FinalCheck(const std::vector<std::uint8_t>& der, const KELDORCertStore* store,
                          TSACertificateCheckResult& out, std::int64_t checkTime, std::int64_t chainTime);
};

} // namespace keldorutil

#endif
