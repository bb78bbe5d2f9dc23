// Records of the PDF time-stamp library, shared with every caller.
//
// The core library's records (DigestRecord, CertificateBlob, TimeStampToken) come from keldor.h;
// this header adds the library's own. Layouts are part of the exported interface: field order and
// widths never change (x86-64 natural alignment, no packing, pointers 8 bytes), and the assertions
// at the end hold every caller to them. Passwords are byte strings of the given length, not
// terminated. The library keeps no request record beyond the call.
#ifndef PDFTS_KELDORPDFRECORDS_H
#define PDFTS_KELDORPDFRECORDS_H

#include "keldor.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A document handle made by KELDORPDFDocOpenFile or KELDORPDFDocOpenMemory and ended by
// KELDORPDFDocClose. Callers only hold the pointer.
typedef struct KELDORPDFDocument KELDORPDFDocument;

// Open flags: exactly one of Read and Update; ShareDenyNone only with Read.
enum DocumentOpenFlags {
    DocumentOpenRead = 1,          // the handle is a source document
    DocumentOpenUpdate = 2,        // the handle receives the result of one writing operation
    DocumentOpenOverwrite = 4,     // at close the work file replaces an existing target
    DocumentOpenShareDenyNone = 8, // others may read and write the source meanwhile
};

// The older exports' passwords (at most 32 bytes each). The engine declares the same record under
// the same guard.
#ifndef LV_PDFPASSWORDS_DEFINED
#define LV_PDFPASSWORDS_DEFINED
typedef struct PDFPasswords {
    char ownerPassword[32];
    uint32_t ownerPasswordLength;
    char userPassword[32];
    uint32_t userPasswordLength;
} PDFPasswords;
#endif

// The Ex2/Ex3 exports' passwords (at most 127 bytes each).
typedef struct PDFPasswordsEx3 {
    char ownerPassword[128];
    uint32_t ownerPasswordLength;
    char userPassword[128];
    uint32_t userPasswordLength;
} PDFPasswordsEx3;

typedef struct PDFDocumentRequest {
    KELDORPDFDocument* document; // opened with the Read flag
    PDFPasswords* passwords;     // null: no password
} PDFDocumentRequest;

typedef struct PDFDocumentRequestEx3 {
    KELDORPDFDocument* document;
    PDFPasswordsEx3* passwords;
} PDFDocumentRequestEx3;

typedef struct PDFOutputRequest {
    KELDORPDFDocument* output; // opened with the Update flag and not yet written
    char workFolder[256];      // at most 255 characters; empty: the temporary folder
} PDFOutputRequest;

// Certificates and CRLs of one stamp's entry in the document security store.
typedef struct VRIMaterial {
    CertificateBlob** certificates; // certificateCount pointers
    CertificateBlob** crls;         // crlCount pointers
    uint32_t certificateCount;
    uint32_t crlCount;
    char tu[32]; // /TU without its "D:"; not terminated when it fills all 32 bytes
} VRIMaterial;

// The fields every list entry shares after its next pointer (offsets 8 to 75).
#define KELDORPDF_LIST_ENTRY_FIELDS                                                                         \
    uint8_t* token; /* copy of the DER token (library-allocated) or null */                                 \
    uint32_t tokenLength;                                                                                   \
    uint32_t reserved0;                                                                                     \
    int32_t status;         /* VerificationStatus: 2500 in the lists */                                     \
    int32_t timeZoneId;     /* /TimeZoneInfo element 0 */                                                   \
    int32_t timeZoneOffset; /* /TimeZoneInfo element 1 (minutes) */                                         \
    int32_t sealKind;       /* /ImprintInfo 0: 1 invisible, 2 and 3 visible; 1 for a document time stamp */ \
    int32_t sealBackground; /* /ImprintInfo 1 */                                                            \
    int32_t pageIndex;      /* 0-based page of the field's /P (page count when not in the tree) */          \
    int32_t positionUnit;   /* /ImprintInfo 4 */                                                            \
    int32_t positionMode;   /* /ImprintInfo 5 */                                                            \
    int32_t positionX;      /* /ImprintInfo 2 */                                                            \
    int32_t positionY;      /* /ImprintInfo 3 */                                                            \
    int32_t dateFormat;     /* /ImprintInfo 9 */                                                            \
    int32_t timeFormat;     /* /ImprintInfo 12 */                                                           \
    int32_t reserved;       /* /ImprintInfo 6 */

