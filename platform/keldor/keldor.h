// Outside core library: digests, RFC 3161 tokens (information, verification, creation over HTTP),
// certificate stores and connection settings.
//
// Every function answers an int result: 1 on success, otherwise a code of the shared result space
// (enum below). Records are plain C layouts shared with every caller (x86-64 natural alignment, no
// packing); their field order and widths never change, whatever a caller compiles them into.
//
// Ownership in brief:
// - Buffers handed in (token bytes, certificate blobs, token buffers) stay the caller's; the library
//   copies what it keeps. A certificate store and its list nodes belong to the library from
//   KELDORCreateCertStore to KELDORFreeCertStore; callers may read the two lists, never change them.
// - Token creation writes into the caller's TimeStampTokenBuffer and never replaces its data pointer.
//   KELDORFreeMemory releases only memory this library handed out, so it is safe on any buffer.
// - Connection settings (KELDORSetProxy, KELDORSetUser) are process-wide; calls that read them may
//   run on any thread.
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
    KELDOR_ERR_STRING_TOO_LONG = 1003,
    KELDOR_ERR_NO_MEMORY = 1005,

    // Communication with a TSA (also the communication library's codes).
    KELDOR_COMM_CONNECT = 1202,    // no connection, time-out: worth trying again
    KELDOR_COMM_BAD_REPLY = 1203,  // an answer came but is unusable (HTTP status, type, size,
                                   // not a reply to this request)
    KELDOR_COMM_TRANSFER = 1204,   // the connection broke during the transfer: worth trying again
    KELDOR_COMM_PROXY_AUTH = 1205, // the proxy wants credentials that were not given
    KELDOR_USER_NOT_SET = 1206,    // KELDORGetUser: no user record was set

    KELDOR_ERR_CERT_FORMAT = 1500, // certificate format code not 1, 2 or 3
    KELDOR_ERR_NO_TSA_CERT = 1700, // the token carries no TSA certificate
    KELDOR_ERR_NO_TAC = 1701,      // the token carries no Time Attribute Certificate
    KELDOR_ERR_SERVICE = 1900,     // the TSA refused the request (PKIStatus not granted)

    // Token verification.
    KELDOR_VERIFY_UNREADABLE = 2001,        // not a signed RFC 3161 token
    KELDOR_VERIFY_IMPRINT_ALGORITHM = 2002, // the imprint uses another digest algorithm
    KELDOR_VERIFY_IMPRINT = 2003,           // the imprint differs from the digest
    KELDOR_VERIFY_SIGNATURE = 2004,         // the signature does not verify
    KELDOR_VERIFY_SIGNER_BINDING = 2005,    // signer certificate not the one the token names
    KELDOR_VERIFY_CERT_INVALID = 2010,      // wrong purpose, bad issuer, broken certificate
    KELDOR_VERIFY_CERT_EXPIRED = 2011,      // outside its validity period (also not yet valid)
    KELDOR_VERIFY_CERT_REVOKED = 2012,
    KELDOR_VERIFY_NO_ANCHOR = 2013,      // the chain reaches no certificate of the store
    KELDOR_VERIFY_CRL_EXPIRED = 2014,    // a needed CRL is missing, stale or broken
    KELDOR_VERIFY_UNTRUSTED_ROOT = 2015, // the chain ends at a self-signed certificate that
                                         // is not in the store
};

// Digest algorithm ids of KELDORHashInitEx.
enum {
    KELDOR_HASH_SHA1 = 1,
    KELDOR_HASH_MD5 = 2,
    KELDOR_HASH_SHA256 = 3,
    KELDOR_HASH_SHA384 = 4,
    KELDOR_HASH_SHA512 = 5,
};

// Certificate and CRL encodings (CertificateBlob.format): detect, DER, PEM. Detection: DER when one
// of the first three bytes has its high bit set, else PEM.
enum {
    KELDOR_FORMAT_DETECT = 1,
    KELDOR_FORMAT_DER = 2,
    KELDOR_FORMAT_PEM = 3,
};

