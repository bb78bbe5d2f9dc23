// The on-file form of the system's time-stamp signatures: dictionary names and limits, the
// layouts of the hexadecimal "/Contents" string, the DER length of a document time stamp, the
// seal layer's text slots and the paddings that centre the seal's texts.
//
// Everything here works on bytes and text that the caller has already read; reading the document
// (fields, dictionaries, the saved file) belongs to the collector, the hashing and the contents
// writer. Positions in a file count from its "%PDF-" header.
//
// Every hole in a signed file is filled with text of exactly its placeholder's length, so that
// nothing outside a hole moves after signing: the builders below refuse what does not fit.
#ifndef COMMON_TIMESTAMP_TIMESTAMPSIGNATUREFORMAT_H
#define COMMON_TIMESTAMP_TIMESTAMPSIGNATUREFORMAT_H

#include "HashByteRange.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lvsig {

// ---- names ----
inline constexpr const char* kFilterName = "lumi_VESKO.KAVELMOR";
inline constexpr const char* kSubFilterName = "ETSI.RFC3161";
inline constexpr const char* kDocTimeStampType = "DocTimeStamp";
inline constexpr const char* kBuildNames[] = {"lumi_VESKO.KAVELMOR", "lumi_VESKO.KAVELMOR.for_Acrobat",
                                              "lumi_VESKO.KAVELMOR_Pentrel"};

// The seal layer stream: from the widget, "AP" "N" "Resources" "XObject" "FRM" "Resources"
// "XObject" "n2". A missing step means the widget has no seal layer.
inline constexpr const char* kSealLayerPath[] = {"AP",  "N",         "Resources", "XObject",
                                                 "FRM", "Resources", "XObject",   "n2"};
inline constexpr std::size_t kSealLayerPathLength = sizeof kSealLayerPath / sizeof kSealLayerPath[0];

// The document security store, from the catalog: "DSS" "VRI" <key> with "Cert", "CRL", "TU".
inline constexpr const char* kDssKey = "DSS";
inline constexpr const char* kVriKey = "VRI";
inline constexpr const char* kVriCertKey = "Cert";
inline constexpr const char* kVriCrlKey = "CRL";
inline constexpr const char* kVriTimeKey = "TU";

// ---- limits of what the readers take ----
inline constexpr std::size_t kMaxFieldNameBytes = 49; // "T"
inline constexpr std::size_t kMaxFreeTextBytes = 99;  // "Name", "Reason": shorter than 100
inline constexpr std::size_t kMaxZoneTextBytes = 49;  // "TimeZoneInfo" [2]
inline constexpr std::size_t kTimeZoneInfoCount = 3;
inline constexpr std::size_t kImprintInfoCount = 17;
inline constexpr std::size_t kImprintDateOffsetIndex = 10;
inline constexpr std::size_t kImprintTimeOffsetIndex = 13;

// Raises LVException kErrFieldUnreadable [2017] for a field name of 50 bytes or more: such a field
// is not read.
void CheckFieldName(std::size_t length);
// A "Name" or "Reason" value is taken only when shorter than 100 bytes.
inline bool IsTakenFreeText(std::size_t length) { return length <= kMaxFreeTextBytes; }

// "Prop_Build" wins over the older "PropBuild"; null when the dictionary has neither.
const char* SelectBuildPropertiesKey(bool hasPropUnderscoreBuild, bool hasPropBuild);

// The "M" hole: the length of the PDF date text (TPDFTime::FormatPdfDate with Z) for a zone
// offset: 17 for UTC, 23 with an offset.
inline std::size_t StampDateTextLength(int zoneOffsetSeconds) { return zoneOffsetSeconds == 0 ? 17 : 23; }

// ---- "/Contents" ----
inline constexpr std::size_t kContentsDigits = 8192;    // placeholder digits
inline constexpr std::size_t kContentsDigitsAes = 8256; // strings encrypted with AES
inline constexpr std::size_t kHeaderDigits = 16;        // kind, sub-kind
inline constexpr std::size_t kTokenLengthDigits = 8;
inline constexpr std::uint32_t kMaxTokenLength = 16384;

enum class ContentsKind {
    Unsupported,  // any other kind or sub-kind, all-"0" placeholders included
    Legacy,       // kind 1, any sub-kind
    Rfc3161Token, // kind 2, sub-kind 0
    DocTimeStamp, // kind 3, sub-kind 0 ("Type" "DocTimeStamp" only)
};

// The header's numbers are little-endian 32-bit integers; four bytes at `bytes` must be readable.
std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes);

struct ContentsHeader {
    std::int32_t kind = 0;
    std::int32_t subKind = 0;
};

// The first 16 digits of the system's own format (two little-endian int32). Kind 3 / sub-kind 0
// reads as 0 / 0: kind 3 belongs to document time stamps, which have no header. False for fewer
// than 16 digits; LVException kErrHexDigit [8000] for a non-hex digit.
bool DecodeContentsHeader(std::string_view digits, ContentsHeader& out);
ContentsKind ClassifyContents(const ContentsHeader& header);

