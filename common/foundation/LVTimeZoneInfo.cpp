/*
 * Fills a zone value from a small number, with a static table as the source for named zones. Two
 * constructors go through Init, which either formats an explicit offset or copies a table row. The
 * third stores what the caller passes and uses neither the table nor the range checks. Lookups
 * return pointers into the static table, so callers never free a row.
 */
#include "LVTimeZoneInfo.h"

#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVResultCodes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Rows must stay in id order without gaps, because FindBuiltInZone computes the index from the id.
// A row added at the end also needs kLastBuiltInId raised.
const LVBuiltInTimeZone kZones[] = {
    {2, "PST", -480, "Pacific Standard Time"},
    {3, "PDT", -420, "Pacific Daylight Time"},
    {4, "MST", -420, "Mountain Standard Time"},
    {5, "MDT", -360, "Mountain Daylight Time"},
    {6, "CST", -360, "Central Standard Time"},
    {7, "CDT", -300, "Central Daylight Time"},
    {8, "EST", -300, "Eastern Standard Time"},
    {9, "EDT", -240, "Eastern Daylight Time"},
    {10, "UTC", 0, "Coordinated Universal Time"},
    {11, "GMT", 0, "Greenwich Mean Time"},
    {12, "WET", 0, "Western European Time"},
    {13, "BST", 60, "British Summer Time"},
    {14, "IST", 60, "Irish Summer Time"},
    {15, "WEST", 60, "Western European Summer Time"},
    {16, "CET", 60, "Central European Time"},
    {17, "MEZ", 60, "Mitteleuropaische Zeit"},
    {18, "CEST", 120, "Central European Summer Time"},
    {19, "MESZ", 120, "Mitteleuropaische Sommerzeit"},
    {20, "EET", 120, "Eastern European Time"},
    {21, "EEST", 180, "Eastern European Summer Time"},
    {22, "JST", 540, "Japan Standard Time"},
    {23, "KST", 540, "Korea Standard Time"},
};

// Text that does not fit is cut and still NUL-terminated.
template <std::size_t N>
void CopyText(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src);
}

} // namespace

LVTimeZoneInfo::LVTimeZoneInfo(int zoneId, int minutes) { Init(zoneId, minutes, true); }

LVTimeZoneInfo::LVTimeZoneInfo(const TimeZoneSelection& selection) {
    Init(selection.key, selection.offsetMinutes, false);
}

LVTimeZoneInfo::LVTimeZoneInfo(int zoneId, const char* text, int length, int minutes)
    : id(zoneId), offsetMinutes(minutes) {
    std::size_t n = length < 0 ? 0 : static_cast<std::size_t>(length);
    if (n > 10) n = 10;
    if (text == nullptr) n = 0;
    n = n ? strnlen(text, n) : 0; // never read past the caller's terminator
    // memcpy must not be given a null source even for zero bytes, hence the empty string.
    std::memcpy(abbreviation, text ? text : "", n);
    abbreviation[n] = '\0';
}

LVTimeZoneInfo::~LVTimeZoneInfo() = default;

void LVTimeZoneInfo::Init(int zoneId, int minutes, bool withFullName) {
    if (zoneId == kExplicitOffsetId) {
        // 64-bit so that INT_MIN cannot overflow on negation.
        if (std::llabs(static_cast<long long>(minutes)) >= 24 * 60) ThrowLVException(lv::kErrOutOfRange);
        id = zoneId;
        offsetMinutes = minutes;
        // The offset is passed in seconds: 540 minutes become 32400. The range check above keeps
        // this product small.
        CopyText(abbreviation, LVTimeUtil::FormatUtcOffset(minutes * 60, false));
        return;
    }
    const LVBuiltInTimeZone* row = FindBuiltInZone(zoneId);
    if (row == nullptr) ThrowLVException(lv::kErrOutOfRange);
    // The caller's minutes play no part here: id 22 with minutes 0 still gets 540.
    id = row->id;
    offsetMinutes = row->minutes;
    CopyText(abbreviation, row->abbreviation);
    if (withFullName) CopyText(fullName, row->fullName);
}

bool LVTimeZoneInfo::operator==(const LVTimeZoneInfo& other) const {
    return id == other.id && offsetMinutes == other.offsetMinutes && std::strcmp(abbreviation, other.abbreviation) == 0;
}

const LVBuiltInTimeZone* LVTimeZoneInfo::FindBuiltInZone(int zoneId) {
    if (zoneId < kFirstBuiltInId || zoneId > kLastBuiltInId) return nullptr;
    // Id 8 gives index 6, the EST row.
    return &kZones[zoneId - kFirstBuiltInId];
}

const LVBuiltInTimeZone* LVTimeZoneInfo::BuiltInZones(std::size_t* count) {
    if (count) *count = sizeof kZones / sizeof kZones[0];
    return kZones;
}