typedef struct TimeStampListEntryV1 {
    struct TimeStampListEntryV1* next;
    KELDORPDF_LIST_ENTRY_FIELDS
    uint32_t reserved1;
} TimeStampListEntryV1;

typedef struct TimeStampListEntry {
    struct TimeStampListEntry* next;
    KELDORPDF_LIST_ENTRY_FIELDS
    DigestRecord documentDigest; // the signed byte ranges under the token's imprint algorithm
} TimeStampListEntry;

typedef struct TimeStampVRIEntry {
    struct TimeStampVRIEntry* next;
    KELDORPDF_LIST_ENTRY_FIELDS
    DigestRecord documentDigest;
    VRIMaterial* material; // null without a /DSS /VRI entry for the stamp
} TimeStampVRIEntry;

typedef struct TimeStampVRIEntryEx {
    struct TimeStampVRIEntryEx* next;
    KELDORPDF_LIST_ENTRY_FIELDS
    DigestRecord documentDigest;
    VRIMaterial* material;
    uint32_t extensionStamp; // 1: a document time stamp that extends the validity of earlier ones
    uint32_t reserved1;
} TimeStampVRIEntryEx;

// ---- The judgement of later updates ----------------------------------------------------------------

// LaterUpdateNote.verdict: nothing follows the stamp's signed revision; the later updates are all
// allowed; allowed and each adds a time stamp or validation data; one is not allowed. Any other
// value is the code of the failure that kept the updates from being judged.
enum {
    kLaterUpdatesNone = 0,
    kLaterUpdatesAllowed = 1,
    kLaterUpdatesStampsOrValidationData = 2,
    kLaterUpdatesNotAllowed = 3,
};

typedef struct LaterUpdateNote {
    int32_t verdict;
    int32_t signedRevision; // 0 the newest update; -1 when the chain does not hold it
    int32_t ownFilter;      // 1: the stamp's /Filter is this library's
    uint32_t fieldNameLength;
    uint8_t fieldName[256]; // the field's /T as its string holds it (UTF-16 with its mark), cut at 256
    char reason[256];       // for kLaterUpdatesNotAllowed: what the first such update changed
} LaterUpdateNote;

// ---- Document operations ---------------------------------------------------------------------------

// An information entry: name is the /Info key written without "/", value its text in code page 932.
// Byte 128 of name (and of value when writing) must be 0.
typedef struct CustomProperty {
    char name[129];
    char value[129];
} CustomProperty;

// One page that shows at least one image (KELDORPDFGetImages): its largest image.
typedef struct PDFImageEntry {
    int32_t page;   // 1-based, in page-tree order
    int32_t dpi;    // Width x 72 / page width, rounded, when it agrees within 1 with the height's; else -1
    int32_t colour; // 1 RGB, 2 grey, 0 other
    int32_t levels; // 2 to the power /BitsPerComponent (1, 2, 4, 8, 16), else 0
    double widthMm; // the page's MediaBox width (height for /Rotate 90 and 270); 0 for other rotations
    double heightMm;
} PDFImageEntry;

// The newest signature field, for the plug-ins (all zero where a value is not found).
typedef struct SigFieldInfoEx3 {
    uint32_t fieldObjectNumber;
    uint32_t signatureObjectNumber;
    uint32_t signatureGeneration;
    uint32_t sealImageObjectNumber;
    uint32_t sealImageGeneration;
    int32_t encryptP;
    uint8_t encryptO[128];
    uint32_t encryptOLength;
    uint32_t reserved;
    uint64_t signingTimeOffset; // the /M string; 0 for a document time stamp
    uint64_t contentsOffset;    // the /Contents string
    uint64_t sealImageOffset;   // the n2 stream
} SigFieldInfoEx3;

// ---- Verification at a given time and extension of validity -------------------------------------
//
// Long-term validation with the caller's certificates and CRLs at a given time; the store is only read.
typedef struct PDFVerifyAtTimeRequest {
    KELDORPDFDocument* document;
    PDFPasswordsEx3* passwords; // null: no password
    KELDORCertStore* certStore; // required
    int64_t time;               // seconds since 1970 (UTC), above 0
} PDFVerifyAtTimeRequest;

