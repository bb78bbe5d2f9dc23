// Time-stamp creation: the request records of the creation exports and the exports themselves.
// Included by keldorpdf.h; the rules stated there (module state, argument order, result codes, no
// exception out) hold for every export here.
//
// Every request form is converted into one internal TimeStampCreationRequest and checked in a fixed
// order (the first failing check is the result; nothing is written then): token buffer capacity
// below 4096 1002, its data null 1006; request null 1006; service context (service road only) null
// or its first u32 not 116 1300; URL above 255 characters 1201; the source request (3050, 3053,
// 3453, 3454); the output handle (3050, 3055, 3053); work folder 1003 / 3102; checkMode 3103;
// zoneKey 3100, zoneOffsetMinutes 3101; SealOptions 3104 to 3110; proxy settings 3111 to 3117 (the
// request's, then the VerifyConnectionOptions block's).
//
// A creation writes the source followed by one incremental update into the output handle, which is
// marked written for good at the start of the creation (whatever the outcome, a second creation
// into it gets 3055). On any failure the output is discarded: a memory output is zero-filled, a file
// output's work file is deleted, and the target file is never touched. Token request and check
// failures: 3134 token too large for the reserved /Contents, 3150 to 3156 and 3160 the local check
// did not find the token valid (3156 also: a token obtained by plain HTTP whose policy is not the
// maker's), 1202 to 1205 communication; 3130 the document carries a signature with /Reference or
// no further field number is left; 3131 no such page; 3161 the re-verification of mode 2 failed.
// A visible seal (sealKind 2 or 3) also fails with 3132 when it does not lie wholly inside the
// page box, 3133 when a seal template of keldorimprt is missing, 3400 for a malformed page tree or
// a page turned by other than a multiple of 90 degrees, and 1000 when the token's date or time text
// would not fit the room the seal keeps for it (nothing is ever moved in the written update).
#ifndef PDFTS_KELDORPDFCREATION_H
#define PDFTS_KELDORPDFCREATION_H

#include "keldorpdf.h"

