// The built-in time zones in which the dialogs show a stamping time (keys 2 to 23; key 1 is a
// custom offset that the table does not hold), and the library's own zone label.
#ifndef UTILLIB_TIMEZONETABLE_H
#define UTILLIB_TIMEZONETABLE_H

#include "KeldorUtilRecords.h"

#include <string>

namespace keldorutil {

inline constexpr int kCustomZoneKey = 1;

// The row of the key, or null.
const TimeZoneEntry* FindBuiltInZone(int key);

// 1 when the selection is a table key, or key 1 with an offset within [minMinutes, maxMinutes];
// kErrTimeZoneKey [2650] otherwise.
int CheckTimeZoneSelection(const TimeZoneSelection& zone, int minMinutes, int maxMinutes);

// A zone as the dialogs label it: the table's abbreviation, or for a custom offset "UTC" (0),
// "+hh:mm" or "-hh:mm". Not the foundation library's class of the same name.
class LVTimeZoneInfo {
public:
    explicit LVTimeZoneInfo(const TimeZoneSelection& selection);
    virtual ~LVTimeZoneInfo();

    int key = 0;
    std::string label; // at most 11 characters
    int minutes = 0;   // east of UTC
};

} // namespace keldorutil

#endif
