// Time zones defined in the time-zone definition file "LVTZ.dat".
//
// The file is the zone table as comma-separated text, enciphered with RC4; its last two bytes are
// the 1-based little-endian index of the key (in the process key list) that deciphers the rest.
// Each row: ID, type, abbreviation, name, offset, adjustment and eight columns not read here.
// Loading either succeeds completely or leaves the table empty; every problem becomes a line of
// the messages text (warnings begin with "WARNING" and do not fail the load).
#ifndef COMMON_FOUNDATION_TIMEZONEMANAGER_H
#define COMMON_FOUNDATION_TIMEZONEMANAGER_H

#include "Afx.h"
#include "LVKey.h"

class TimeZoneInfo {
public:
    TimeZoneInfo(int line, int id, int type, const char* abbreviation, const char* name, int offset, int adjustment);
    virtual ~TimeZoneInfo();

    int GetLine() const { return m_line; }
    int GetId() const { return m_id; }
    int GetType() const { return m_type; }
    const CString& GetAbbreviation() const { return m_abbreviation; }
    const CString& GetName() const { return m_name; }
    int GetOffset() const { return m_offset; }         // seconds east of UTC
    int GetAdjustment() const { return m_adjustment; } // seconds
    int GetTotalOffset() const { return m_offset + m_adjustment; }
    // Orders by total offset, offset, adjustment, type, then ID; a null other compares equal.
    int Compare(const TimeZoneInfo* other) const;

private:
    int m_line;
    int m_id;
    int m_type;
    CString m_abbreviation;
    CString m_name;
    int m_offset;
    int m_adjustment;
};

typedef CList<TimeZoneInfo*, TimeZoneInfo*> TimeZoneInfoList;

// Zones by ID (the map) and in ascending Compare order (the list). Owns the entries.
class TimeZoneManager : public CMapWordToPtr {
public:
    TimeZoneManager() : CMapWordToPtr(10), m_ordered(10) {}
    ~TimeZoneManager() override;
    TimeZoneInfoList& GetOrderedList() { return m_ordered; }
    const TimeZoneInfoList& GetOrderedList() const { return m_ordered; }
    // Deletes every entry and empties the map and the list.
    void Clear();

private:
    TimeZoneInfoList m_ordered;
};

// The loader has no state; its operations are the functions below.
class TimeZoneSettingLoader {
public:
    virtual ~TimeZoneSettingLoader();
};

struct TimeZoneReadOptions {
    bool continueAfterErrors = false; // keep reading after a failing row (the load still fails)
    bool checkIdContinuity = false;   // warn when IDs are not consecutive
};

// Reads the file with the process key list, stopping at the first error.
bool LoadTimeZoneFile(TimeZoneManager& manager, const char* path, CString& messages);
// keys null: the process key list.
bool ReadTimeZoneFile(const char* path, bool decipher, TimeZoneManager* manager, CString& messages,
                      const TimeZoneReadOptions& options, const CArray<LVKey>* keys = nullptr);
bool SortTimeZones(TimeZoneManager& manager, CString& messages);
bool ValidateTimeZones(TimeZoneManager& manager, CString& messages, const TimeZoneReadOptions& options);
void AppendTimeZoneError(int line, WORD id, const char* text, CString& messages);
// RC4 in place; false when the cipher cannot run.
bool DecipherTimeZoneFile(BYTE* bytes, int length, const LVKey& key);
// Copies the list into the process key list (null: no change).
bool SetTimeZoneFileKeys(const CArray<LVKey>* keys);
const CArray<LVKey>& GetTimeZoneFileKeys();
TimeZoneInfo* FindTimeZoneInfo(TimeZoneManager& manager, int id);

// The signature-handler plug-in's zone-file key: the setting LV_TZFILE_KEY (32 hexadecimal
// digits) when it is set and valid, else the built-in default. The packer uses the same default.
LVKey GetTimeZoneFileKeySetting();

#endif
