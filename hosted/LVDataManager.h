// The signature-handler plug-in's shared application data: the zone table of "LVTZ.dat" (in the
// module folder) and the slot through which the signature handler hands its last time stamp to
// the Stamper. One instance per process, created and destroyed by the signature-handler plug-in;
// the other plug-ins reach it through that plug-in's table. The slot does not own its stamp.
#ifndef HOSTED_LVDATAMANAGER_H
#define HOSTED_LVDATAMANAGER_H

#include "LVBase.h"
#include "TimeZoneManager.h"

// The one name this floor takes from the time-stamp model above it (only held by pointer).
class TimeStamp;

class LVDataManager : public LVBase {
public:
    // Creates the instance and loads the zone file; load problems go to the error log (when it is
    // open) and leave the zone table empty. Answers true.
    static bool CreateInstance();
    // Null before creation and after DestroyInstance.
    static LVDataManager* GetInstance();
    static void DestroyInstance();

    ~LVDataManager() override;

    bool LoadTimeZones(CString& messages);
    TimeZoneManager& GetTimeZoneManager() { return m_zones; }
    TimeStamp* GetLastTimeStamp() const { return m_lastTimeStamp; }
    void SetLastTimeStamp(TimeStamp* stamp) { m_lastTimeStamp = stamp; }
    void OnSettingsChanged() {}

private:
    LVDataManager() = default;
    TimeStamp* m_lastTimeStamp = nullptr;
    TimeZoneManager m_zones;
};

#endif