// The largest token length a reader takes from a placeholder of `placeholderDigits` digits:
// min(16384, (digits - 24) / 2), 0 when the placeholder cannot hold even the headers.
std::uint32_t MaxTokenLengthFor(std::size_t placeholderDigits);
// The 8 token-length digits (little-endian uint32). Raises LVException kErrHexDigit [8000] for a
// non-hex digit.
std::uint32_t DecodeTokenLength(std::string_view digits);
// Kind 2: the token held by the whole digit text between "<" and ">". False (and an empty
// token) when the length is 0 (never filled), above MaxTokenLengthFor the digit count, or when
// the token digits are not hexadecimal.
bool ReadRfc3161Token(std::string_view contentsDigits, std::vector<std::uint8_t>& token);
// Kind 2 contents of exactly `placeholderDigits` upper-case digits: header 2/0, length, token,
// "0" fill. False when the token is empty or does not fit (see MaxTokenLengthFor).
bool BuildRfc3161Contents(const std::uint8_t* token, std::size_t length, std::size_t placeholderDigits,
                          std::string& out);
// The digit count of "Contents": 8256 when the strings are encrypted with AES, else 8192.
inline std::size_t ContentsDigitsFor(bool aesEncryptedStrings) {
    return aesEncryptedStrings ? kContentsDigitsAes : kContentsDigits;
}

// Kind 1: the sizes in bytes of the legacy record's parts after the header (digits are twice).
struct LegacyContentsLayout {
    std::size_t partA;
    std::size_t partB;
    std::size_t serverRecord;
    std::size_t signatureBlock;
    std::size_t checkBlock;
    std::size_t checkDigest;
    std::size_t TotalBytes() const { return partA + partB + serverRecord + signatureBlock + checkBlock + checkDigest; }
};
// The record version of a legacy format major.minor: 2 for 1.0, 3 for 1.1, 4 for 1.2, 1 for 0.x,
// 0 for anything else.
int LegacyRecordVersion(int formatMajor, int formatMinor);
// The layout for a kind-1 header's sub-kind (the record's minor version).
LegacyContentsLayout GetLegacyContentsLayout(int subKind);

// Document time stamps: the digits are the DER token itself. Reads the length of the DER element
// at `bytes` (tag 0x30, then a short or long length form): the content length, with the length
// field's size in `fieldSize`. Raises LVException kErrBadDerLength [2008] for null bytes, another
// tag, a length field of more than four bytes, or a length field that runs past `available` bytes.
unsigned ReadDERLength(const std::uint8_t* bytes, std::size_t available, unsigned& fieldSize);
// The token of a document time stamp's digits: the DER element at their start, which must lie
// wholly inside the decoded bytes. False (and an empty token) otherwise; bad digits, another tag
// and an over-long length are all "no token".
bool ReadDocTimeStampToken(std::string_view contentsDigits, std::vector<std::uint8_t>& token);

// ---- where "/Contents" lies, from the byte ranges (for the VRI key) ----
struct ContentsSpan {
    std::int64_t position; // of the first digit, from the header
    std::int64_t digits;   // characters to read
    std::int64_t bytes;    // bytes of the decoded text to digest
};
// Own-format stamps: the hole after the second range; `gapLength` is lowered by one when
// `lowerByOne` (the producer check). False when there is no such hole or no digit in it.
bool GetOwnStampContentsSpan(const LVByteRangeArray& ranges, bool lowerByOne, ContentsSpan& out);
// Document time stamps: between the first range's end and the second range's start, less "<"
// and ">". False with fewer than two ranges or no room for a digit.
bool GetDocTimeStampContentsSpan(const LVByteRangeArray& ranges, ContentsSpan& out);
// The VRI key: upper-case hex SHA-1 of the first `bytes` bytes of the decoded digits (digested
// through the core library). Answers 1, or the core library's result; LVException
// kErrHexDigit [8000] for a non-hex digit. `out` is only written on success.
int ComputeVRIKeyFromDigits(std::string_view digits, std::int64_t bytes, std::string& out);

// ---- seal layer ----
// The layer stream's data in the file: two upper-case digits per byte, a line feed after every
// 64 digits, ">" at the end.
std::string EncodeSealLayerHex(const std::uint8_t* data, std::size_t length);

// The pieces of a seal layer's data that its stamp signs: everything but the date text
// [dateOffset, +dateLength) and the time text [timeOffset, +timeLength), which are written after
// the token. False when the slots do not lie in the data in that order (positions come from a
// file: nothing is cut then).
struct SealLayerPiece {
    std::uint64_t offset;
    std::uint64_t length;
};
bool SealLayerSignedPieces(std::uint64_t length, std::uint64_t dateOffset, std::uint64_t dateLength,
                           std::uint64_t timeOffset, std::uint64_t timeLength, SealLayerPiece pieces[3]);

// Finds the date and time text slots of a seal layer's content text (NUL-terminated; positions
// are byte offsets). Mode 0: one string, both slots from the lengths of the current time's texts
// in the given formats; mode 1: the time in a second string after "TD". Raises LVException
// kErrSealTextNotFound [2007] when a slot is not found or the mode is unknown.
void LocateSealTextSlots(const char* content, int mode, int zoneOffsetSeconds, int dateFormatNo, int timeFormatNo,
                         int& dateSlot, int& timeSlot, int& end);

// Blanks that centre a date text on a seal face, and blanks before a time text of `length`
// characters. Both answer a per-thread buffer that the next call overwrites.
const char* MakeDatePadding(int dateFormatNo, const std::string& dateText);
const char* MakeTimePadding(int timeTextLength);

} // namespace lvsig

#endif
