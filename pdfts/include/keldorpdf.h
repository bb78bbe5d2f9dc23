// PDF time-stamp library: exported functions (KELDORPDF...).
//
// Every export (except KELDORPDFGetVerifyMode/SetVerifyMode) switches to the library's module
// state, checks its arguments in a fixed order (the first failing check answers at once and nothing
// has changed), does its work behind an exception barrier and answers an int result code: 1
// success; a KELDORException's own code; 1005 when memory runs out; 1004 for any other exception.
// No exception ever leaves an export. Common codes: 1001 bad value, 1003 path or text too long,
// 1006 null pointer, 1101 file or folder missing, 1104 read-only target, 3050 not a valid handle,
// 3051 file sharing violation, 3052 target exists without the overwrite flag, 3053 bad open
// flags or the handle lacks the mode, 3054 memory too short, 3055 output already written, 3056 work
// file cannot be made, 3057 work file cannot be deleted, 3102 work folder missing, 3200 no time
// stamp, 3400/3401 not a readable PDF, 3450 to 3455 security handler (3453 user password, 3454
// owner password), 2508 a time stamp is malformed.
//
// A handle is read by any number of reading operations, or receives the result of exactly one
// writing operation, and always ends with KELDORPDFDocClose (which publishes an update handle's
// result). Lists are singly linked: the caller owns the head entry, the library allocates the
// rest; release a list only with its matching Free export. The library keeps no parsed document
// between calls and is not re-entrant: calls come from one thread at a time.
// The library creates no threads; every export runs on the caller's thread.
//
// File outputs: a writing operation writes a private work file (in the work folder, else the
// temporary folder) that only KELDORPDFDocClose publishes; any failure removes it. When the work
// file cannot be made, written or published (3056, 1000, 1004, 3051 at close), errno holds the
// system's reason when the call returns. The library does not change signal dispositions: a
// program that wants a write past its file-size limit to fail (EFBIG) rather than kill the
// process ignores SIGXFSZ itself.
#ifndef PDFTS_KELDORPDF_H
#define PDFTS_KELDORPDF_H

#include "KeldorPdfRecords.h"

#if defined(KELDORPDF_BUILDING)
#define KELDORPDF_API __attribute__((visibility("default")))
#else
#define KELDORPDF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Handles --------------------------------------------------------------------------------------
//
// Opens path (at most 255 characters) with DocumentOpenFlags. Read: the file stays open until
// close; without ShareDenyNone nobody else may open it meanwhile (3051 for a second opener).
// Update: the target must not be a read-only file (1104) and must not exist unless Overwrite is
// set (3052); it is left untouched until a writing operation succeeds and the handle is closed.
// Checks in order: path null 1006, too long 1003, out null 1006, flags 3053, folder missing or path
// is a folder 1101, file missing (Read) 1101, 1104, 3052, sharing 3051.
KELDORPDF_API int KELDORPDFDocOpenFile(const char* path, int32_t flags, KELDORPDFDocument** out);
// Over the caller's buffer, which must outlive the handle and never grows. Update: the first 4
// bytes receive the result's length (little-endian) at close, the result follows from byte 4.
// Checks: length 0 1001, out null 1006, flags 3053, buffer null 1006, Update below 4 bytes 3054.
KELDORPDF_API int KELDORPDFDocOpenMemory(uint8_t* buffer, uint32_t length, int32_t flags, KELDORPDFDocument** out);
// Ends the handle and publishes a written update handle: memory: the length prefix; file: the work
// file replaces the target in one step, with the existing target's mode or, for a new target, the
// mode a new file gets under the process umask (1000 when that fails, 3051 when another opener
// holds the target: the work file is removed and the target is as it was; 3057 when even the
// removal failed). A target that is a device node or a FIFO is written through, never replaced
// (1000 with errno ENXIO for a FIFO nobody reads). 3050 for an invalid handle. The handle is gone
// whatever the result.
KELDORPDF_API int KELDORPDFDocClose(KELDORPDFDocument* document);
// For a caller's signal handler: removes the work files of file outputs not yet published, so
// that a program ended by a signal leaves none. Async-signal-safe: it only unlinks listed paths,
// switches no module state and checks nothing.
KELDORPDF_API void KELDORPDFPRVRemoveWorkFiles(void);

// 0x05040091: version 5.4, build 145. 1006 for null.
KELDORPDF_API int KELDORPDFGetLibVersion(int32_t* out);

