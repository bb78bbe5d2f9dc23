/*
 * Verifies a time-stamp token against DigestRecordV1 digests along two paths. VerifyOldest gathers
 * the evidence itself: it fetches the TSA certificate, puts its issuer into a fresh core store,
 * lets OldestCrlFetch add one CRL, and has the core library verify against that store before
 * MapCoreResult turns the answer into a status. OldestCrlFetch updates the caller's CRLOption in
 * place and shares the application's work buffer. VerifyWithCache only checks and widens the
 * digests and leaves the rest to TokenPolicyVerifier.
 */
#include "OlderTokenVerifier.h"

#include "CRLCacheStore.h"
#include "CTovrinutilApp.h"
#include "CertStoreFolders.h"
#include "CertificatePrimitives.h"
#include "IssuerChainBuilder.h"
#include "LVResultCodes.h"
#include "RecordChecks.h"
#include "TokenPolicyVerifier.h"
#include "TsaCertificateFetch.h"
#include "keldorcomm.h"

#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <string>

namespace keldorutil {

namespace {

// The limit counts a terminator: a URL of 1023 characters is accepted, one of 1024 is refused.
constexpr std::size_t kCrlUrlBuffer = 1024;

using crlcache::CrlPtr;

// The copy sizes come from the older record, so the arrays of DigestRecord must be at least as
// large; whatever lies beyond the copied bytes stays zero.
DigestRecord Widen(const DigestRecordV1& v1) {
    DigestRecord record{};
    std::memcpy(record.oid, v1.oid, sizeof v1.oid);
    std::memcpy(record.digest, v1.digest, sizeof v1.digest);
    record.length = v1.length;
    return record;
}

// Both routines call this before they dereference digest. Only documentDigest may be null.
int CheckDigests(const TimeStampToken* token, const DigestRecordV1* digest, const DigestRecordV1* documentDigest) {
    if (!IsTokenPresent(token) || digest == nullptr) return lv::kErrBadArgument;
    return CheckDigestPair(*digest, documentDigest);
}

int CheckCrlOption(const CRLOption* option) {
    if (option == nullptr) return lv::kOk;
    if (option->supplied != 0 && option->supplied != 1) return lv::kErrBadArgument;
    // A buffer is required even when no CRL is supplied, because the download is written into it.
    if (option->buffer == nullptr || option->bufferSize == 0) return lv::kErrBadArgument;
    // Format and length matter only for a supplied CRL; Download overwrites both.
    if (option->supplied == 1) {
        if (CheckCertificateFormat(option->format) != lv::kOk) return lv::kErrCertificateFormat;
        if (option->crlLength == 0) return lv::kErrBadArgument;
        // The CRL must lie within the caller's buffer; nothing past it is read.
        if (option->crlLength > option->bufferSize || option->crlLength > UINT32_MAX) return lv::kErrBadArgument;
    }
    return lv::kOk;
}

// One CRL for the oldest routine: from the caller's record, downloaded into it, or downloaded into
// work buffer 1 when the record's buffer is too small (or there is no record).
class OldestCrlFetch {
public:
    OldestCrlFetch(CRLOption* callerOption, const std::string& url, int timeoutMs, void* owner)
        : m_caller(callerOption), m_url(url), m_timeoutMs(timeoutMs), m_owner(owner) {
        PointLocalAtWorkBuffer();
        // m_record may point at this object's own m_local, so the object must not be copied or
        // moved.
        m_record = m_caller != nullptr ? m_caller : &m_local;
    }

