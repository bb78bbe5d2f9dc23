/*
 * Turns times, zone offsets and bytes into the texts the library writes or shows. Each time text
 * goes through BreakDown, which applies the offset, and then LVTimeUtil's formatter; PDF dates add
 * the offset text, while seal texts follow a numbered format expanded token by token. MakeZone
 * builds a zone from a key or from a stored array, and both paths fill the same LibraryZone. Bad
 * input is thrown as an exception, not returned as a code.
 */
#include "LibraryTimeText.h"

#include "BinaryTextConverter.h"
#include "CKeldorpdflibwApp.h"
#include "KELDORException.h"
#include "LVDateAndTimeFormat.h"
#include "LVResultCodes.h"
#include "LVTimeZoneInfo.h"
#include "PDBArray.h"
#include "PDBNumber.h"
#include "PDBString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace keldorpdf {
namespace {

// Two separate buffers, because PdfDateText reads the offset text while it writes the date. A
// usual result such as "D:19700101090000+09'00'" takes 23 characters and the terminator.
char g_pdfDate[40];
char g_offsetPdf[16];

std::tm BreakDown(std::int64_t time, std::int64_t offsetSeconds) {
    std::tm tm{};
    if (!LVTimeUtil::BreakDownUtc(time, offsetSeconds, tm)) throw KELDORException("bad time", lv::kErrInternal);
    return tm;
}

} // namespace

const char* OffsetTextPdf(int offsetSeconds) {
    if (offsetSeconds == 0) {
        std::snprintf(g_offsetPdf, sizeof g_offsetPdf, "Z");
        return g_offsetPdf;
    }
    // Widened before the absolute value is taken, so even the smallest int has a positive
    // counterpart.
    const long long magnitude = std::llabs(static_cast<long long>(offsetSeconds));
    const long long h = magnitude / 3600;
    // Whole minutes left after the hours; odd seconds are dropped. For 19800, h is 5 and m is 330
    // - 300 = 30, giving "+05'30'".
    const long long m = magnitude / 60 - 60 * h;
    if (h > 23) throw KELDORException("bad hour", lv::kErrInternal);
    if (m > 59) throw KELDORException("bad minutes", lv::kErrInternal);
    std::snprintf(g_offsetPdf, sizeof g_offsetPdf, offsetSeconds >= 60 ? "+%02lld'%02lld'" : "-%02lld'%02lld'", h, m);
    return g_offsetPdf;
}

const char* PdfDateText(std::int64_t time, int offsetSeconds) {
    const std::tm tm = BreakDown(time, offsetSeconds);
    char date[24];
    if (LVTimeUtil::FormatEnglish(date, sizeof date, "D:%Y%m%d%H%M%S", tm) == 0)
        throw KELDORException("bad time", lv::kErrInternal);
    // Points into g_offsetPdf, so it must be used before OffsetTextPdf runs again.
    const char* zone = OffsetTextPdf(offsetSeconds);
    std::snprintf(g_pdfDate, sizeof g_pdfDate, "%s%s", date, zone);
    return g_pdfDate;
}

std::string OffsetTextColon(int offsetSeconds) {
    if (offsetSeconds == 0) return "Z";
    const long long magnitude = std::llabs(static_cast<long long>(offsetSeconds));
    const long long h = magnitude / 3600;
    const long long m = magnitude / 60 - 60 * h;
    // Throws KELDORPDFException where OffsetTextPdf throws KELDORException; callers that tell them
    // apart depend on this.
    if (h > 23) throw KELDORPDFException("invalid hour");
    if (m >= 60) throw KELDORPDFException("invalid minutes");
    char text[16];
    std::snprintf(text, sizeof text, offsetSeconds > 0 ? "+%02lld:%02lld" : "-%02lld:%02lld", h, m);
    return text;
}

std::string FormatStampTime(const char* format, const std::tm& tm) {
    std::string out;
    if (format == nullptr) return out;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        const char token = p[1];
        // A lone "%" at the end is dropped. The test must precede strchr, which would find the
        // terminator in its own list and let the loop run past the end of the format.
        if (token == '\0') break;
        ++p;
        if (std::strchr("YmdbHIMSp", token) == nullptr) continue; // unknown tokens give nothing
        const char single[3] = {'%', token, '\0'};
        char piece[16];
        // Appending by the returned count means that a token the formatter answers with 0 adds
        // nothing.
        const std::size_t n = LVTimeUtil::FormatEnglish(piece, sizeof piece, single, tm);
        out.append(piece, n);
    }
    return out;
}

