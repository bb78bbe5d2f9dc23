// Outside communication library: HTTP downloads into a caller's buffer, with the proxy settings
// handed over beforehand.
//
// Results: 1 done; KELDOR_ERR_BAD_ARGUMENT [1001] bad arguments; KELDOR_ERR_BUFFER_TOO_SMALL [1002]
// the resource does not fit the buffer (the transfer is stopped as soon as it would overflow);
// KELDOR_COMM_CONNECT [1202] no connection or time-out; KELDOR_COMM_BAD_REPLY [1203] the server
// answered but not with the resource (HTTP status other than 200); KELDOR_COMM_TRANSFER [1204] the
// transfer broke off; KELDOR_COMM_PROXY_AUTH [1205] the proxy wants credentials that were not
// given. Redirects to http:// or https:// are followed (at most 3); no other scheme is spoken.
#ifndef PLATFORM_KELDORCOMM_KELDORCOMM_H
#define PLATFORM_KELDORCOMM_KELDORCOMM_H

#include "keldor.h"

#include <stdint.h>

#if defined(KELDORCOMM_BUILDING)
#define KELDORCOMM_API __attribute__((visibility("default")))
#else
#define KELDORCOMM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Takes the proxy settings for every later download (the same record and rules as the core
// library's KELDORSetProxy; `parent` is not read). Until the first call downloads go direct.
KELDORCOMM_API int KELDORPRVSetProxy(const ProxySettings* settings);

// Downloads `url` (http:// or https://) into buffer. *length holds the capacity on entry and the
// number of bytes received on success. timeoutMs bounds the whole download (0 or less: 15000);
// ownerWindow is for prompts and is not used here.
KELDORCOMM_API int KELDORPRVGetHTTPFileEx(const char* url, uint8_t* buffer, uint64_t* length, int timeoutMs,
                                          void* ownerWindow);

#ifdef __cplusplus
}
#endif

#endif
