/*
 * Turns UTC seconds into date and time text through two sets of strftime patterns: fixed arrays
 * addressed by a number from 1, and tables addressed by group and index. Both routes add the zone
 * offset in BreakDownUtc and print through FormatEnglish, but the numbered route throws on a time
 * it cannot break down, while the grouped route answers null. The group tables are shared by the
 * whole process and stay empty until BuildFormatTables runs.
 */
#include "LVDateAndTimeFormat.h"

#include "LVException.h"
#include "LVResultCodes.h"
#include "MfcExceptions.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

namespace {

// A format number is the position here plus one, so reordering entries changes what an already
// chosen number prints.
const char* const kDateFormats[LVDateAndTimeFormat::kDateFormatCount] = {
    "%Y/%m/%d", "%Y/%b/%d", "%b/%d/%Y", "%d/%b/%Y", "%Y.%m.%d", "%Y.%b.%d", "%b.%d.%Y", "%d.%b.%Y",
    "%Y-%m-%d", "%Y-%b-%d", "%b-%d-%Y", "%d-%b-%Y", "%Y %b %d", "%b %d,%Y", "%d %b %Y",
};

const char* const kTimeFormats[LVDateAndTimeFormat::kTimeFormatCount] = {
    "%H:%M",
    "%I:%M %p",
    "%H:%M:%S",
    "%I:%M:%S %p",
};

using FormatTable = std::vector<std::vector<std::string>>;
FormatTable g_dateGroups;
FormatTable g_timeGroups;

// The "C" locale names months and AM/PM in English; made once and never freed (process lifetime).
locale_t EnglishTimeLocale() {
    static locale_t loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

void FormatByNumber(std::int64_t time, int offsetSeconds, const char* format, std::string& out) {
    out.clear();
    std::tm tm{};
    // The time is checked before the pattern, so a bad time throws even when the format number is
    // outside the table. The output was cleared first and holds no stale text then.
    if (!LVTimeUtil::BreakDownUtc(time, offsetSeconds, tm)) throw CInvalidArgException();
    if (format == nullptr) return;
    char buffer[128];
    std::size_t n = LVTimeUtil::FormatEnglish(buffer, sizeof buffer, format, tm);
    out.assign(buffer, n);
}

const char* Lookup(const FormatTable& table, int group, int index) {
    if (group < 0 || static_cast<std::size_t>(group) >= table.size()) return nullptr;
    const auto& formats = table[static_cast<std::size_t>(group)];
    if (index < 0 || static_cast<std::size_t>(index) >= formats.size()) return nullptr;
    return formats[static_cast<std::size_t>(index)].c_str();
}

} // namespace

// ---- LVDateAndTimeFormat ----

LVDateAndTimeFormat::~LVDateAndTimeFormat() = default;

const char* LVDateAndTimeFormat::GetDateFormat(int number) {
    return (number >= 1 && number <= kDateFormatCount) ? kDateFormats[number - 1] : nullptr;
}

const char* LVDateAndTimeFormat::GetTimeFormat(int number) {
    return (number >= 1 && number <= kTimeFormatCount) ? kTimeFormats[number - 1] : nullptr;
}

void LVDateAndTimeFormat::FormatDate(std::int64_t time, int offsetSeconds, int number, std::string& out) {
    FormatByNumber(time, offsetSeconds, GetDateFormat(number), out);
}

void LVDateAndTimeFormat::FormatTime(std::int64_t time, int offsetSeconds, int number, std::string& out) {
    FormatByNumber(time, offsetSeconds, GetTimeFormat(number), out);
}

// ---- LVTimeUtil ----

bool LVTimeUtil::BreakDownUtc(std::int64_t time, std::int64_t offsetSeconds, std::tm& out) {
    std::int64_t local = 0;
    // The sum is checked because signed overflow is undefined behaviour in C++.
    if (__builtin_add_overflow(time, offsetSeconds, &local)) return false;
    // The range applies to the shifted time: time 0 with offset -3600 gives -3600 and is refused,
    // although 0 alone is accepted.
    if (local < 0 || local > kLastTime) return false;
    static_assert(sizeof(std::time_t) >= 8, "64-bit time_t is required");
    std::time_t t = static_cast<std::time_t>(local);
    return gmtime_r(&t, &out) != nullptr;
}

std::size_t LVTimeUtil::FormatEnglish(char* buffer, std::size_t size, const char* format, const std::tm& tm) {
    if (buffer == nullptr || size == 0 || format == nullptr) return 0;
    locale_t loc = EnglishTimeLocale();
    std::size_t n = loc ? strftime_l(buffer, size, format, &tm, loc) : 0;
    // strftime_l returns 0 when the text does not fit and leaves the buffer contents undefined, so
    // the terminator then goes to the front and the caller sees an empty string.
    buffer[n < size ? n : 0] = '\0';
    return n;
}

bool LVTimeUtil::BuildFormatTables() {
    FreeFormatTables();
    g_dateGroups = {
        {"%Y/%m/%d", "%Y.%m.%d", "%Y-%m-%d"},
        {"%Y/%b/%d", "%Y.%b.%d", "%Y-%b-%d", "%Y %b %d"},
        {"%b/%d/%Y", "%b.%d.%Y", "%b-%d-%Y", "%b %d,%Y"},
        {"%d/%b/%Y", "%d.%b.%Y", "%d-%b-%Y", "%d %b %Y"},
    };
    g_timeGroups = {
        {"%H:%M", "%H:%M:%S"},
        {"%I:%M %p", "%I:%M:%S %p"},
    };
    return true;
}

void LVTimeUtil::FreeFormatTables() {
    // Swapping with an empty temporary releases the storage, which clear() need not do. Pattern
    // pointers obtained earlier from the grouped GetDateFormat and GetTimeFormat dangle after
    // this, and so also after a rebuild.
    FormatTable().swap(g_dateGroups);
    FormatTable().swap(g_timeGroups);
}

int LVTimeUtil::GetDateGroupCount() { return static_cast<int>(g_dateGroups.size()); }
int LVTimeUtil::GetTimeGroupCount() { return static_cast<int>(g_timeGroups.size()); }

int LVTimeUtil::GetDateFormatCount(int group) {
    // Before the tables are built the group count is 0, so every group number raises here.
    if (group < 0 || group >= GetDateGroupCount()) ThrowLVException(lv::kErrDateFormatGroup);
    return static_cast<int>(g_dateGroups[static_cast<std::size_t>(group)].size());
}

int LVTimeUtil::GetTimeFormatCount(int group) {
    if (group < 0 || group >= GetTimeGroupCount()) ThrowLVException(lv::kErrTimeFormatGroup);
    return static_cast<int>(g_timeGroups[static_cast<std::size_t>(group)].size());
}

const char* LVTimeUtil::GetDateFormat(int group, int index) { return Lookup(g_dateGroups, group, index); }
const char* LVTimeUtil::GetTimeFormat(int group, int index) { return Lookup(g_timeGroups, group, index); }

const char* LVTimeUtil::FormatDate(std::int64_t time, int group, int index, int offsetSeconds) {
    return FormatWithOffset(time, GetDateFormat(group, index), offsetSeconds);
}

const char* LVTimeUtil::FormatTime(std::int64_t time, int group, int index, int offsetSeconds) {
    return FormatWithOffset(time, GetTimeFormat(group, index), offsetSeconds);
}

const char* LVTimeUtil::FormatWithOffset(std::int64_t time, const char* format, int offsetSeconds) {
    // FormatDate and FormatTime both answer from this one buffer, so on the same thread a time
    // formatted after a date overwrites the date text. Copy the first before asking for the
    // second.
    thread_local char buffer[200];
    if (format == nullptr) return nullptr;
    std::tm tm{};
    if (!BreakDownUtc(time, offsetSeconds, tm)) return nullptr;
    if (FormatEnglish(buffer, sizeof buffer, format, tm) == 0) return nullptr;
    return buffer;
}

const char* LVTimeUtil::MaskText(char ch, const char* text) {
    thread_local char buffer[104];
    std::size_t i = 0;
    // The bound keeps one byte free for the terminator. MaskText('9', "2024/Jan") gives
    // "9999/999"; separators and non-ASCII bytes pass through, and null text gives an empty
    // string.
    for (; text != nullptr && text[i] != '\0' && i + 1 < sizeof buffer; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        buffer[i] = alnum ? ch : text[i];
    }
    buffer[i] = '\0';
    return buffer;
}

const char* LVTimeUtil::GetKnownZoneAbbreviation(int offsetSeconds) {
    if (offsetSeconds == 0) return "UTC";
    if (offsetSeconds == 32400) return "JST";
    return "";
}

const char* LVTimeUtil::FormatUtcOffset(int offsetSeconds, bool pdfForm) {
    thread_local char buffer[48];
    if (offsetSeconds == 0) return "UTC";
    // Widening before taking the magnitude keeps the smallest int valid, since its positive value
    // does not fit an int.
    std::int64_t magnitude = std::llabs(static_cast<long long>(offsetSeconds));
    std::int64_t hours = magnitude / 3600;
    // Offset -12600 gives 3 hours and 210 - 180 = 30 minutes, printed as "-03:30" or "-03'30'".
    // Seconds below a full minute are dropped.
    std::int64_t minutes = magnitude / 60 - hours * 60;
    char sign = offsetSeconds > 0 ? '+' : '-';
    std::snprintf(buffer, sizeof buffer, pdfForm ? "%c%02lld'%02lld'" : "%c%02lld:%02lld", sign,
                  static_cast<long long>(hours), static_cast<long long>(minutes));
    return buffer;
}

int LVTimeUtil::GetSystemUtcOffset() {
    tzset(); // localtime_r need not look at TZ again by itself
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &tm) == nullptr) return 0;
    return static_cast<int>(tm.tm_gmtoff);
}

std::int64_t LVTimeUtil::GetAdjustedNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t LVTimeUtil::DaysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end.
    const std::int64_t y = year - (month <= 2);
    // Division truncates toward zero, so negative years are shifted by 399 to land in the correct
    // 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // The fraction yields the days before a month counted from March: 0 for March, 155 / 5 = 31
    // for April, 308 / 5 = 61 for May.
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080;
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}
