// Fetching the TSA certificate of a token into work buffer 0, growing the buffer while the core
// library says it is too small (at most five calls).
#ifndef UTILLIB_TSACERTIFICATEFETCH_H
#define UTILLIB_TSACERTIFICATEFETCH_H

#include "CTovrinutilApp.h"
#include "KeldorUtilRecords.h"

#include <cstdint>
#include <vector>

namespace keldorutil {

// 1: `blob` points at the DER certificate in work buffer 0 (valid until the next fetch);
// kErrBufferTooSmall [1002]: still too small after the fifth call; kErrNoMemory [1005]: the buffer
// could not be grown; any other answer of the core library as it came (kErrNoTsaCert [1700] no TSA
// certificate in the token, kCoreNotASignedToken [2001] unreadable token, ...), which the caller maps
// as it documents.
int FetchTsaCertificate(CTovrinutilApp& app, const TimeStampToken* token, CertificateBlob& blob);

// One call into a fresh 10000-byte buffer (the dialogs' probe, which does not grow): the core
// library's answer; on 1 `blob` points into `buffer`.
int ProbeTsaCertificate(const TimeStampToken* token, std::vector<std::uint8_t>& buffer, CertificateBlob& blob);

} // namespace keldorutil

#endif
