#include "TimeZoneTable.h"

#include "LVResultCodes.h"

#include <cstdio>
#include <cstring>

namespace keldorutil {

namespace {

const TimeZoneEntry kZones[] = {
    {2, "PST", -480},  {3, "PDT", -420},  {4, "MST", -420},  {5, "MDT", -360},  {6, "CST", -360},
    {7, "CDT", -300},  {8, "EST", -300},  {9, "EDT", -240},  {10, "UTC", 0},    {11, "GMT", 0},
    {12, "WET", 0},    {13, "BST", 60},   {14, "IST", 60},   {15, "WEST", 60},  {16, "CET", 60},
    {17, "MEZ", 60},   {18, "CEST", 120}, {19, "MESZ", 120}, {20, "EET", 120},  {21, "EEST", 180},
    {22, "JST", 540},  {23, "KST", 540},  {0, "", 0},
};

} // namespace

const TimeZoneEntry* FindBuiltInZone(int key) {
    for (const TimeZoneEntry* row = kZones; row->key != 0; ++row)
        if (static_cast<int>(row->key) == key) return row;
    return nullptr;
}

int CheckTimeZoneSelection(const TimeZoneSelection& zone, int minMinutes, int maxMinutes) {
    if (zone.key == kCustomZoneKey)
        return zone.offsetMinutes >= minMinutes && zone.offsetMinutes <= maxMinutes ? lv::kOk : lv::kErrTimeZoneKey;
    return FindBuiltInZone(zone.key) != nullptr ? lv::kOk : lv::kErrTimeZoneKey;
}

LVTimeZoneInfo::LVTimeZoneInfo(const TimeZoneSelection& selection) : key(selection.key) {
    if (selection.key == kCustomZoneKey) {
        const long long offset = selection.offsetMinutes;  // wide: negating INT_MIN stays defined
        minutes = selection.offsetMinutes;
        char text[48] = {};
        if (offset == 0) std::snprintf(text, sizeof text, "UTC");
        else if (offset > 0) std::snprintf(text, sizeof text, "+%02lld:%02lld", offset / 60, offset % 60);
        else std::snprintf(text, sizeof text, "-%02lld:%02lld", offset / -60, -offset % 60);
        label.assign(text, strnlen(text, 10));  // the label field holds at most 10 characters
        return;
    }
    if (const TimeZoneEntry* row = FindBuiltInZone(selection.key); row != nullptr) {
        minutes = row->offsetMinutes;
        label = row->name;
    }
}

LVTimeZoneInfo::~LVTimeZoneInfo() = default;

} // namespace keldorutil
