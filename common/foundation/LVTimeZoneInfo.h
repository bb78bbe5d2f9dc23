// Time zones chosen by a small number: 1 is an explicit offset from UTC, 2 to 23 a fixed table
// of named zones whose offsets never follow daylight saving time.
//
// LVTimeZoneInfo is a plain value: its fields are read directly. The abbreviation and the full
// name are always NUL-terminated; the full name is empty except for a table zone built from
// (id, minutes).
#ifndef COMMON_FOUNDATION_LVTIMEZONEINFO_H
#define COMMON_FOUNDATION_LVTIMEZONEINFO_H

#include <cstddef>
#include <cstdint>

// Shared with the utility library's exported interface (which declares it too, under the same
// guard): the layout never changes.
#ifndef LV_TIMEZONESELECTION_DEFINED
#define LV_TIMEZONESELECTION_DEFINED
extern "C" {
typedef struct TimeZoneSelection {
    std::int32_t key;           // 1: explicit offset; 2..23: a built-in zone
    std::int32_t offsetMinutes; // with key 1: minutes east of UTC
} TimeZoneSelection;
}
#endif
static_assert(sizeof(TimeZoneSelection) == 8, "TimeZoneSelection is two 32-bit ints");
static_assert(offsetof(TimeZoneSelection, offsetMinutes) == 4, "TimeZoneSelection layout");

// One row of the built-in table.
struct LVBuiltInTimeZone {
    int id;
    const char* abbreviation;
    int minutes; // east of UTC
    const char* fullName;
};

class LVTimeZoneInfo {
public:
    static constexpr int kExplicitOffsetId = 1;
    static constexpr int kFirstBuiltInId = 2;
    static constexpr int kLastBuiltInId = 23;

    // Id 1: explicit offset of `minutes` (|minutes| < 1440); ids 2..23: the table row, `minutes`
    // ignored. Anything else raises LVException kErrOutOfRange [102].
    LVTimeZoneInfo(int id, int minutes);
    // As above with the selection's key and minutes, but the full name stays empty.
    explicit LVTimeZoneInfo(const TimeZoneSelection& selection);
    // Stores id and minutes unchecked and at most 10 characters of the abbreviation.
    LVTimeZoneInfo(int id, const char* abbreviation, int length, int minutes);
    virtual ~LVTimeZoneInfo();

    LVTimeZoneInfo(const LVTimeZoneInfo&) = default;
    LVTimeZoneInfo& operator=(const LVTimeZoneInfo&) = default;

    // Ids, offsets and abbreviations equal; the full name is not compared.
    bool operator==(const LVTimeZoneInfo& other) const;
    bool operator!=(const LVTimeZoneInfo& other) const { return !(*this == other); }

    TimeZoneSelection ToSelection() const { return TimeZoneSelection{id, offsetMinutes}; }

    // The row of a built-in id (2..23), or null.
    static const LVBuiltInTimeZone* FindBuiltInZone(int id);
    // The whole table, ids 2..23 in order.
    static const LVBuiltInTimeZone* BuiltInZones(std::size_t* count);

    int id = 0;
    char abbreviation[12] = {};
    int offsetMinutes = 0;
    char fullName[260] = {};

private:
    void Init(int id, int minutes, bool withFullName);
};

#endif
