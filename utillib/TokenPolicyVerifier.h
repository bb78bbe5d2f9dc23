// Token verification by policy: the TSA certificate's issuer chain from the user's "ROOT" and "CA"
// stores, the chain's CRLs through the CRL cache, then the core library's verification.
//
//   policy 1  chain and CRLs;  2  chain only;  3  the token's own signature and certificate only;
//   4  no check at all (kStatusValid [2501] at once, only for the system's own callers).
//
// The answer is a verification status (kStatusValid [2501] to kStatusDocumentEdited [2509]) or an
// error code. Under policies 1 and 2 a self-signed TSA certificate is trusted only when the same
// certificate is in "ROOT". The call uses work buffer 0 and the communication library's
// process-wide proxy settings, so it runs on one thread at a time; it leaves behind only the grown
// work buffer, the proxy settings and the cache's new or refreshed nodes.
#ifndef UTILLIB_TOKENPOLICYVERIFIER_H
#define UTILLIB_TOKENPOLICYVERIFIER_H

#include "KeldorUtilRecords.h"

namespace keldorutil {

struct PolicyVerification {
    const TimeStampToken* token = nullptr;
    const DigestRecord* digest = nullptr;         // what the token must carry
    const DigestRecord* documentDigest = nullptr; // optional: the document's own digest
    CRLCacheStore* cache = nullptr;               // optional: a cache for this call only otherwise
    int timeoutMs = 0;                            // CRL downloads; 0: 15000
    const ProxySettings* proxy = nullptr;         // optional; read under policy 1 only
    int policy = 1;
};

class TokenPolicyVerifier {
public:
    static int Verify(const PolicyVerification& request);

    // The core library's verification result as a verification status; kStatusDocumentEdited [2509]
    // instead of kStatusValid [2501] when a document digest is given and differs from the token's
    // digest.
    static int MapCoreResult(int coreResult, const DigestRecord& digest, const DigestRecord* documentDigest);
};

} // namespace keldorutil

#endif