#ifdef __cplusplus
extern "C" {
#endif

// The seal of a new stamp: sealKind 1 an invisible document time stamp (the other fields are then
// ignored), 2 a 70 x 70 pt seal, 3 a 205 x 26 pt seal. x and y place the seal's lower-left corner
// (origin 2) or its upper-left corner measured down from the top (origin 1) on the page as it is
// shown, that is turned by its /Rotate.
typedef struct SealOptions {
    uint32_t sealKind;   // 1..3 (3104)
    uint32_t background; // 1 opaque, 2 transparent, 3 semi-transparent (3105)
    int32_t pageIndex;   // 0-based; negative counts from the end (3131 at creation)
    uint32_t unit;       // 1 mm, 2 inch, 3 point (3107)
    uint32_t origin;     // 1 y from the top, 2 from the bottom (3106)
    uint32_t x;
    uint32_t y;
    uint32_t dateFormat; // 1..15 (3108)
    uint32_t timeFormat; // 1..4 (3109)
    uint32_t reserved;   // 0..1 (3110)
} SealOptions;

// How the library checks a token it has just received.
enum TimeStampCheckMode {
    TimeStampCheckFull = 1,          // issuer chain and revocation lists
    TimeStampCheckSignatureOnly = 2, // the token's own signature
    TimeStampCheckNone = 3,
    TimeStampCheckChain = 4, // issuer chain without revocation lists
};

// What a creation does: 0 checks and builds everything without asking a TSA and keeps nothing;
// 1 creates and keeps the output; 2 also verifies the output (verifyStatusOut gets the status
// when that fails).
enum CreationMode {
    CreationModeDryRun = 0,
    CreationModeCreate = 1,
    CreationModeCreateAndVerify = 2,
};

// The connection of the checks that need one (the full token check, mode 2's verification): when
// a request carries it, it replaces the request's timeout and proxy for them.
typedef struct VerifyConnectionOptions {
    uint32_t timeoutSeconds;
    ProxySettings* proxy; // may be null
} VerifyConnectionOptions;

typedef struct TimeStampCreationRequest {
    void* serviceContext;    // service road: its first u32 is 116 (1300)
    char tsaUrl[256];        // zero-terminated, at most 255 characters (1201)
    uint32_t timeoutSeconds; // 0: 15 seconds
    ProxySettings* proxy;    // may be null
    uint32_t checkMode;      // TimeStampCheckMode (3103)
    PDFDocumentRequestEx3 source;
    PDFOutputRequest output;
    uint32_t zoneKey;          // 1 explicit offset, 2..23 built-in zones (3100)
    int32_t zoneOffsetMinutes; // zoneKey 1: -720..+840 (3101)
    SealOptions seal;
} TimeStampCreationRequest;

// The older form: the same with the 32-byte passwords.
typedef struct TimeStampCreationRequestV1 {
    void* serviceContext;
    char tsaUrl[256];
    uint32_t timeoutSeconds;
    ProxySettings* proxy;
    uint32_t checkMode;
    PDFDocumentRequest source;
    PDFOutputRequest output;
    uint32_t zoneKey;
    int32_t zoneOffsetMinutes;
    SealOptions seal;
} TimeStampCreationRequestV1;

typedef struct TimeStampCreationRequestEx3 {
    TimeStampCreationRequest request;
    VerifyConnectionOptions connection;
} TimeStampCreationRequestEx3;

typedef struct TimeStampCreationRequestEx4 {
    uint32_t useHTTP3161; // not 0: a plain RFC 3161 request over HTTP; serviceContext is ignored
    TimeStampCreationRequest request;
    VerifyConnectionOptions connection;
} TimeStampCreationRequestEx4;

// The plain RFC 3161 forms carry no service context.
typedef struct HTTP3161CreationRequest {
    char tsaUrl[256];
    uint32_t timeoutSeconds;
    ProxySettings* proxy;
    uint32_t checkMode;
    PDFDocumentRequestEx3 source;
    PDFOutputRequest output;
    uint32_t zoneKey;
    int32_t zoneOffsetMinutes;
    SealOptions seal;
} HTTP3161CreationRequest;

typedef struct HTTP3161CreationRequestEx3 {
    HTTP3161CreationRequest request;
    VerifyConnectionOptions connection;
} HTTP3161CreationRequestEx3;

// Service road: the token buffer may be null (a library-owned 4096-byte buffer is used and the
// token is not returned); given, its capacity must be at least 4096 and it receives the token.
KELDORPDF_API int KELDORPDFCreateTimeStamp(const TimeStampCreationRequestV1* request, TimeStampTokenBuffer* token);
KELDORPDF_API int KELDORPDFCreateTimeStampEx2(const TimeStampCreationRequest* request, TimeStampTokenBuffer* token);
KELDORPDF_API int KELDORPDFCreateTimeStampEx3(const TimeStampCreationRequestEx3* request, TimeStampTokenBuffer* token);
// mode above 2 1001; mode 2 without verifyStatusOut 1006; then as above.
KELDORPDF_API int KELDORPDFCreateTimeStampEx4(uint32_t mode, const TimeStampCreationRequestEx4* request,
                                              uint32_t* verifyStatusOut, TimeStampTokenBuffer* token);
// Plain RFC 3161 road.
KELDORPDF_API int KELDORPDFHTTP3161CreateTimeStampEx2(const HTTP3161CreationRequest* request,
                                                      TimeStampTokenBuffer* token);
KELDORPDF_API int KELDORPDFHTTP3161CreateTimeStampEx3(const HTTP3161CreationRequestEx3* request,
                                                      TimeStampTokenBuffer* token);

// Extension of validity: the existing stamps are verified long-term (any overall status but 2501
// and 2509 is the result, 3201 as 3200; a stamp other than 2501, 2509, 2510, 2511 or 3201 gives
// 2530), their certificates and CRLs are written into the document security store (/DSS) with one
// /VRI entry per stamp that has none, and an invisible document time stamp labelled with the
// built-in zone 22 is added, all in one incremental update. 1 when the new TSA certificate outlives
// every earlier stamp's; 3002 when it outlives none, 3003 when only some (the output is written in
// all three cases). Request checks and failures as for the other creations.
typedef struct LTVTimeStampRequestEx {
    LTVTimeStampRequest request;
    VerifyConnectionOptions connection;
} LTVTimeStampRequestEx;

KELDORPDF_API int KELDORPDFCreateLTVTimeStamp(const LTVTimeStampRequest* request, TimeStampTokenBuffer* token);
KELDORPDF_API int KELDORPDFCreateLTVTimeStampEx(const LTVTimeStampRequestEx* request, TimeStampTokenBuffer* token);
// mode above 2 1001; mode 2 without verifyStatusOut 1006; mode 2 verifies the output long-term
// (the new stamp 2501, every earlier one 2510 or 2511, else 3161 with the status stored).
KELDORPDF_API int KELDORPDFCreateLTVTimeStampEx2(uint32_t mode, const LTVTimeStampRequestEx* request,
                                                 uint32_t* verifyStatusOut, TimeStampTokenBuffer* token);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define KELDORPDF_CREATION_ASSERT(cond) static_assert(cond, #cond)
#else
#define KELDORPDF_CREATION_ASSERT(cond) _Static_assert(cond, #cond)
#endif

KELDORPDF_CREATION_ASSERT(sizeof(SealOptions) == 40);
KELDORPDF_CREATION_ASSERT(sizeof(VerifyConnectionOptions) == 16 && offsetof(VerifyConnectionOptions, proxy) == 8);
KELDORPDF_CREATION_ASSERT(
    sizeof(TimeStampCreationRequest) == 616 && offsetof(TimeStampCreationRequest, tsaUrl) == 8 &&
    offsetof(TimeStampCreationRequest, timeoutSeconds) == 264 && offsetof(TimeStampCreationRequest, proxy) == 272 &&
    offsetof(TimeStampCreationRequest, checkMode) == 280 && offsetof(TimeStampCreationRequest, source) == 288 &&
    offsetof(TimeStampCreationRequest, output) == 304 && offsetof(TimeStampCreationRequest, zoneKey) == 568 &&
    offsetof(TimeStampCreationRequest, zoneOffsetMinutes) == 572 && offsetof(TimeStampCreationRequest, seal) == 576);
KELDORPDF_CREATION_ASSERT(sizeof(TimeStampCreationRequestV1) == 616 &&
                          offsetof(TimeStampCreationRequestV1, source) == 288 &&
                          offsetof(TimeStampCreationRequestV1, seal) == 576);
KELDORPDF_CREATION_ASSERT(sizeof(TimeStampCreationRequestEx3) == 632 &&
                          offsetof(TimeStampCreationRequestEx3, connection) == 616);
KELDORPDF_CREATION_ASSERT(sizeof(TimeStampCreationRequestEx4) == 640 &&
                          offsetof(TimeStampCreationRequestEx4, request) == 8 &&
                          offsetof(TimeStampCreationRequestEx4, connection) == 624);
KELDORPDF_CREATION_ASSERT(sizeof(HTTP3161CreationRequest) == 608 && offsetof(HTTP3161CreationRequest, source) == 280 &&
                          offsetof(HTTP3161CreationRequest, zoneKey) == 560 &&
                          offsetof(HTTP3161CreationRequest, seal) == 568);
KELDORPDF_CREATION_ASSERT(sizeof(HTTP3161CreationRequestEx3) == 624 &&
                          offsetof(HTTP3161CreationRequestEx3, connection) == 608);

KELDORPDF_CREATION_ASSERT(sizeof(LTVTimeStampRequestEx) == 592 && offsetof(LTVTimeStampRequestEx, connection) == 576);

#undef KELDORPDF_CREATION_ASSERT

#endif
