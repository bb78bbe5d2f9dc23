// Stamp times (64-bit UTC seconds since 1970) as text in a chosen zone.
//
// Every text is made by breaking down "UTC time + zone offset" as UTC, with English month and
// AM/PM names from a private "C" locale object: neither TZ nor LC_ALL/LC_TIME of the process
// changes a result, and no process-wide locale is ever switched. Times are accepted from
// 1970-01-01 00:00:00 to 3000-12-31 23:59:59 after the offset is added; others cannot be
// broken down.
//
// LVTimeUtil answers texts in buffers it owns, one per operation (per thread), overwritten by the
// next call of that operation: copy what you keep. Formatting by group needs BuildFormatTables.
#ifndef COMMON_FOUNDATION_LVDATEANDTIMEFORMAT_H
#define COMMON_FOUNDATION_LVDATEANDTIMEFORMAT_H

#include "LVBase.h"

#include <cstdint>
#include <ctime>
#include <string>

// Formats by the settings' numbers: DateFormatNo 1..15, TimeFormatNo 1..4.
class LVDateAndTimeFormat {
public:
    static constexpr int kDateFormatCount = 15;
    static constexpr int kTimeFormatCount = 4;

    virtual ~LVDateAndTimeFormat();

    // A time that cannot be broken down raises CInvalidArgException. A number outside the table
    // gives an empty text.
    static void FormatDate(std::int64_t time, int offsetSeconds, int dateFormatNo, std::string& out);
    static void FormatTime(std::int64_t time, int offsetSeconds, int timeFormatNo, std::string& out);

    // The strftime pattern of a number, or null outside the table.
    static const char* GetDateFormat(int dateFormatNo);
    static const char* GetTimeFormat(int timeFormatNo);
};

class LVTimeUtil : public LVBase {
public:
    // The last second that can be broken down: 3000-12-31 23:59:59 UTC.
    static constexpr std::int64_t kLastTime = 32535215999LL;

    // Fills the process-wide group tables (date groups 0..3, time groups 0..1); answers true.
    static bool BuildFormatTables();
    // Empties both tables.
    static void FreeFormatTables();

    static int GetDateGroupCount();
    static int GetTimeGroupCount();
    // A group outside the table raises LVException kErrDateFormatGroup [7001] (date) or
    // kErrTimeFormatGroup [7002] (time).
    static int GetDateFormatCount(int group);
    static int GetTimeFormatCount(int group);
    // The pattern, or null for a group or index outside the table.
    static const char* GetDateFormat(int group, int index);
    static const char* GetTimeFormat(int group, int index);

    // FormatWithOffset of the looked-up pattern: null when not found or not formattable.
    static const char* FormatDate(std::int64_t time, int group, int index, int offsetSeconds);
    static const char* FormatTime(std::int64_t time, int group, int index, int offsetSeconds);
    // strftime of time + offset broken down as UTC; null for a null pattern, a time that cannot be
    // broken down, or an empty result. The result holds at most 199 characters.
    static const char* FormatWithOffset(std::int64_t time, const char* format, int offsetSeconds);

    // A copy of text (at most 103 characters kept) with every ASCII letter and digit replaced by ch.
    static const char* MaskText(char ch, const char* text);

    static std::int64_t GetHours(std::int64_t seconds) { return seconds / 3600; }
    static std::int64_t GetMinutes(std::int64_t seconds) { return seconds / 60 - (seconds / 3600) * 60; }

    // "UTC" for 0, "JST" for 32400, else "".
    static const char* GetKnownZoneAbbreviation(int offsetSeconds);
    // "UTC" for 0; else "+hh:mm"/"-hh:mm", or "+hh'mm'"/"-hh'mm'" in the PDF form.
    static const char* FormatUtcOffset(int offsetSeconds, bool pdfForm);

    // Seconds east of UTC of the machine's zone now (TZ and the system zone as the C library
    // sees them; daylight saving time included). 0 when unknown.
    static int GetSystemUtcOffset();
    // The current UTC time in seconds since 1970.
    static std::int64_t GetAdjustedNow();

    // Breaks time + offsetSeconds down as UTC; false when outside 1970..3000 or on overflow.
    static bool BreakDownUtc(std::int64_t time, std::int64_t offsetSeconds, std::tm& out);
    // Days from 1970-01-01 to the civil date (proleptic Gregorian; month 1..12, day from 1).
    static std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
    // strftime with the English ("C") names, independent of the process locale. 0 on failure.
    static std::size_t FormatEnglish(char* buffer, std::size_t size, const char* format, const std::tm& tm);
};

#endif