// A digest with its algorithm's dotted OID, as KELDORHashFinalEx fills it.
typedef struct DigestRecord {
    char oid[128];
    uint8_t digest[128];
    uint32_t length;
} DigestRecord;

// The older digest record (up to 40 digest bytes).
typedef struct DigestRecordV1 {
    char oid[128];
    uint8_t digest[40];
    uint32_t length;
} DigestRecordV1;

// A DER-encoded RFC 3161 time-stamp token (a CMS ContentInfo).
typedef struct TimeStampToken {
    uint8_t* data;
    uint32_t length;
} TimeStampToken;

// The caller's buffer for a new token: length is the capacity on input and the token's length on
// output. The two trailing members are reserved; callers clear them.
typedef struct TimeStampTokenBuffer {
    uint8_t* data;
    uint32_t length;
    uint64_t reserved1;
    uint8_t reserved2;
} TimeStampTokenBuffer;

// A token request. option1: ask for the TSA certificate (certReq); option2: send a nonce. Every
// caller sets both to 1. An empty policy asks for the TSA's default policy.
typedef struct TimeStampRequest {
    DigestRecord digest;
    char policy[128];
    uint32_t option1;
    uint32_t option2;
} TimeStampRequest;

// Where a token request goes: the TSA's http:// or https:// URL (zero-terminated), the time-out of
// the whole exchange (0: 15000 ms) and an owner window for prompts (unused here).
typedef struct KELDORConnection {
    char url[256];
    uint32_t timeoutMs;
    void* parent;
} KELDORConnection;

// Connection settings. mode 0: direct connection; 1: the system's proxy settings (the http_proxy
// family of environment variables); 2: the proxy in `proxy`. interactive 1: credentials may be
// asked for (there is no one to ask here, so a proxy that wants them gives
// KELDOR_COMM_PROXY_AUTH [1205]); 0: auth[0] is the user name and auth[1] the password for the
// proxy, auth[2] is not used. Only the fields before `parent` are read, so a caller may hand in a
// record that ends there.
typedef struct ProxySettings {
    int32_t mode;
    char proxy[128];
    uint32_t interactive;
    char auth[3][256];
    void* parent;
} ProxySettings;

// A certificate or CRL in memory.
typedef struct CertificateBlob {
    uint8_t* data;
    uint32_t length;
    uint32_t format;
} CertificateBlob;

// A node of a certificate store's lists: a private copy of the bytes, their format (2 DER or 3 PEM
// as found when added) and the next node.
typedef struct KELDORCertNode {
    uint8_t* data;
    uint32_t length;
    uint32_t format;
    struct KELDORCertNode* next;
} KELDORCertNode;

enum { KELDOR_CERT_STORE_TAG = 24 };

// Certificates and CRLs for a verification: tag 24 while valid; both lists in the order added.
typedef struct KELDORCertStore {
    uint32_t tag;
    KELDORCertNode* caCertificates;
    KELDORCertNode* crls;
} KELDORCertStore;

// Token information (1048 bytes). Callers set `size` to 1048 and zero the rest before the call.
// Texts are zero-terminated. serial holds the big-endian serial number bytes.
typedef struct KELDORTimeStampInfo {
    uint64_t size;
    int32_t version;
    char policy[128];
    char hashAlgorithm[128];
    uint8_t digest[128];
    int32_t digestLength;
    uint8_t serial[40];
    int32_t serialLength;
    char genTime[32]; // GeneralizedTime text as the token holds it, e.g. 20240101120000Z
    int32_t accuracySeconds;
    int32_t accuracyMillis;
    int32_t accuracyMicros;
    int32_t ordering; // 1 = true
    int32_t nonceLength;
    uint8_t nonce[32];
    uint8_t reserved[8];
    char tsaName[512]; // the TSA name as text (a directory name in RFC 2253 form), or empty
} KELDORTimeStampInfo;

