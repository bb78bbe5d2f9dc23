/*
 * Judges caller-supplied records before other code relies on them, answering kOk or the code of
 * the first check that fails. The digest functions only choose the record layout: CheckDigest
 * looks the OID up in one shared table, and CheckPair runs that check on two records before
 * comparing them. Text fields are shown to end within their arrays before they are compared as
 * strings. No state is kept between calls.
 */
#include "RecordChecks.h"

#include "LVResultCodes.h"

#include <cstring>

namespace keldorutil {

namespace {

struct Accepted {
    const char* oid;
    std::uint32_t length;
    // False for the 48 and 64 byte digests, which CheckDigest turns down for the older record even
    // when their length is right.
    bool inOlderRecord;
};

const Accepted kAccepted[] = {
    {"1.3.14.3.2.26", 20, true},           {"1.2.840.113549.2.5", 16, true},      {"2.16.840.1.101.3.4.2.1", 32, true},
    {"2.16.840.1.101.3.4.2.2", 48, false}, {"2.16.840.1.101.3.4.2.3", 64, false},
};

template <std::size_t N>
bool Ended(const char (&field)[N]) {
    // strnlen stops at N, so a field with no terminator yields N and fails. In a char[128], 127
    // characters pass and 128 do not.
    return strnlen(field, N) < N;
}

template <std::size_t N>
void CopyCut(char (&to)[N], const char (&from)[N]) {
    // Reading at most N - 1 characters keeps an unended source from being overread and leaves room
    // for the terminator.
    const std::size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

int CheckDigest(const char (&oid)[128], std::uint32_t length, bool olderRecord) {
    if (!Ended(oid)) return lv::kErrDigestRejected;
    for (const Accepted& a : kAccepted) {
        if (std::strcmp(a.oid, oid) != 0) continue;
        if (olderRecord && !a.inOlderRecord) return lv::kErrDigestRejected;
        // The first OID match decides: the OID listed with 32 fails with length 20, although 20 is
        // right for another row.
        return length == a.length ? lv::kOk : lv::kErrDigestRejected;
    }
    return lv::kErrDigestRejected;
}

// Both records must pass alone before they are compared, so a rejected digest is reported ahead of
// a mismatch. A 20 byte and a 32 byte digest, each valid, get as far as the length test and answer
// kErrBadArgument. The digest bytes themselves are not compared.
template <typename Record>
int CheckPair(const Record& digest, const Record* documentDigest, int (*check)(const Record&)) {
    int rc = check(digest);
    if (rc != lv::kOk || documentDigest == nullptr) return rc;
    if ((rc = check(*documentDigest)) != lv::kOk) return rc;
    if (documentDigest->length != digest.length) return lv::kErrBadArgument;
    if (std::strncmp(documentDigest->oid, digest.oid, sizeof digest.oid) != 0) return lv::kErrBadArgument;
    return lv::kOk;
}

} // namespace

bool IsTokenPresent(const TimeStampToken* token) {
    return token != nullptr && token->data != nullptr && token->length != 0;
}

bool IsBlobPresent(const CertificateBlob* blob) {
    return blob != nullptr && blob->data != nullptr && blob->length != 0;
}

int CheckDigestRecord(const DigestRecord& digest) { return CheckDigest(digest.oid, digest.length, false); }

int CheckDigestRecordV1(const DigestRecordV1& digest) { return CheckDigest(digest.oid, digest.length, true); }

int CheckDigestPair(const DigestRecord& digest, const DigestRecord* documentDigest) {
    return CheckPair(digest, documentDigest, CheckDigestRecord);
}

int CheckDigestPair(const DigestRecordV1& digest, const DigestRecordV1* documentDigest) {
    return CheckPair(digest, documentDigest, CheckDigestRecordV1);
}

int CheckCertificateFormat(std::uint32_t format) {
    return format >= CertificateFormatDetect && format <= CertificateFormatPem ? lv::kOk : lv::kErrCertificateFormat;
}

int CheckProxySettings(const ProxySettings& s, bool (*isWindow)(void* handle)) {
    // Mode 1 returns before the other fields are read, so their contents cannot make it fail.
    if (s.mode == 1) return lv::kOk;
    if (s.mode != 0 && s.mode != 2) return lv::kErrBadArgument;
    if (s.mode == 2 && !Ended(s.proxy)) return lv::kErrStringTooLong;
    if (s.interactive == 1) {
        // A null parent needs no callback; a parent that is set fails when there is no callback to
        // confirm it.
        if (s.parent != nullptr && (isWindow == nullptr || !isWindow(s.parent))) return lv::kErrNotAWindow;
        return lv::kOk;
    }
    if (s.interactive == 0) {
        for (const auto& text : s.auth)
            if (!Ended(text)) return lv::kErrStringTooLong;
        return lv::kOk;
    }
    return lv::kErrBadArgument;
}

ProxySettings CommunicationCopy(const ProxySettings& s) {
    // Value-initialising leaves the owner window null, and the auth texts empty unless they are
    // copied below.
    ProxySettings copy{};
    copy.mode = s.mode;
    CopyCut(copy.proxy, s.proxy);
    copy.interactive = s.interactive;
    if (s.interactive == 0)
        for (int i = 0; i < 3; ++i)
            CopyCut(copy.auth[i], s.auth[i]);
    return copy;
}

} // namespace keldorutil
