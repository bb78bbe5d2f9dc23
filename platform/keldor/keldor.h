// Outside core library: digests, time-stamp tokens and certificate stores.
//
// Every function answers an int result: 1 on success, otherwise a code of the shared result space
// (1000 internal, 1001 bad argument, 1002 buffer too small, ...). Records are plain C layouts shared
// with every caller; their field order and widths never change.
#ifndef KELDOR_KELDOR_H
#define KELDOR_KELDOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(KELDOR_BUILDING)
#define KELDOR_API __attribute__((visibility("default")))
#else
#define KELDOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KELDOR_OK = 1,
    KELDOR_ERR_INTERNAL = 1000,
    KELDOR_ERR_BAD_ARGUMENT = 1001,
    KELDOR_ERR_BUFFER_TOO_SMALL = 1002,
    KELDOR_ERR_NO_MEMORY = 1005,
};

// Digest algorithm ids of KELDORHashInitEx.
enum {
    KELDOR_HASH_SHA1 = 1,
    KELDOR_HASH_MD5 = 2,
    KELDOR_HASH_SHA256 = 3,
    KELDOR_HASH_SHA384 = 4,
    KELDOR_HASH_SHA512 = 5,
};

// A digest with its algorithm's dotted OID, as KELDORHashFinalEx fills it.
typedef struct DigestRecord {
    char oid[128];
    uint8_t digest[128];
    uint32_t length;
} DigestRecord;

typedef struct KELDORHashContext* KELDORHashHandle;

// Starts a digest context; *ctx receives it (null on failure).
KELDOR_API int KELDORHashInitEx(KELDORHashHandle* ctx, int algorithm);
// Adds bytes to an open context.
KELDOR_API int KELDORHashUpdateEx(KELDORHashHandle ctx, const void* data, size_t length);
// Writes digest, length and OID into *out and always releases the context (also when out is null,
// which is how an unfinished context is dropped).
KELDOR_API int KELDORHashFinalEx(KELDORHashHandle ctx, DigestRecord* out);

#ifdef __cplusplus
}
#endif

#endif