// The older token information record (880 bytes); digest and serial are cut to their fields.
typedef struct KELDORTimeStampInfoV1 {
    int32_t version;
    char policy[128];
    char hashAlgorithm[128];
    uint8_t digest[40];
    int32_t digestLength;
    uint32_t serial[2]; // low 64 bits of the serial number, high word first
    char genTime[32];
    int32_t accuracySeconds;
    int32_t accuracyMillis;
    int32_t accuracyMicros;
    int32_t ordering;
    uint8_t reserved[8];
    char tsaName[512];
} KELDORTimeStampInfoV1;

// The user record of KELDORSetUser / KELDORGetUser: a kind word (callers set 1) and free bytes.
typedef struct KELDORUser {
    uint32_t kind;
    uint8_t data[516];
} KELDORUser;

// Time Attribute Certificate records.
typedef struct TacCertificateInfo {
    int32_t version;
    char holder[512];
    char hashAlgorithm[128];
    uint8_t hashValue[40];
    int32_t hashLength;
    char issuer[512];
    uint32_t serial[2]; // high word first
    char validityStart[32];
    char validityEnd[32];
    char signatureAlgorithm[128];
    uint8_t signatureValue[1024];
    int32_t signatureLength;
} TacCertificateInfo;

typedef struct TimingMetricsRecord {
    char auditedTime[32];
    float offset;
    float delay;
    char expiration[32];
} TimingMetricsRecord;

typedef struct TimingPolicyRecord {
    char policy[128];
    float offset;
    float delay;
} TimingPolicyRecord;

typedef struct KELDORHashContext* KELDORHashHandle;

// ---- Digests --------------------------------------------------------------------------------

// Starts a digest context; *ctx receives it (null on failure).
KELDOR_API int KELDORHashInitEx(KELDORHashHandle* ctx, int algorithm);
// Adds bytes to an open context.
KELDOR_API int KELDORHashUpdateEx(KELDORHashHandle ctx, const void* data, size_t length);
// A second open context in the state of ctx (*copy, null on failure): bytes fed once can end in
// several digests, e.g. byte ranges that share their first range.
KELDOR_API int KELDORHashDuplicateEx(KELDORHashHandle ctx, KELDORHashHandle* copy);
// Writes digest, length and OID into *out and always releases the context (also when out is null,
// which is how an unfinished context is dropped).
KELDOR_API int KELDORHashFinalEx(KELDORHashHandle ctx, DigestRecord* out);

// ---- Library ----------------------------------------------------------------------------------

// Writes the library's version into whichever pointers are not null.
KELDOR_API int KELDORGetSoftwareVer(int* major, int* minor, int* build);

// ---- Token information --------------------------------------------------------------------------

// Fills *info from the token. KELDOR_ERR_BAD_ARGUMENT [1001]: null arguments, an empty token or
// info->size not 1048; KELDOR_VERIFY_UNREADABLE [2001]: the token cannot be read.
KELDOR_API int KELDORGetTimeStampInfoEx(const TimeStampToken* token, KELDORTimeStampInfo* info);
// The same into the older record (zeroed first).
KELDOR_API int KELDORGetTimeStampInfo(const TimeStampToken* token, KELDORTimeStampInfoV1* info);

// Copies the TSA's certificate (the signer's, DER) into out->data, whose capacity is out->length;
// sets out->length to its length and out->format to 2. KELDOR_ERR_BUFFER_TOO_SMALL [1002]: too small
// (out->length then holds the length needed); KELDOR_ERR_NO_TSA_CERT [1700]: the token holds no
// signer certificate; KELDOR_VERIFY_UNREADABLE [2001]: unreadable token.
KELDOR_API int KELDORGetTSACert(const TimeStampToken* token, CertificateBlob* out);

// ---- Certificate stores ----------------------------------------------------------------------------

