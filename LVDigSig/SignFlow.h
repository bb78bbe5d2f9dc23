// Signing a time-stamp field: the three procedures the host calls for DigSigHFT 12 (BeginSign,
// PrepareSign, FinishSign) and the pieces they are made of: the token request with its retries,
// the byte ranges of a document time stamp, the document time-stamp dictionary, the contents
// writer of a document time stamp and the read-only protection of the stamped document.
//
// A document time stamp (empty widget rectangle or Visible off) gets two byte ranges. A visible
// seal (non-empty rectangle with Visible on) gets a /Sig dictionary, the seal appearance
// (SealAppearance.h) and four ranges that leave out /Contents, /M and the seal layer's data; its
// digest adds that data without the date and time texts, which the contents writer fills in with
// the token, /M and the seal's texts.
//
// In the Stamper's extension mode (3) a document time stamp is made over the document security
// store: PrepareSign gathers the validation material of the record's selected time stamps and
// writes the store (DssGenerator.h) before the host saves; when any stamp's material cannot be
// fetched it fails with 32019 and the host saves nothing. FinishSign refuses (32019, nothing
// written) a selected stamp that holds no material, and a selection without any stamp.
//
// Success shows only as flag 8 of the document's record; a failure leaves its code in the record
// (failure code) and a line with string 5151 in the error log.
#ifndef LVDIGSIG_SIGNFLOW_H
#define LVDIGSIG_SIGNFLOW_H

#include "HashByteRange.h"
#include "HostAbi.h"
#include "SignParams.h"
#include "keldor.h"

#include <cstddef>
#include <cstdint>
#include <string>

class AcrobatDocumentInfo;

// Failure codes of the signing (besides the token and check results + 30000).
inline constexpr int kSignErrByteRange = 2004;
inline constexpr int kSignErrNotFound = 2012;
inline constexpr int kSignErrTokenService = 2018;
inline constexpr int kSignErrHashFailed = 2020;  // the signed bytes could not be hashed
inline constexpr int kSignErrCryptMethod = 2021; // no contents width for the crypt method
inline constexpr int kSignErrNoMaterial = 32019; // extension without validation material

std::int32_t SigHandlerBeginSign(host::PDDoc doc, const std::int32_t* size, void** record, void* unused,
                                 host::CosObj widget);
bool SigHandlerPrepareSign(host::PDDoc doc, void* record, host::CosObj field, host::CosObj widget,
                           host::SignEntry** entries, std::int32_t* count);
std::int32_t SigHandlerFinishSign(host::PDDoc doc, void* record, host::CosObj field, void* unused,
                                  host::SignEntry* entries);

// The visible seal's preparation (dictionary, field value, appearance); raises a host error or
// throws LVException on failure. Null (the default) is the plug-in's own.
using VisibleSealPreparer = void (*)(host::PDDoc doc, SignParamsRecord* record, host::CosObj field, host::CosObj widget,
                                     AcrobatDocumentInfo* info);
void SetVisibleSealPreparer(VisibleSealPreparer preparer);

// ---- token request ----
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

// ---- byte ranges ----
// {0, X} and {X + Xl, F - (X + Xl) - H}; false when they do not fit the file.
bool CollectDocTimeStampByteRanges(std::int64_t contentsOffset, std::int64_t contentsLength, std::int64_t fileLength,
                                   std::int64_t header, LVByteRangeArray& ranges);
// The first place of `pattern` in the `length` bytes, or -1.
std::int64_t FindPattern(const char* data, std::size_t length, const char* pattern, std::size_t patternLength);
// The /M value after /Contents in `buffer`: offset from the buffer's start of the place right
// after "/M" and the hole's length. `hex`: the value is written as hexadecimal; `aes`: crypt
// method 6 or 7; `textLength` 23 or 17. False (2012) when no pattern is found.
bool LocateDateValueIn(const char* buffer, std::size_t length, bool hex, bool aes, int textLength, std::int64_t& offset,
                       std::int64_t& holeLength);
// The /ImprintInfo array in `buffer`: start of "[" and its length to "]". False (2012) when
// "/ImprintInfo", "[" or "]" is missing.
bool LocateImprintInfoArray(const char* buffer, std::size_t length, std::int64_t& start, std::int64_t& arrayLength);

// ---- contents of a document time stamp ----
// The width of the /Contents text: 8192 or 8256 digits; 0 when the crypt method has none.
std::size_t DocTimeStampContentsWidth(bool willBeEncrypted, int cryptMethod, int cryptFlag);
// W characters: the token's upper-case hexadecimal digits, then "0"s; false when it does not fit.
bool BuildDocTimeStampContents(const std::uint8_t* token, std::size_t length, std::size_t width, std::string& out);

// ---- dates and positions ----
struct DateRecord {
    std::int16_t year, month, day, hour, minute, second, milliseconds, weekday, offsetHalfHours;
};
void GetCurrentDateRecord(DateRecord& out, std::uint32_t time);
// Formats 0 ("D:..." with the zone) and 1 ("yyyy.mm.dd hh:mm:ss ").
std::string FormatDateRecord(const DateRecord& record, int format);
// The seal's page position (whole points) from its unrotated position X, Y (16.16), the
// rotation, the crop box and the seal size.
void ComputeSealPagePosition(host::Fixed X, host::Fixed Y, int rotation, const host::FixedRect& crop, int faceType,
                             std::int32_t& x, std::int32_t& y);

// ---- signing records kept per document ----
// The atom of the field's /V /M text (at most 32 bytes), or of the empty text without one.
host::Atom GetFieldDateAtom(host::CosObj field);
// Removes the record kept under `key` in the document's list and frees it, when there is one.
void ForgetSignParams(host::PDDoc doc, host::Atom key);

// ---- read-only protection ----
// 32 random bytes, none of them 0, from the system's generator; false when it fails.
bool FillRandomNonZero(std::uint8_t* buffer, std::size_t length);

#endif