    // 1 with the CRL added to the store and, when its issuer is not the TSA certificate's, that
    // issuer found in "ROOT"; else 1202 to 1205, 1005, 2506 or 2507.
    int Run(KELDORCertStore* store, const certprim::DerName& tsaIssuer) {
        bool downloaded = false;
        if (m_record->supplied != 1) {
            const int rc = Download();
            if (rc != lv::kOk) return rc;
            downloaded = true;
        }
        CrlPtr crl = Parse();
        if (!crl) return lv::kStatusRevocationUnknown;
        // Only a supplied CRL is tested for age. Together with the flag this limits a run to one
        // Download call.
        if (!downloaded && crlcache::IsStale(crl.get(), std::time(nullptr))) {
            const int rc = Download();
            if (rc != lv::kOk) return rc;
            // Download has overwritten the record, and may have moved m_record to the work buffer,
            // so the earlier parse no longer matches it.
            if (!(crl = Parse())) return lv::kStatusRevocationUnknown;
        }
        // Built only now, from the record that finally holds the CRL; Parse has by then replaced
        // the detect format with the one it found.
        CertificateBlob blob{m_record->buffer, static_cast<std::uint32_t>(m_record->crlLength), m_record->format};
        if (KELDORAddCRL(store, &blob) != KELDOR_OK) return lv::kStatusRevocationUnknown;
        // Marks the CRL for reuse by the caller's next call. VerifyOldest takes the mark back if a
        // later step of this run fails.
        m_record->supplied = 1;
        certprim::DerName crlIssuer;
        if (!certprim::GetCrlIssuerName(crl.get(), &crlIssuer)) return lv::kStatusRevocationUnknown;
        // The TSA certificate's issuer is already in the store, put there by FindIssuerInRoot
        // before this run, so only a different CRL issuer has to be looked up.
        if (certprim::NamesEqual(crlIssuer, tsaIssuer)) return lv::kOk;
        return issuerchain::FindCrlIssuerInRoot(store, crl.get());
    }

private:
    void PointLocalAtWorkBuffer() {
        WorkBuffer& buffer = TheApp().Buffer(CTovrinutilApp::kCrlSlot);
        m_local.buffer = buffer.data;
        m_local.bufferSize = buffer.size;
    }

    CrlPtr Parse() {
        int format = 0;
        CrlPtr crl(
            crlcache::ParseCrl(m_record->buffer, m_record->crlLength, static_cast<int>(m_record->format), &format));
        if (crl) m_record->format = static_cast<std::uint32_t>(format);
        return crl;
    }

    int Download() {
        // Reset before the first try, so a failed download leaves a record that claims no CRL.
        m_record->format = CertificateFormatDetect;
        m_record->crlLength = 0;
        m_record->supplied = 0;
        for (int attempt = 1; attempt <= crlcache::kDownloadTries; ++attempt) {
            // Capacity going in, length coming out, so it must be set afresh for each try.
            std::uint64_t length = m_record->bufferSize;
            const int rc = KELDORPRVGetHTTPFileEx(m_url.c_str(), m_record->buffer, &length, m_timeoutMs, m_owner);
            KELDORUser user{};
            const int userStatus = KELDORGetUser(&user);
            if (rc == lv::kOk) {
                if (length == 0 || length > m_record->bufferSize) return lv::kStatusRevocationUnknown;
                m_record->crlLength = length;
                return lv::kOk;
            }
            if (rc == lv::kErrCommNoConnection || rc == lv::kErrCommBadReply) return rc;
            // For these two failures the user status decides: with no user set the answer is
            // "revocation unknown", otherwise the transfer's own code reaches the caller.
            if (rc == lv::kErrCommTransferBroken || rc == lv::kErrCommProxyCredentials)
                return userStatus == lv::kCommUserNotSet ? lv::kStatusRevocationUnknown : rc;
            if (rc != lv::kErrBufferTooSmall) return lv::kStatusRevocationUnknown;
            // Only a buffer that is too small leads to another try, and after the last one growing
            // it would serve nothing.
            if (attempt == crlcache::kDownloadTries) break;
            if (m_record == m_caller) {
                // The caller's buffer is too small: it gets no CRL, work buffer 1 takes it.
                m_caller->bufferSize = 0;
                // From here on length, format and the supplied mark go to m_local, so the caller's
                // record keeps the 0 that Download wrote.
                m_record = &m_local;
            } else {
                if (!TheApp().GrowBuffer(CTovrinutilApp::kCrlSlot)) return lv::kErrNoMemory;
                // Growing may change the buffer's address and size, so m_local has to be pointed
                // at it again before the next try.
                PointLocalAtWorkBuffer();
            }
        }
        return lv::kErrNoMemory;
    }