// A new, empty store, or null when memory is short.
KELDOR_API KELDORCertStore* KELDORCreateCertStore(void);
// Appends a copy of a CA certificate (format 1, 2 or 3). KELDOR_ERR_BAD_ARGUMENT [1001]: not a store,
// no bytes, or bytes that are not a certificate; KELDOR_ERR_CERT_FORMAT [1500]: bad format code.
KELDOR_API int KELDORAddCACert(KELDORCertStore* store, const CertificateBlob* certificate);
// Appends a copy of a CRL (format 1, 2 or 3); codes as KELDORAddCACert.
KELDOR_API int KELDORAddCRL(KELDORCertStore* store, const CertificateBlob* crl);
// Frees the lists and the store; its tag is cleared first. KELDOR_ERR_BAD_ARGUMENT [1001]: null or
// not a store.
KELDOR_API int KELDORFreeCertStore(KELDORCertStore* store);

// ---- Verification ---------------------------------------------------------------------------------
//
// Checks, in order: the token is a signed TSTInfo (KELDOR_VERIFY_UNREADABLE [2001]); its signature
// verifies with the signer certificate (KELDOR_VERIFY_SIGNATURE [2004]), which is the one the
// signed signing-certificate attribute names (KELDOR_VERIFY_SIGNER_BINDING [2005]); the imprint
// carries the digest's algorithm (KELDOR_VERIFY_IMPRINT_ALGORITHM [2002]) and bytes
// (KELDOR_VERIFY_IMPRINT [2003]); the signer certificate is a TSA certificate (critical
// extendedKeyUsage timeStamping only; else KELDOR_VERIFY_CERT_INVALID [2010]) within its validity
// period at the check time (KELDOR_VERIFY_CERT_EXPIRED [2011]).
// With a store, the signer certificate's chain must also end at a self-signed certificate of the
// store (its anchor; the store's other certificates only help to build the chain):
// KELDOR_VERIFY_NO_ANCHOR [2013] when no anchor is reached, KELDOR_VERIFY_UNTRUSTED_ROOT [2015] when
// the chain ends at a self-signed certificate that is not in the store. An empty store never
// verifies. When the store holds CRLs, every certificate of the chain but the anchor needs a current
// CRL of its issuer: KELDOR_VERIFY_CERT_REVOKED [2012] revoked, KELDOR_VERIFY_CRL_EXPIRED [2014] CRL
// missing, stale or broken; a store without CRLs means no revocation check. Without a store only the
// token itself is checked.
//
// tsaCertificate may name the signer certificate when the token does not carry it (null: the
// token's own); KELDOR_ERR_NO_TSA_CERT [1700] when no signer certificate is found. The check time
// is now, or `time` (seconds since 1970, UTC, above 0) for the at-time form.
// KELDOR_ERR_BAD_ARGUMENT [1001]: bad arguments (also a digest record of an unknown algorithm or
// with the wrong length).
KELDOR_API int KELDORVerifyTimeStampTokenEx(const TimeStampToken* token, const DigestRecord* digest,
                                            const CertificateBlob* tsaCertificate, const KELDORCertStore* store);
KELDOR_API int KELDORVerifyTimeStampTokenExAtTime(const TimeStampToken* token, const DigestRecord* digest,
                                                  const CertificateBlob* tsaCertificate, const KELDORCertStore* store,
                                                  int64_t time);
// The same with the older digest record.
KELDOR_API int KELDORVerifyTimeStampToken(const TimeStampToken* token, const DigestRecordV1* digest,
                                          const CertificateBlob* tsaCertificate, const KELDORCertStore* store);

// ---- Connection settings ----------------------------------------------------------------------------

// Takes the proxy settings for every later request (copied). KELDOR_ERR_BAD_ARGUMENT [1001]: mode not
// 0..2 or interactive not 0/1; KELDOR_ERR_STRING_TOO_LONG [1003]: a text not ended within its field.
KELDOR_API int KELDORSetProxy(const ProxySettings* settings);
// Keeps a copy of the user record. KELDOR_ERR_BAD_ARGUMENT [1001]: null.
KELDOR_API int KELDORSetUser(const KELDORUser* user);
// Copies the kept user record out: 1; KELDOR_USER_NOT_SET [1206] when none was set (out untouched);
// KELDOR_ERR_BAD_ARGUMENT [1001]: null.
KELDOR_API int KELDORGetUser(KELDORUser* out);