// What the last failing export of this thread found, in words: the engine's reason for a malformed
// file ("bad hex char"), the issuer a chain walk could not place, the cap validation data passed;
// "" when it noted nothing. An export that answers 1 keeps the detail of the failure before it.
// Copies the text with its terminating zero into text (capacity *length bytes) and sets *length to
// its length without the zero: 1; 1002 when it does not fit (*length then tells what it needs);
// 1006 for a null pointer.
KELDORPDF_API int KELDORPDFPRVGetFailureDetail(char* text, uint32_t* length);

// ---- Settings -------------------------------------------------------------------------------------
//
// VerifyTarget 1 (default) collects only the library's own signatures; 0 also document time stamps
// of the "Adobe.PPKLite" filter. Set: 1, or 1001 for a value other than 0 and 1.
KELDORPDF_API int32_t KELDORPDFGetVerifyTarget(void);
KELDORPDF_API int KELDORPDFSetVerifyTarget(int32_t target);
// VerifyMode 0 (default), 1 or 2; Set answers 1001 for other values. Neither switches module state.
KELDORPDF_API uint32_t KELDORPDFGetVerifyMode(void);
KELDORPDF_API int KELDORPDFSetVerifyMode(uint32_t mode);

// ---- Time-stamp lists -----------------------------------------------------------------------------
//
// One entry per time stamp of the document, oldest first, with its token copy, its zone and seal
// settings and the document digest under the token's imprint algorithm; status is 2500 (not
// verified). The head is zeroed and filled with the first stamp; further entries are allocated.
// 1 at least one stamp; 3200 none (head all zero); request codes (1006, 3050, 3053, 3453), reader
// codes (3400, 3401, 3450 to 3455), 2508, 1005, 1004; 1006 for a null head (checked after the
// request). Whatever the result, release the list with the matching Free export.
KELDORPDF_API int KELDORPDFGetTimeStampList(const PDFDocumentRequest* request, TimeStampListEntryV1* head);
KELDORPDF_API int KELDORPDFGetTimeStampListEx(const PDFDocumentRequest* request, TimeStampListEntry* head);
KELDORPDF_API int KELDORPDFGetTimeStampListEx2(const PDFDocumentRequestEx3* request, TimeStampListEntry* head);
// The same with each stamp's entry of the document security store (/DSS /VRI): its certificates,
// CRLs and time; null material when there is none.
KELDORPDF_API int KELDORPDFGetTimeStampsWithVRI(const PDFDocumentRequestEx3* request, TimeStampVRIEntry* head);
// Also marks the document time stamps that extend the validity of earlier stamps.
KELDORPDF_API int KELDORPDFGetTimeStampsWithVRIEx(const PDFDocumentRequestEx3* request, TimeStampVRIEntryEx* head);

// Free: the head's token (and material) are freed and its token, tokenLength, material and next
// cleared; the head itself stays the caller's; every later entry is freed. 1, or 1006 for null.
KELDORPDF_API int KELDORPDFFreeTimeStampList(TimeStampListEntryV1* head);
KELDORPDF_API int KELDORPDFFreeTimeStampListEx(TimeStampListEntry* head);
KELDORPDF_API int KELDORPDFFreeTimeStampsWithVRI(TimeStampVRIEntry* head);
KELDORPDF_API int KELDORPDFFreeTimeStampsWithVRIEx(TimeStampVRIEntryEx* head);

// ---- Document operations --------------------------------------------------------------------------
//
// Reading: the request is checked for reading and the document read once per call.
// The trailer's /Info entry Operator (or name->name) into a 129-byte text: a FE FF UTF-16 value is
// converted to code page 932 (at most 128 bytes), another value's first 128 bytes are copied; the
// text ends with a zero byte. 1006 for null or a buffer whose byte 128 is not 0 (before reading);
// 3404 no /Info dictionary or no string under the key.
KELDORPDF_API int KELDORPDFGetOperator(const PDFDocumentRequestEx3* request, char text[129]);
KELDORPDF_API int KELDORPDFGetCustomProperty(const PDFDocumentRequestEx3* request, CustomProperty* property);
// Writing: one incremental update into output. 1006 null or byte 128 not 0; SetCustomProperty: 1001
// for an empty name or one holding a PDF delimiter, white space, '#' or a byte outside 0x21..0x7E.
KELDORPDF_API int KELDORPDFSetOperator(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output,
                                       const char* text);
KELDORPDF_API int KELDORPDFSetCustomProperty(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output,
                                             const CustomProperty* property);
