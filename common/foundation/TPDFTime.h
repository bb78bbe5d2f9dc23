// PDF date strings and the machine's current zone.
#ifndef COMMON_FOUNDATION_TPDFTIME_H
#define COMMON_FOUNDATION_TPDFTIME_H

#include "LVBase.h"
#include "LVTimeZoneInfo.h"

#include <cstdint>

class TPDFTime : public LVBase {
public:
    ~TPDFTime() override;

    // "D:YYYYMMDDHHmmSS" of time + offset, then "Z" (offset 0 and z), or "+hh'mm'"/"-hh'mm'"
    // (offset 0 without z gives "+00'00'"): 17 or 23 characters. Answers a per-thread buffer
    // overwritten by the next call, or null when the time cannot be broken down (LVTimeUtil).
    static const char* FormatPdfDate(std::int64_t time, int offsetSeconds, bool z);

    // {1, minutes east of UTC of the machine's zone now}.
    static TimeZoneSelection GetLocalZoneSelection();
};

#endif
