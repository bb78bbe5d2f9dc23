// Checks of the exported records, shared by every export that takes them. Each answers 1 when the
// record passes, else the code the exports report.
#ifndef UTILLIB_RECORDCHECKS_H
#define UTILLIB_RECORDCHECKS_H

#include "KeldorUtilRecords.h"

#include <cstdint>

namespace keldorutil {

// A token counts as present when its data is set and its length is not 0.
bool IsTokenPresent(const TimeStampToken* token);
// The same for a certificate or CRL blob.
bool IsBlobPresent(const CertificateBlob* blob);

// 1 when the record's OID text (ended within its field) is SHA-1, MD5, SHA-256, SHA-384 or SHA-512
// and its length is that algorithm's; kErrDigestRejected [1401] otherwise. The record must not be
// null.
int CheckDigestRecord(const DigestRecord& digest);
// The older record: SHA-1, MD5 or SHA-256 only; kErrDigestRejected [1401] otherwise.
int CheckDigestRecordV1(const DigestRecordV1& digest);

// A verification's digest and, when given, the document's digest: each passes its record check
// (kErrDigestRejected [1401]), and the two carry the same OID text and length
// (kErrBadArgument [1001] otherwise).
int CheckDigestPair(const DigestRecord& digest, const DigestRecord* documentDigest);
int CheckDigestPair(const DigestRecordV1& digest, const DigestRecordV1* documentDigest);

// 1 for a CertificateFormat of 1, 2 or 3; kErrCertificateFormat [1500] otherwise.
int CheckCertificateFormat(std::uint32_t format);

// Validates proxy settings in the documented order: mode 1 passes at once; a mode outside 0..2 is
// kErrBadArgument [1001]; mode 2 needs `proxy` ended within its field (kErrStringTooLong [1003]);
// for modes 0 and 2, interactive 1 needs `parent` null or a window (kErrNotAWindow [1006]),
// interactive 0 needs each auth text ended within its field (kErrStringTooLong [1003]), any other
// interactive value is kErrBadArgument [1001]. `isWindow` answers whether a handle is a window.
int CheckProxySettings(const ProxySettings& settings, bool (*isWindow)(void* handle));

// The copy handed to the communication library: mode, proxy, interactive and (only when interactive
// is 0) the auth texts, each text cut to its field; no owner window.
ProxySettings CommunicationCopy(const ProxySettings& settings);

} // namespace keldorutil

#endif