// Embeds the files (at most 255 characters per path) as /Names /EmbeddedFiles, replacing an existing
// tree, sorted by their UTF-16 names. 1006 null; 1001 count below 1; 1003 path too long; 1101 missing.
KELDORPDF_API int KELDORPDFAttachFiles(const PDFDocumentRequestEx3* source, const PDFOutputRequest* output,
                                       char** paths, int32_t count);
// One entry per page with an image (its largest image); *count: capacity in, entries out. 1002 more
// pages with images than the capacity; 3405 none; 3400 no page tree.
KELDORPDF_API int KELDORPDFGetImages(const PDFDocumentRequestEx3* request, PDFImageEntry* entries, uint32_t* count);
// The last field of /AcroForm /Fields (a signature merged with its widget). 3200 no signature form;
// 1001 a field not merged with its widget; 3400 a missing value; 3450, 3452 the /Encrypt entries.
KELDORPDF_API int KELDORPDFGetLatestSigFieldInfoEx3(const PDFDocumentRequestEx3* request, SigFieldInfoEx3* out);
// /Encrypt /R read without the passwords. 3455 not encrypted; 3451 /R missing or not an integer.
KELDORPDF_API int KELDORPDFGetSecurityHandlerRevision(const PDFDocumentRequest* request, int32_t* revision);
// The file offset of the data of the stream (objectNumber, generation) of the newest revision; 1001
// when there is no such stream.
KELDORPDF_API int KELDORPDFGetStreamOffsetEx3(const PDFDocumentRequestEx3* request, int32_t objectNumber,
                                              int32_t generation, uint64_t* offset);

// ---- Defect detection and repair ------------------------------------------------------------------
//
// Diagnose the extension of validity (extensionState) and the seal appearances of a document at the
// request's time; list receives the stamps with their at-time statuses (free it with
// KELDORPDFFreeTimeStampsWithVRI). 1006 null or time not above 0; reading codes with *pdfStatus
// 3400 for a non-PDF.
KELDORPDF_API int KELDORPDFIsDefectData(const PDFVerifyAtTimeRequest* request, uint32_t* extensionState,
                                        int32_t* sealImageDefect, int32_t* linkBorderDefect, int32_t* pdfStatus,
                                        ExtensionDefectInfo* info, TimeStampVRIEntry* list);
KELDORPDF_API int KELDORPDFIsDefectData2(const PDFVerifyAtTimeRequest* request, uint32_t* extensionState,
                                         int32_t* sealImageDefect, int32_t* linkBorderDefect, int32_t* pdfStatus,
                                         ExtensionDefectInfo2* info, TimeStampVRIEntry* list);
// Repairs a broken extension of validity into request->output.output (a file output in a folder:
// 3056 otherwise, before any work) and stamps it again. *repairKind 1 to 6; 3408 nothing to repair;
// 3409 not repairable (kind 4 a damaged stamp, kind 6 two stores with an expired certificate); 1000 no
// safe rollback point. The work file beside the target is new (never an existing file) and removed.
KELDORPDF_API int KELDORPDFRepairPDF(const LTVTimeStampRequest* request, KELDORCertStore* certStore,
                                     uint32_t* repairKind, TimeStampTokenBuffer* token);
// ---- Verification ---------------------------------------------------------------------------------
//
// Verifies the time stamps of the document (VerifyTarget decides which): with a null head only the
// newest, with a head every stamp in file order, each entry's status filled in. The result is the
// status of the last stamp verified: 2501 valid; 2502 to 2508 the token check failed (2508 also any
// structural or consistency fault: a /ByteRange that leaves bytes unsigned besides the expected
// holes, /Contents not byte-for-byte as written, /M or the seal's date not the token's); 2509 valid
// but the document changed afterwards; 3200 no stamp to verify; 3201 another contents format; 3202
// unsupported digest; request and reader codes; proxy settings 3111 to 3117. Trust comes from the
// user's ROOT store only; CRLs through the library's process-wide cache. Free the head's list as the
// list exports say, whatever the result.
KELDORPDF_API int KELDORPDFVerifyTimeStamp(const PDFVerifyRequest* request, TimeStampListEntryV1* head);
KELDORPDF_API int KELDORPDFVerifyTimeStampEx(const PDFVerifyRequest* request, TimeStampListEntry* head);
KELDORPDF_API int KELDORPDFVerifyTimeStampEx2(const PDFVerifyRequestEx3* request, TimeStampListEntry* head);
// The TSA certificates of the stamps not covered by the document security store at time (0: now):
// 1 all valid, 3406 one not yet valid, 3407 one expired; 1006 a negative time; list codes.
KELDORPDF_API int KELDORPDFIsValidity(const PDFDocumentRequestEx3* request, int64_t time);

