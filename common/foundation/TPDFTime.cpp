/*
 * Builds PDF date strings from a time and a UTC offset, and reports the machine's current offset
 * in minutes.
 */
#include "TPDFTime.h"

#include "LVDateAndTimeFormat.h"

#include <cstdio>
#include <cstdlib>

TPDFTime::~TPDFTime() = default;

const char* TPDFTime::FormatPdfDate(std::int64_t time, int offsetSeconds, bool z) {
    thread_local char buffer[64];
    std::tm tm{};
    if (!LVTimeUtil::BreakDownUtc(time, offsetSeconds, tm)) return nullptr;
    // The zone part comes from the absolute offset and the sign is chosen separately: -12600
    // seconds gives 3 and 30, written -03'30'. Seconds beyond a full minute are dropped.
    long long magnitude = std::llabs(static_cast<long long>(offsetSeconds));
    long long hours = magnitude / 3600;
    long long minutes = (magnitude % 3600) / 60;
    int n = std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (n < 0) return nullptr;
    char* tail = buffer + n;
    std::size_t room = sizeof buffer - static_cast<std::size_t>(n);
    if (offsetSeconds == 0 && z)
        std::snprintf(tail, room, "Z");
    else
        std::snprintf(tail, room, "%c%02lld'%02lld'", offsetSeconds < 0 ? '-' : '+', hours, minutes);
    return buffer;
}

TimeZoneSelection TPDFTime::GetLocalZoneSelection() {
    return TimeZoneSelection{1, LVTimeUtil::GetSystemUtcOffset() / 60};
}