typedef struct LTVTimeStampRequest {
    uint32_t useHTTP3161; // not 0: plain RFC 3161 over HTTP, the service context is ignored
    uint32_t reserved0;
    void* serviceContext; // first 32-bit word 116
    char tsaUrl[256];
    uint32_t timeoutSeconds; // 0: 15 seconds
    uint32_t reserved1;
    ProxySettings* proxy; // may be null
    uint32_t checkMode;   // 1 to 4
    uint32_t reserved2;
    PDFDocumentRequestEx3 source;
    PDFOutputRequest output;
} LTVTimeStampRequest;

// Diagnosis of a broken extension of validity (KELDORPDFIsDefectData, extension states 1 and 2).
typedef struct ExtensionDefectInfo {
    uint32_t present;
    uint32_t noLaterStamp;
    uint32_t singleStore;
    uint32_t storeBeforeLastStamp;
    uint32_t extensionStampChanged;
} ExtensionDefectInfo;

// KELDORPDFIsDefectData2's diagnosis.
typedef struct ExtensionDefectInfo2 {
    uint32_t stampsBeforeStore;
    uint32_t certificateExpired;
    uint32_t plainUpdateBeforeStore;
    uint32_t storeUpdates;
    uint32_t storeRedefinitions;
    uint32_t stampAfterStore;
    uint32_t extensionStampChanged;
    uint32_t damagedStamp;
} ExtensionDefectInfo2;
// ---- Verification ----------------------------------------------------------------------------------

// A verification request. proxy may be null (direct connection); timeoutSeconds 0 lets the utility
// library use its default for each CRL download.
typedef struct PDFVerifyRequest {
    KELDORPDFDocument* document; // opened with the Read flag
    PDFPasswords* passwords;     // null: no password
    uint32_t timeoutSeconds;
    uint32_t reserved;
    ProxySettings* proxy;
} PDFVerifyRequest;

typedef struct PDFVerifyRequestEx3 {
    KELDORPDFDocument* document;
    PDFPasswordsEx3* passwords;
    uint32_t timeoutSeconds;
    uint32_t reserved;
    ProxySettings* proxy;
} PDFVerifyRequestEx3;

// ---- Incremental updates ---------------------------------------------------------------------------

// One cross-reference entry of an update made after a time stamp.
typedef struct IncrementalUpdateEntry {
    int32_t objectNumber;
    int32_t generation;
    int32_t revision; // 0 is the newest update of the file
    int32_t type;     // 0 free, 1 in use, 2 compressed
} IncrementalUpdateEntry;