// ---- Long-term validation ---------------------------------------------------------------------------
//
// As the verification, with the newest extension-of-validity stamp verified first and the stamps
// it covers verified with their /DSS /VRI certificates and CRLs as of the moment that material
// expires: 2510 (valid, extended) or 2511 (edited, extended). Certificates of the document and of
// the caller's store only help to build the chain; anchors come from ROOT. The store forms answer
// 1001 for a null store; AtTime 1006 for a null request or store or a time not above 0.
KELDORPDF_API int KELDORPDFVerifyLTVTimeStamp(const PDFVerifyRequestEx3* request, TimeStampVRIEntry* head);
KELDORPDF_API int KELDORPDFVerifyLTVTimeStampEx(const PDFVerifyRequestEx3* request, KELDORCertStore* certStore,
                                                TimeStampVRIEntry* head);
KELDORPDF_API int KELDORPDFVerifyLTVTimeStampEx2(const PDFVerifyRequestEx3* request, KELDORCertStore* certStore,
                                                 TimeStampVRIEntryEx* head);
KELDORPDF_API int KELDORPDFVerifyLTVTimeStampAtTime(const PDFVerifyAtTimeRequest* request, TimeStampVRIEntry* head);

// ---- Incremental-update analysis ----------------------------------------------------------------------
//
// The updates written after the library's stamp that carries token: *updates (freed with
// KELDORPDFFreeIncUpdate) holds one element per update, 0 the newest; null and 0 when there is
// none. 1; 1004 no stamp carries the token; 1006 a null argument; reader codes.
KELDORPDF_API int KELDORPDFGetIncUpdates(const PDFDocumentRequestEx3* request, const TimeStampToken* token,
                                         IncrementalUpdate** updates, int32_t* count);
// Frees the first count elements' entries and the array; *updates is left as it was. Always 1.
KELDORPDF_API int KELDORPDFFreeIncUpdate(IncrementalUpdate** updates, int32_t count);
// 1 when every change of the first *count updates is of an allowed kind (further stamps of the
// library, validation data, their seals), 3901 when one is not; 1006 null; 3400 no document.
KELDORPDF_API int KELDORPDFCheckIncUpd(const PDFDocumentRequestEx3* request, IncrementalUpdate* updates,
                                       int32_t* count);

// ---- For the system's own tools and plug-ins ------------------------------------------------------
//
// The judgement of the updates after each stamp the verification lists (VerifyTarget), in list
// order, or after the one stamp whose bytes are token's: the updates are judged against what each
// stamp's signed bytes define, and a later stamp counts only when it verifies over its own bytes.
// *count: capacity in, notes out. 1; 1002 more stamps than the capacity (*count then says how
// many); 1004 no stamp carries token; 1006 null; reader codes.
KELDORPDF_API int KELDORPDFPRVJudgeLaterUpdates(const PDFDocumentRequestEx3* request, const TimeStampToken* token,
                                                LaterUpdateNote* notes, uint32_t* count);
// KELDORPDFVerifyLTVTimeStamp, and from the same run the judgement of the updates after each stamp it
// lists, as KELDORPDFPRVJudgeLaterUpdates gives it: *notes receives *count notes in list order
// (library-allocated, released with KELDORPDFPRVFreeLaterUpdateNotes), null and 0 when the document
// lists no stamp. 1006 for a null notes or count (before reading); else the verification's answer.
KELDORPDF_API int KELDORPDFPRVVerifyLTVJudged(const PDFVerifyRequestEx3* request, TimeStampVRIEntry* head,
                                              LaterUpdateNote** notes, uint32_t* count);
// KELDORPDFVerifyTimeStampEx2, and from the same run the judgement of the updates after each stamp
// it lists, as KELDORPDFPRVVerifyLTVJudged hands it out; a later stamp the judgement verifies is not
// verified twice.
KELDORPDF_API int KELDORPDFPRVVerifyJudged(const PDFVerifyRequestEx3* request, TimeStampListEntry* head,
                                           LaterUpdateNote** notes, uint32_t* count);
// Releases notes of KELDORPDFPRVVerifyLTVJudged and KELDORPDFPRVVerifyJudged (null is fine). Always 1.
KELDORPDF_API int KELDORPDFPRVFreeLaterUpdateNotes(LaterUpdateNote* notes);

#ifdef __cplusplus
}
#endif

// Time-stamp creation.
#include "KeldorPdfCreation.h"

#endif
