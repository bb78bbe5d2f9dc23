// Exports of the older token verification (DigestRecordV1).
#include "ExportFrame.h"
#include "OlderTokenVerifier.h"
#include "keldorutil.h"

using keldorutil::DefaultOwner;
using keldorutil::OlderTokenVerifier;

// The only export here that takes both a separate document digest and proxy settings.
// documentDigest may be null; the prompt owner is left at its default, DefaultOwner::None.
extern "C" KELDORU_API int KELDORUPRVVerifyTimeStampTokenEx2(const TimeStampToken* token, const DigestRecordV1* digest,
                                                             const DigestRecordV1* documentDigest, CRLOption* crlOption,
                                                             int timeoutMs, const ProxySettings* proxy) {
    return lv::RunExport(
        [&] {
            return OlderTokenVerifier::VerifyWithCrlOption(token, digest, documentDigest, crlOption, timeoutMs, proxy);
        },
        lv::kErrOldestVerifyException);
}

// The one digest is passed twice, as the token's and as the document's, so this form has no way to
// leave the document digest out.
extern "C" KELDORU_API int KELDORUVerifyTimeStampTokenEx(const TimeStampToken* token, const DigestRecordV1* digest,
                                                         CRLOption* crlOption, int timeoutMs,
                                                         const ProxySettings* proxy) {
    return lv::RunExport(
        [&] { return OlderTokenVerifier::VerifyWithCrlOption(token, digest, digest, crlOption, timeoutMs, proxy); },
        lv::kErrOldestVerifyException);
}

// Passes the digest twice as well. A timeoutMs of 0 is replaced by kDefaultTimeoutMs in
// VerifyOldest, as for every export that takes a CRLOption.
extern "C" KELDORU_API int KELDORUVerifyTimeStampToken(const TimeStampToken* token, const DigestRecordV1* digest,
                                                       CRLOption* crlOption, int timeoutMs) {
    // Default settings: direct connection, prompts owned by the active window.
    return lv::RunExport(
        [&] {
            return OlderTokenVerifier::VerifyWithCrlOption(token, digest, digest, crlOption, timeoutMs, nullptr,
                                                           DefaultOwner::ActiveWindow);
        },
        lv::kErrOldestVerifyException);
}

// Keeps the two digests apart, so the caller may pass null for the document's. Apart from the
// missing proxy it takes the same path as KELDORUPRVVerifyTimeStampTokenEx2.
extern "C" KELDORU_API int KELDORUPRVVerifyTimeStampTokenEx(const TimeStampToken* token, const DigestRecordV1* digest,
                                                            const DigestRecordV1* documentDigest, CRLOption* crlOption,
                                                            int timeoutMs) {
    // Default settings: direct connection, prompts without an owner.
    return lv::RunExport(
        [&] {
            return OlderTokenVerifier::VerifyWithCrlOption(token, digest, documentDigest, crlOption, timeoutMs, nullptr,
                                                           DefaultOwner::None);
        },
        lv::kErrOldestVerifyException);
}

// Takes the cache-based path: CRLs come by way of the cache, and there is no caller's record to
// update.
extern "C" KELDORU_API int KELDORUVerifyTimeStampTokenEx2(const TimeStampToken* token, const DigestRecordV1* digest,
                                                          int timeoutMs, const ProxySettings* proxy,
                                                          CRLCacheStore* cache) {
    // The fallback code has to match the one VerifyWithCache answers from its own catch, so that
    // an exception looks the same to the caller wherever it is caught.
    return lv::RunExport(
        [&] { return OlderTokenVerifier::VerifyWithCache(token, digest, digest, cache, timeoutMs, proxy); },
        lv::kStatusCertInvalid);
}