// The entries of one update (element i of the array holds revision i), ordered by object number,
// then generation; count may be 0.
typedef struct IncrementalUpdate {
    IncrementalUpdateEntry* entries;
    int32_t count;
    uint32_t reserved;
} IncrementalUpdate;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define KELDORPDF_LAYOUT_ASSERT(cond) static_assert(cond, #cond)
#else
#define KELDORPDF_LAYOUT_ASSERT(cond) _Static_assert(cond, #cond)
#endif

KELDORPDF_LAYOUT_ASSERT(sizeof(PDFPasswords) == 72 && offsetof(PDFPasswords, ownerPasswordLength) == 32 &&
                        offsetof(PDFPasswords, userPassword) == 36 && offsetof(PDFPasswords, userPasswordLength) == 68);
KELDORPDF_LAYOUT_ASSERT(sizeof(PDFPasswordsEx3) == 264 && offsetof(PDFPasswordsEx3, ownerPasswordLength) == 128 &&
                        offsetof(PDFPasswordsEx3, userPassword) == 132 &&
                        offsetof(PDFPasswordsEx3, userPasswordLength) == 260);
KELDORPDF_LAYOUT_ASSERT(sizeof(PDFDocumentRequest) == 16 && offsetof(PDFDocumentRequest, passwords) == 8);
KELDORPDF_LAYOUT_ASSERT(sizeof(PDFDocumentRequestEx3) == 16 && offsetof(PDFDocumentRequestEx3, passwords) == 8);
KELDORPDF_LAYOUT_ASSERT(sizeof(PDFOutputRequest) == 264 && offsetof(PDFOutputRequest, workFolder) == 8);
KELDORPDF_LAYOUT_ASSERT(sizeof(VRIMaterial) == 56 && offsetof(VRIMaterial, crls) == 8 &&
                        offsetof(VRIMaterial, certificateCount) == 16 && offsetof(VRIMaterial, crlCount) == 20 &&
                        offsetof(VRIMaterial, tu) == 24);
KELDORPDF_LAYOUT_ASSERT(sizeof(TimeStampListEntryV1) == 80 && offsetof(TimeStampListEntryV1, token) == 8 &&
                        offsetof(TimeStampListEntryV1, tokenLength) == 16 &&
                        offsetof(TimeStampListEntryV1, status) == 24 &&
                        offsetof(TimeStampListEntryV1, timeZoneId) == 28 &&
                        offsetof(TimeStampListEntryV1, reserved) == 72);
KELDORPDF_LAYOUT_ASSERT(sizeof(TimeStampListEntry) == 336 && offsetof(TimeStampListEntry, status) == 24 &&
                        offsetof(TimeStampListEntry, sealKind) == 36 && offsetof(TimeStampListEntry, pageIndex) == 44 &&
                        offsetof(TimeStampListEntry, positionX) == 56 &&
                        offsetof(TimeStampListEntry, dateFormat) == 64 &&
                        offsetof(TimeStampListEntry, reserved) == 72 &&
                        offsetof(TimeStampListEntry, documentDigest) == 76);
KELDORPDF_LAYOUT_ASSERT(sizeof(TimeStampVRIEntry) == 344 && offsetof(TimeStampVRIEntry, documentDigest) == 76 &&
                        offsetof(TimeStampVRIEntry, material) == 336);
KELDORPDF_LAYOUT_ASSERT(sizeof(TimeStampVRIEntryEx) == 352 && offsetof(TimeStampVRIEntryEx, material) == 336 &&
                        offsetof(TimeStampVRIEntryEx, extensionStamp) == 344);

KELDORPDF_LAYOUT_ASSERT(sizeof(CustomProperty) == 258 && offsetof(CustomProperty, value) == 129);
KELDORPDF_LAYOUT_ASSERT(sizeof(PDFImageEntry) == 32 && offsetof(PDFImageEntry, levels) == 12 &&
                        offsetof(PDFImageEntry, widthMm) == 16 && offsetof(PDFImageEntry, heightMm) == 24);
KELDORPDF_LAYOUT_ASSERT(sizeof(SigFieldInfoEx3) == 184 && offsetof(SigFieldInfoEx3, encryptP) == 20 &&
                        offsetof(SigFieldInfoEx3, encryptO) == 24 && offsetof(SigFieldInfoEx3, encryptOLength) == 152 &&
                        offsetof(SigFieldInfoEx3, signingTimeOffset) == 160 &&
                        offsetof(SigFieldInfoEx3, contentsOffset) == 168 &&
                        offsetof(SigFieldInfoEx3, sealImageOffset) == 176);
KELDORPDF_LAYOUT_ASSERT(sizeof(LTVTimeStampRequest) == 576 && offsetof(LTVTimeStampRequest, tsaUrl) == 16 &&
                        offsetof(LTVTimeStampRequest, proxy) == 280 &&
                        offsetof(LTVTimeStampRequest, checkMode) == 288 &&
                        offsetof(LTVTimeStampRequest, source) == 296 && offsetof(LTVTimeStampRequest, output) == 312);
KELDORPDF_LAYOUT_ASSERT(sizeof(ExtensionDefectInfo) == 20 && sizeof(ExtensionDefectInfo2) == 32);
KELDORPDF_LAYOUT_ASSERT(sizeof(PDFVerifyRequest) == 32 && offsetof(PDFVerifyRequest, timeoutSeconds) == 16 &&
                        offsetof(PDFVerifyRequest, proxy) == 24);
KELDORPDF_LAYOUT_ASSERT(sizeof(PDFVerifyRequestEx3) == 32 && offsetof(PDFVerifyRequestEx3, proxy) == 24);
KELDORPDF_LAYOUT_ASSERT(sizeof(PDFVerifyAtTimeRequest) == 32 && offsetof(PDFVerifyAtTimeRequest, certStore) == 16 &&
                        offsetof(PDFVerifyAtTimeRequest, time) == 24);
KELDORPDF_LAYOUT_ASSERT(sizeof(IncrementalUpdateEntry) == 16 && offsetof(IncrementalUpdateEntry, type) == 12);
KELDORPDF_LAYOUT_ASSERT(sizeof(IncrementalUpdate) == 16 && offsetof(IncrementalUpdate, count) == 8);

#undef KELDORPDF_LAYOUT_ASSERT

#endif