    CRLOption* m_caller;
    CRLOption m_local{0, nullptr, 0, 0, CertificateFormatDetect};
    CRLOption* m_record;
    std::string m_url;
    int m_timeoutMs;
    void* m_owner;
};

int VerifyOldest(const TimeStampToken* token, const DigestRecordV1* digest, const DigestRecordV1* documentDigest,
                 CRLOption* crlOption, int timeoutMs, const ProxySettings* proxy, DefaultOwner defaultOwner) {
    CoreStorePtr store(KELDORCreateCertStore());
    if (!store) return lv::kErrNoMemory;
    int rc = CheckDigests(token, digest, documentDigest);
    if (rc != lv::kOk) return rc;
    if ((rc = CheckCrlOption(crlOption)) != lv::kOk) return rc;
    if (timeoutMs == 0) timeoutMs = kDefaultTimeoutMs;
    void* owner = nullptr;
    if ((rc = HandOverProxySettings(proxy, defaultOwner, &owner)) != lv::kOk) return rc;

    CertificateBlob blob{};
    rc = FetchTsaCertificate(TheApp(), token, blob);
    // These three codes tell the caller something specific and pass unchanged; any other failure
    // to get the certificate counts as an altered token.
    if (rc == lv::kErrBufferTooSmall || rc == lv::kErrNoMemory || rc == lv::kErrNoTsaCert) return rc;
    if (rc != lv::kOk) return lv::kStatusTokenAltered;
    lvwin32::X509Ptr tsa(certprim::ParseCertificate(blob.data, blob.length, CertificateFormatDetect));
    certprim::DerName issuer, subject;
    if (!tsa || !certprim::GetNames(tsa.get(), &issuer, &subject)) return lv::kStatusCertInvalid;

    // Different names mean an issued certificate, which needs an issuer from "ROOT" and a CRL.
    // Equal names take the self-signed branch, where no CRL is fetched and crlOption stays
    // untouched.
    if (!certprim::NamesEqual(issuer, subject)) {
        if ((rc = issuerchain::FindIssuerInRoot(store.get(), tsa.get())) != lv::kOk) return rc;
        std::string url;
        std::uint32_t point = 0;
        if (!crlcache::FirstCrlUrl(tsa.get(), false, url, &point) || url.size() >= kCrlUrlBuffer)
            return lv::kStatusCertInvalid;
        rc = OldestCrlFetch(crlOption, url, timeoutMs, owner).Run(store.get(), issuer);
        if (rc != lv::kOk) {
            // Run may have set the mark before its issuer lookup failed, and a supplied CRL that
            // failed must not be reused either; with 0 the next call downloads.
            if (crlOption != nullptr) crlOption->supplied = 0;
            return rc;
        }
    } else if (IsInRootStore(blob.data, blob.length)) {
        // A self-signed TSA certificate is its own anchor, and only when "ROOT" holds it.
        CertificateBlob anchor{blob.data, blob.length, CertificateFormatDer};
        if (KELDORAddCACert(store.get(), &anchor) != KELDOR_OK) return lv::kStatusNotTrusted;
    }

    // A self-signed certificate that "ROOT" does not hold arrives here with an empty store. The
    // core library gets only the token's digest; the document's digest goes to MapCoreResult.
    const int core = KELDORVerifyTimeStampToken(token, digest, nullptr, store.get());
    const DigestRecord wide = Widen(*digest);
    const DigestRecord wideDocument = documentDigest != nullptr ? Widen(*documentDigest) : DigestRecord{};
    // A null pointer, not the zeroed record, says that no document digest was given.
    return TokenPolicyVerifier::MapCoreResult(core, wide, documentDigest != nullptr ? &wideDocument : nullptr);
}

} // namespace

int OlderTokenVerifier::VerifyWithCrlOption(const TimeStampToken* token, const DigestRecordV1* digest,
                                            const DigestRecordV1* documentDigest, CRLOption* crlOption, int timeoutMs,
                                            const ProxySettings* proxy, DefaultOwner defaultOwner) {
    try {
        return VerifyOldest(token, digest, documentDigest, crlOption, timeoutMs, proxy, defaultOwner);
    } catch (...) {
        // The core store and the parsed certificate are released by their owning pointers while
        // the exception unwinds.
        return lv::kErrOldestVerifyException;
    }
}

int OlderTokenVerifier::VerifyWithCache(const TimeStampToken* token, const DigestRecordV1* digest,
                                        const DigestRecordV1* documentDigest, CRLCacheStore* cache, int timeoutMs,
                                        const ProxySettings* proxy) {
    try {
        const int rc = CheckDigests(token, digest, documentDigest);
        if (rc != lv::kOk) return rc;
        const DigestRecord wide = Widen(*digest);
        const DigestRecord wideDocument = documentDigest != nullptr ? Widen(*documentDigest) : DigestRecord{};
        // The request only points at the widened records, so these locals must live until Verify
        // has returned.
        PolicyVerification request;
        request.token = token;
        request.digest = &wide;
        request.documentDigest = documentDigest != nullptr ? &wideDocument : nullptr;
        request.cache = cache;
        request.timeoutMs = timeoutMs;
        request.proxy = proxy;
        request.policy = VerifyPolicyFull;
        return TokenPolicyVerifier::Verify(request);
    } catch (...) {
        // Differs from the oldest routine's code, so callers of the two routines must not share
        // one test for exceptions.
        return lv::kStatusCertInvalid;
    }
}

} // namespace keldorutil