std::string SealDateText(std::int64_t time, int offsetMinutes, int dateFormat) {
    // The offset is widened before the multiplication so that it cannot overflow an int; 540
    // minutes become 32400 seconds.
    return FormatStampTime(LVDateAndTimeFormat::GetDateFormat(dateFormat),
                           BreakDown(time, static_cast<std::int64_t>(offsetMinutes) * 60));
}

std::string SealTimeText(std::int64_t time, int offsetMinutes, int timeFormat) {
    return FormatStampTime(LVDateAndTimeFormat::GetTimeFormat(timeFormat),
                           BreakDown(time, static_cast<std::int64_t>(offsetMinutes) * 60));
}

LibraryZone MakeZone(int key, int offsetMinutes) {
    LibraryZone zone;
    zone.key = static_cast<std::uint32_t>(key);
    // Only this key uses the offsetMinutes argument; for the others the table row supplies both
    // label and offset. With -210, h is 3 and m is 30, so the label is "-03:30" and the stored
    // offset stays -210.
    if (key == LVTimeZoneInfo::kExplicitOffsetId) {
        const long long magnitude = std::llabs(static_cast<long long>(offsetMinutes));
        const long long h = magnitude / 60;
        const long long m = magnitude % 60;
        if (h > 59) throw KELDORPDFException("bad hour");
        if (m > 59) throw KELDORPDFException("bad minutes");
        zone.offsetMinutes = offsetMinutes;
        if (offsetMinutes == 0)
            std::snprintf(zone.label, sizeof zone.label, "UTC");
        else
            std::snprintf(zone.label, sizeof zone.label, offsetMinutes > 0 ? "+%02lld:%02lld" : "-%02lld:%02lld", h, m);
        return zone;
    }
    const LVBuiltInTimeZone* row = LVTimeZoneInfo::FindBuiltInZone(key);
    if (row == nullptr) throw KAVELMORFormatException("bad tz id.", lv::kErrInternal);
    // Bounded by the label's 12 bytes: a longer abbreviation would be cut to 11 characters and
    // still be terminated.
    std::snprintf(zone.label, sizeof zone.label, "%s", row->abbreviation);
    zone.offsetMinutes = row->minutes;
    return zone;
}

LibraryZone MakeZone(const PDBArray& info) {
    if (info.GetCount() != 3) throw KELDORException("vad timezone info count", lv::kErrInternal);
    PDBaseObj* key = info.GetAt(0);
    if (key == nullptr || key->GetType() != PDBTypeInt) throw KELDORException("vad timezone id", lv::kErrInternal);
    PDBaseObj* offset = info.GetAt(1);
    if (offset == nullptr || offset->GetType() != PDBTypeInt)
        throw KELDORException("vad timezone offset", lv::kErrInternal);
    PDBaseObj* label = info.GetAt(2);
    // The label as text: writers of encrypted documents store it as a hex string.
    const std::string text =
        label != nullptr && label->GetType() == PDBTypeString ? static_cast<PDBString*>(label)->GetDecodedText() : "";
    // The limit applies to the decoded text, not to its stored form. At 10 bytes it leaves two of
    // the label's 12 bytes zero, and these end the string, since the copy below adds no
    // terminator.
    if (label == nullptr || label->GetType() != PDBTypeString || text.size() > 10)
        throw KELDORException("vad timezone string", lv::kErrInternal);
    LibraryZone zone;
    zone.key = static_cast<std::uint32_t>(static_cast<PDBInt*>(key)->GetValue());
    zone.offsetMinutes = static_cast<PDBInt*>(offset)->GetValue();
    std::memcpy(zone.label, text.data(), text.size());
    return zone;
}

// Fills exactly 2 * count characters and no terminator, so the caller provides the room and ends
// the text if it needs a string.
void HexDigits(const std::uint8_t* bytes, std::size_t count, char* out, bool upper) {
    lvhex::EncodeInto(bytes, count, reinterpret_cast<std::uint8_t*>(out), upper);
}

const char* HexText(const std::uint8_t* bytes, std::size_t count, bool upper) {
    // Two digits per byte and one place for the terminator: 20 bytes need 41. A count of 0 gives
    // an empty string.
    char* buffer = TheApp().Scratch(2 * count + 1);
    HexDigits(bytes, count, buffer, upper);
    buffer[2 * count] = '\0';
    return buffer;
}

} // namespace keldorpdf