// ---- Token creation ---------------------------------------------------------------------------------
//
// Sends a TimeStampReq over request->digest (with a random nonce and certReq as the options say)
// as an HTTP POST of type application/timestamp-query to connection->url, within the connection's
// time-out and the proxy settings. The reply must be HTTP 200 of type application/timestamp-reply,
// at most 256 KiB, a granted TimeStampResp whose token answers this request (nonce, imprint and a
// requested policy); then the DER token is copied into out and out->length set to its length.
// KELDOR_ERR_BAD_ARGUMENT [1001]: bad arguments (no URL, not http:// or https://, unknown digest
// algorithm, null data); KELDOR_ERR_BUFFER_TOO_SMALL [1002]: out is too small (out->length then holds
// the token's length); KELDOR_COMM_CONNECT [1202] to KELDOR_COMM_PROXY_AUTH [1205]: communication
// (codes above); KELDOR_ERR_SERVICE [1900]: the TSA refused. out->data is never replaced.
KELDOR_API int KELDORHTTP3161CreateTimeStampToken(const KELDORConnection* connection, const TimeStampRequest* request,
                                                  TimeStampTokenBuffer* out);
// The service road: the same exchange; the opaque service context is accepted and not used.
KELDOR_API int KELDORCreateTimeStampTokenEx(void* serviceContext, const KELDORConnection* connection,
                                            const TimeStampRequest* request, TimeStampTokenBuffer* out);
// Why the TSA refused: its reply's PKIStatusInfo behind the calling thread's last
// KELDOR_ERR_SERVICE [1900] from a token creation. Each creation first clears it, so status 0
// means the thread's last creation was not refused. text is the reply's first status string,
// printable ASCII only (other bytes become '?'), cut at 255 characters.
typedef struct KELDORRefusal {
    int32_t status;       // PKIStatus: 2 rejection, 3 waiting, 4 revocation warning, 5 revocation notification
    uint32_t failureInfo; // PKIFailureInfo bits: 1 << 0 badAlg, 1 << 2 badRequest, 1 << 5 badDataFormat,
                          // 1 << 14 timeNotAvailable, 1 << 15 unacceptedPolicy, 1 << 16 unacceptedExtension,
                          // 1 << 17 addInfoNotAvailable, 1 << 25 systemFailure
    char text[256];
} KELDORRefusal;
// KELDOR_ERR_BAD_ARGUMENT [1001]: null.
KELDOR_API int KELDORGetLastRefusal(KELDORRefusal* out);
// Releases memory this library attached to the buffer (none today) and clears the buffer's data and
// length in that case; a buffer whose data is the caller's own is left untouched.
// KELDOR_ERR_BAD_ARGUMENT [1001]: null.
KELDOR_API int KELDORFreeMemory(TimeStampTokenBuffer* buffer);

// ---- Time Attribute Certificates ------------------------------------------------------------------
//
// No authority here issues them: KELDORGetTAC answers KELDOR_ERR_NO_TAC [1701] for every readable
// token (KELDOR_VERIFY_UNREADABLE [2001] for an unreadable one, KELDOR_ERR_BAD_ARGUMENT [1001] for
// null arguments); the three readers answer KELDOR_ERR_NO_TAC [1701] for any input
// (KELDOR_ERR_BAD_ARGUMENT [1001] for null arguments) and zero their record.
KELDOR_API int KELDORGetTAC(const TimeStampToken* token, CertificateBlob* out);
KELDOR_API int KELDORGetTACCertInfo(const CertificateBlob* tac, TacCertificateInfo* out);
KELDOR_API int KELDORGetTACTimingMetrics(const CertificateBlob* tac, TimingMetricsRecord* out);
KELDOR_API int KELDORGetTACTimingPolicy(const CertificateBlob* tac, TimingPolicyRecord* out);

#ifdef __cplusplus
}
#endif

#endif
