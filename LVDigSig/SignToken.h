// The token request of a signing: one request through the core or the utility library, retried
// as the service's answers allow, into one process-wide buffer, and the failure code a result
// leaves in the document's record.
#ifndef LVDIGSIG_SIGNTOKEN_H
#define LVDIGSIG_SIGNTOKEN_H

#include "keldor.h"

// One request: the result code of the core library or the utility library.
using TokenRequestProc = int (*)(bool http, const KELDORConnection& target, const DigestRecord& digest,
                                 TimeStampTokenBuffer& buffer);
int RequestTimeStampTokenWith(TokenRequestProc request, bool http, const KELDORConnection& target, int tries,
                              int retryCode, const DigestRecord& digest, TimeStampTokenBuffer& buffer);
// 3 tries on 1202, then 2 on 1204 when the first series ended on 1204.
int RequestTokenWithRetries(TokenRequestProc request, bool http, const KELDORConnection& target,
                            const DigestRecord& digest, TimeStampTokenBuffer& buffer);
// The failure code a request result gives: 0 for 1, 2018 for 1900, else result + 30000.
int TokenFailureCode(int result);
// The process-wide 4096-byte token buffer, reset on every call.
TimeStampTokenBuffer& GetTokenBuffer();

#endif
