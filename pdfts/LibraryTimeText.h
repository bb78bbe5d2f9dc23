// Dates, zone texts and hexadecimal text of the PDF time-stamp library.
//
// Every time text is made by breaking "UTC time + offset" down as UTC and formatting it through
// the foundation's one date formatter (LVTimeUtil: English names, no locale, TZ and LC_ALL of the
// process change nothing). PdfDateText, OffsetTextPdf and HexText answer process-wide buffers that
// the next call overwrites: copy what you keep. Not re-entrant.
#ifndef PDFTS_LIBRARYTIMETEXT_H
#define PDFTS_LIBRARYTIMETEXT_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

class PDBArray;

namespace keldorpdf {

// "D:YYYYMMDDHHmmSS" of time + offset, then OffsetTextPdf(offset). KELDORException 1000 for a time
// that cannot be broken down.
const char* PdfDateText(std::int64_t time, int offsetSeconds);
// "Z" for 0, else "+hh'mm'" / "-hh'mm'"; hours above 23 "bad hour", minutes above 59 "bad minutes"
// (KELDORException 1000).
const char* OffsetTextPdf(int offsetSeconds);
// "Z" for 0, else "+hh:mm" / "-hh:mm"; KELDORPDFException "invalid hour" / "invalid minutes".
std::string OffsetTextColon(int offsetSeconds);
// The format with every "%" token replaced: %Y %m %d %b %H %I %M %S %p; any other token by nothing.
std::string FormatStampTime(const char* format, const std::tm& tm);
// The seal's date (formats 1 to 15) and time (1 to 4) texts of t in the zone.
std::string SealDateText(std::int64_t time, int offsetMinutes, int dateFormat);
std::string SealTimeText(std::int64_t time, int offsetMinutes, int timeFormat);

// The library's zone label: key 1 an explicit offset ("UTC" for 0, else "+hh:mm"/"-hh:mm"), keys
// 2 to 23 the built-in table.
struct LibraryZone {
    std::uint32_t key = 0;
    char label[12] = {};
    std::int32_t offsetMinutes = 0;
};
// Key 1: offset kept (hours above 59 "bad hour", minutes above 59 "bad minutes",
// KELDORPDFException); other keys the table ("bad tz id.", KAVELMORFormatException 1000).
LibraryZone MakeZone(int key, int offsetMinutes);
// From a /TimeZoneInfo array: [key offset label] with a label of at most 10 bytes (KELDORException
// 1000 "vad timezone info count" / "vad timezone id" / "vad timezone offset" / "vad timezone string").
LibraryZone MakeZone(const PDBArray& timeZoneInfo);

// Two digits per byte, high nibble first, zero-terminated, in the library's scratch buffer.
const char* HexText(const std::uint8_t* bytes, std::size_t count, bool upper);
void HexDigits(const std::uint8_t* bytes, std::size_t count, char* out, bool upper);

} // namespace keldorpdf

#endif
