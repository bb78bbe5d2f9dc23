// Exports of token verification by policy.
#include "ExportFrame.h"
#include "TokenPolicyVerifier.h"
#include "keldorutil.h"

// Offers token verification by policy to C callers, each entry running inside lv::RunExport. This
// one packs its arguments into a request for TokenPolicyVerifier::Verify, and the other two
// forward to it. They pass their digest as the document digest too, so the comparison in
// MapCoreResult finds the two equal. The order of cache, timeout and proxy differs between the
// entries, so the arguments must be matched by name when forwarding.
extern "C" KELDORU_API int KELDORUPRVVerifyTimeStampTokenByPolicy(const TimeStampToken* token,
                                                                  const DigestRecord* digest,
                                                                  const DigestRecord* documentDigest,
                                                                  CRLCacheStore* cache, int timeoutMs,
                                                                  const ProxySettings* proxy, int policy) {
    return lv::RunExport([&] {
        keldorutil::PolicyVerification request;
        request.token = token;
        request.digest = digest;
        request.documentDigest = documentDigest;
        request.cache = cache;
        request.timeoutMs = timeoutMs;
        request.proxy = proxy;
        request.policy = policy;
        return keldorutil::TokenPolicyVerifier::Verify(request);
    });
}

extern "C" KELDORU_API int KELDORUVerifyTimeStampTokenByPolicy(const TimeStampToken* token, const DigestRecord* digest,
                                                               int timeoutMs, const ProxySettings* proxy,
                                                               CRLCacheStore* cache, int policy) {
    return lv::RunExport([&] {
        // Refuses the policy that skips the checks: 4 gives kErrBadArgument here, while the entry
        // above would answer kStatusValid for it.
        if (policy < VerifyPolicyFull || policy > VerifyPolicySignatureOnly) return lv::kErrBadArgument;
        return KELDORUPRVVerifyTimeStampTokenByPolicy(token, digest, digest, cache, timeoutMs, proxy, policy);
    });
}

extern "C" KELDORU_API int KELDORUVerifyTimeStampTokenEx3(const TimeStampToken* token, const DigestRecord* digest,
                                                          int timeoutMs, const ProxySettings* proxy,
                                                          CRLCacheStore* cache) {
    return lv::RunExport([&] {
        // The policy is fixed to the full one, so this call always asks for both the chain and the
        // CRLs.
        return KELDORUPRVVerifyTimeStampTokenByPolicy(token, digest, digest, cache, timeoutMs, proxy, VerifyPolicyFull);
    });
}
