/*
 * Looks up built-in time zones, checks a selection and builds the label shown for it. Rows
 * converts the foundation's table into exported records on first use, and both the lookup and the
 * check read that one list. The custom key is handled apart from the table, using the offset in
 * the selection.
 */
#include "TimeZoneTable.h"

#include "LVResultCodes.h"
#include "LVTimeZoneInfo.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace keldorutil {

namespace {

// The exported rows, made once from the foundation's built-in table.
const std::vector<TimeZoneEntry>& Rows() {
    // A function-local static is built once, even when threads race to the first call. The vector
    // is const afterwards, so row pointers given out by FindBuiltInZone stay valid.
    static const std::vector<TimeZoneEntry> rows = [] {
        std::vector<TimeZoneEntry> out;
        std::size_t count = 0;
        const LVBuiltInTimeZone* zones = ::LVTimeZoneInfo::BuiltInZones(&count);
        for (std::size_t i = 0; i < count; ++i) {
            TimeZoneEntry e{};
            e.key = static_cast<std::uint32_t>(zones[i].id);
            std::snprintf(e.name, sizeof e.name, "%s", zones[i].abbreviation);
            e.offsetMinutes = zones[i].minutes;
            out.push_back(e);
        }
        return out;
    }();
    return rows;
}

} // namespace

const TimeZoneEntry* FindBuiltInZone(int key) {
    for (const TimeZoneEntry& row : Rows())
        if (static_cast<int>(row.key) == key) return &row;
    return nullptr;
}

int CheckTimeZoneSelection(const TimeZoneSelection& zone, int minMinutes, int maxMinutes) {
    // Both bounds are inclusive. For a table key the selection's own offset is ignored.
    if (zone.key == kCustomZoneKey)
        return zone.offsetMinutes >= minMinutes && zone.offsetMinutes <= maxMinutes ? lv::kOk : lv::kErrTimeZoneKey;
    return FindBuiltInZone(zone.key) != nullptr ? lv::kOk : lv::kErrTimeZoneKey;
}

LVTimeZoneInfo::LVTimeZoneInfo(const TimeZoneSelection& selection) : key(selection.key) {
    if (selection.key == kCustomZoneKey) {
        const long long offset = selection.offsetMinutes; // wide: negating INT_MIN stays defined
        minutes = selection.offsetMinutes;
        // An offset of 330 gives "+05:30" and -210 gives "-03:30". The minus sign is written in
        // the format because -30 has 0 hours, which could not carry it: "-00:30".
        char text[48] = {};
        if (offset == 0)
            std::snprintf(text, sizeof text, "UTC");
        else if (offset > 0)
            std::snprintf(text, sizeof text, "+%02lld:%02lld", offset / 60, offset % 60);
        else
            std::snprintf(text, sizeof text, "-%02lld:%02lld", offset / -60, -offset % 60);
        // Matters only for extreme offsets: INT_MIN formats as "-35791394:08" and is cut to
        // "-35791394:".
        label.assign(text, strnlen(text, 10)); // the label field holds at most 10 characters
        return;
    }
    // An unknown key is kept but leaves the label empty and minutes at 0; CheckTimeZoneSelection
    // is what reports it.
    if (const TimeZoneEntry* row = FindBuiltInZone(selection.key); row != nullptr) {
        minutes = row->offsetMinutes;
        label = row->name;
    }
}

LVTimeZoneInfo::~LVTimeZoneInfo() = default;

} // namespace keldorutil
