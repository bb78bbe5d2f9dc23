/*
 * Holds the settings in memory and moves them to and from the ini file, one section per class,
 * checking ranges where a value has one. StamperEnvWindows joins the four groups: its base
 * constructor reads BASE, then LoadAll reads it again with the rest. The BASE setters note a
 * change in a flag that the destructor turns into a save, while the other groups reach the file
 * only through their own Save. The functions at the end guard one process-wide instance with a
 * state word, so InitStamperEnvInstance must run before SetStamperEnvInstance or the pointer is
 * not stored.
 */
#include "StamperEnv.h"

#include "LVDateAndTimeFormat.h"
#include "LVPDFTools.h"
#include "LVResultCodes.h"
#include "LVTimeZoneInfo.h"
#include "LogDirector.h"

#include <cstring>
#include <string>

namespace {

CString IniPath() { return LVPDFTools::GetSettingsFilePath(kSettingsFileName); }

int ReadInt(const char* section, const char* key, int defaultValue) {
    // The API answers an unsigned number; the cast turns 4294924096 back into -43200, which the
    // manual offset needs.
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, IniPath()));
}

void WriteInt(const char* section, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    const CString path = IniPath();
    // GetLastError has to be read straight after the failed write, before another call can replace
    // it.
    if (WritePrivateProfileStringA(section, key, text, path) || GetLastError() != ERROR_FILE_TOO_LARGE) return;
    // The file is kept as it is (a larger one would not be read back); one line a run says why the
    // settings do not change.
    static bool logged = false;
    // The flag is set only once the line is written, so a failure while the log is closed leaves
    // the message to a later one.
    if (logged) return;
    if (SystemLogDirector* log = GetSystemLog()) {
        CString line;
        line.Format("%s: too large to write, settings not saved", path.GetString());
        log->WriteError(line, lv::kErrSettingsFileTooLarge);
        logged = true;
    }
}

// The log keeps between 100 and 99999 lines, whatever the settings file or a caller asks.
int ClampNumMaxLog(UINT n) { return static_cast<int>(n < 100 ? 100 : (n > 99999 ? 99999 : n)); }

struct Slot {
    unsigned word = 0;
    StamperEnvWindows* env = nullptr;
};
// A function-local static is built on first use, so the slot is ready whatever order other statics
// start in.
Slot& TheSlot() {
    static Slot s;
    return s;
}

} // namespace

// ---- SettingSealFace ----

void SettingSealFace::Load() {
    m_transparent = ReadInt("SealFace", "Transparent", 0) > 0;
    m_semiTransparent = ReadInt("SealFace", "SemiTransparent", 0) > 0;
    m_visible = ReadInt("SealFace", "Visible", 1) > 0 ? 1 : 0;
    int face = ReadInt("SealFace", "FaceType", 1);
    // Any other number keeps the face already held: on a fresh object that is 0, although a
    // missing key gives 1.
    if (face == 0 || face == 1) m_faceType = face;
}

void SettingSealFace::Save() const {
    WriteInt("SealFace", "Transparent", m_transparent ? 1 : 0);
    WriteInt("SealFace", "SemiTransparent", m_semiTransparent ? 1 : 0);
    WriteInt("SealFace", "Visible", m_visible);
    WriteInt("SealFace", "FaceType", m_faceType);
}

// ---- SettingTimeFormat ----

SettingTimeFormat::SettingTimeFormat(int dateFormatNo, int timeFormatNo) {
    SetDateFormatNo(dateFormatNo);
    SetTimeFormatNo(timeFormatNo);
}

void SettingTimeFormat::SetDateFormatNo(int n) { m_dateFormatNo = n <= 0 ? 1 : (n >= 16 ? 15 : n); }
void SettingTimeFormat::SetTimeFormatNo(int n) { m_timeFormatNo = n <= 0 ? 1 : (n >= 5 ? 4 : n); }

void SettingTimeFormat::Load() {
    SetDateFormatNo(ReadInt("TimeFormat", "DateFormatNo", 1));
    SetTimeFormatNo(ReadInt("TimeFormat", "TimeFormatNo", 1));
    int zone = ReadInt("TimeFormat", "ZoneID", 0);
    if (zone < LVTimeZoneInfo::kFirstBuiltInId || zone > LVTimeZoneInfo::kLastBuiltInId)
        zone = FindZoneIdForSystemOffset();
    // Zero here means that no built-in zone matches the system offset; the short name is then
    // switched off, so the manual offset serves for both text and offset.
    if (zone != 0) {
        m_zoneId = static_cast<std::uint16_t>(zone);
        m_byShortName = ReadInt("TimeFormat", "SetTimeZoneByShortName", 1) != 0;
    } else {
        m_zoneId = LVTimeZoneInfo::kExplicitOffsetId;
        m_byShortName = false;
    }
    int offset = ReadInt("TimeFormat", "TimeZoneManualOffset", -1);
    // Whole minutes from -12:00 to +14:00 pass: 32400 (+9:00) is taken, 32430 is not. -1 stands
    // for a missing key.
    if (offset != -1 && offset % 60 == 0 && offset >= -43200 && offset <= 50400)
        m_manualOffset = offset;
    else
        m_manualOffset = LVTimeUtil::GetSystemUtcOffset();
}

void SettingTimeFormat::Save() const {
    WriteInt("TimeFormat", "TimeFormatNo", m_timeFormatNo);
    WriteInt("TimeFormat", "DateFormatNo", m_dateFormatNo);
    WriteInt("TimeFormat", "ZoneID", m_zoneId);
    WriteInt("TimeFormat", "SetTimeZoneByShortName", m_byShortName ? 1 : 0);
    WriteInt("TimeFormat", "TimeZoneManualOffset", m_manualOffset);
}

void SettingTimeFormat::CopyFrom(const SettingTimeFormat& other) {
    SetDateFormatNo(other.GetDateFormatNo());
    SetTimeFormatNo(other.GetTimeFormatNo());
    SetZoneId(other.GetZoneId());
    SetSetTimeZoneByShortName(other.GetSetTimeZoneByShortName());
    SetManualOffset(other.GetManualOffset());
}

// Answers in seconds, so a zone of 540 minutes gives 32400. The zone id counts only while the
// short-name switch is on.
int SettingTimeFormat::GetZoneOffset() const {
    if (m_byShortName) return LVTimeZoneInfo(m_zoneId, 0).offsetMinutes * 60;
    return m_manualOffset;
}

const char* SettingTimeFormat::GetZoneText() const {
    // One buffer serves all instances, so copy the text before any other object is asked.
    static std::string text;
    if (m_byShortName)
        text = LVTimeZoneInfo(m_zoneId, 0).abbreviation;
    else
        text = LVTimeUtil::FormatUtcOffset(m_manualOffset, false);
    return text.c_str();
}

const char* SettingTimeFormat::GetZoneLabel() const {
    static std::string label;
    // This call also overwrites GetZoneText's buffer. The label has its own, so it outlasts a
    // later GetZoneText.
    std::string text = GetZoneText();
    label = text.size() < 50 ? text : std::string();
    return label.c_str();
}

// ---- SettingAction ----

SettingAction::SettingAction() { std::strncpy(m_tsServer, kDefaultTSServer, sizeof m_tsServer - 1); }

void SettingAction::Load() {
    m_showTips = ReadInt("Action", "ShowTips", 1) != 0;
    m_disableCreateAfterModify = ReadInt("Action", "DisableCreateAfterModify", 1) != 0;
    m_acro4Compati = ReadInt("Action", "Acro4Compati", 0) != 0;
    m_showVerifiedDlg = ReadInt("Action", "ShowVerifiedDlg", 1) != 0;
    CString ini = IniPath();
    char server[255] = {};
    GetPrivateProfileStringA("Action", "TSServer", kDefaultTSServer, server, sizeof server, ini);
    // strncpy adds no terminator when it fills its count; clearing first and copying one byte less
    // keeps the text ended.
    std::memset(m_tsServer, 0, sizeof m_tsServer);
    std::strncpy(m_tsServer, server, sizeof m_tsServer - 1);
    // Room for one character and the terminator, so "1" and "10" both give true.
    char protocol[2] = {};
    GetPrivateProfileStringA("Action", "Protocol", "0", protocol, sizeof protocol, ini);
    m_protocol = protocol[0] == '1';
}

// The server address and the protocol are not written, so the file's own entries survive a save.
void SettingAction::Save() const {
    WriteInt("Action", "ShowTips", m_showTips ? 1 : 0);
    WriteInt("Action", "DisableCreateAfterModify", GetDisableCreateAfterModify() ? 1 : 0);
    WriteInt("Action", "Acro4Compati", m_acro4Compati ? 1 : 0);
    WriteInt("Action", "ShowVerifiedDlg", m_showVerifiedDlg ? 1 : 0);
}

// ---- StamperEnv ----

StamperEnv::StamperEnv() { Load(); }

// Derived members are already gone here, so only BASE can be written; the other groups need
// SaveAll beforehand.
StamperEnv::~StamperEnv() {
    if (m_changed) Save();
}

void StamperEnv::Load() {
    m_readOnly = ReadInt("BASE", "ReadOnly", 0) != 0 ? 1 : 0;
    // A negative entry becomes a huge unsigned number, so -5 ends as 99999, not 100.
    m_numMaxLog = ClampNumMaxLog(static_cast<UINT>(ReadInt("BASE", "NumMaxLog", 1000)));
    m_saveOverWrite = ReadInt("BASE", "SaveOverWrite", 0) != 0 ? 1 : 0;
    m_changed = false;
}

void StamperEnv::Save() {
    WriteInt("BASE", "ReadOnly", m_readOnly);
    WriteInt("BASE", "NumMaxLog", m_numMaxLog);
    WriteInt("BASE", "SaveOverWrite", m_saveOverWrite);
    m_changed = false;
}

void StamperEnv::SetReadOnly(bool v) {
    if (m_readOnly != (v ? 1 : 0)) m_changed = true;
    m_readOnly = v ? 1 : 0;
}

void StamperEnv::SetNumMaxLog(UINT n) {
    // Clamped before comparing, so asking for 50 while 100 is held marks no change.
    const int clamped = ClampNumMaxLog(n);
    if (m_numMaxLog != clamped) m_changed = true;
    m_numMaxLog = clamped;
}

void StamperEnv::SetSaveOverWrite(bool v) {
    if (m_saveOverWrite != (v ? 1 : 0)) m_changed = true;
    m_saveOverWrite = v ? 1 : 0;
}

// ---- StamperEnvWindows ----

StamperEnvWindows::StamperEnvWindows() { LoadAll(); }
StamperEnvWindows::~StamperEnvWindows() = default;

void StamperEnvWindows::LoadAll() {
    // This clears the change flag, so BASE changes not yet saved are dropped.
    StamperEnv::Load();
    m_sealFace.Load();
    m_timeFormat.Load();
    m_action.Load();
}

void StamperEnvWindows::SaveAll() {
    StamperEnv::Save();
    m_sealFace.Save();
    m_timeFormat.Save();
    m_action.Save();
}

std::uint16_t FindZoneIdForSystemOffset() {
    int offset = LVTimeUtil::GetSystemUtcOffset();
    for (int id = LVTimeZoneInfo::kFirstBuiltInId; id <= LVTimeZoneInfo::kLastBuiltInId; ++id) {
        const LVBuiltInTimeZone* z = LVTimeZoneInfo::FindBuiltInZone(id);
        // Ids are tried upwards, so the lowest one wins when several zones share an offset.
        if (z != nullptr && z->minutes * 60 == offset) return static_cast<std::uint16_t>(id);
    }
    return 0;
}

void InitStamperEnvInstance() {
    Slot& s = TheSlot();
    s.word = kSingletonAlive;
    // The pointer is emptied without a delete, so this belongs before an instance is stored.
    s.env = nullptr;
}

void DestroyStamperEnvInstance() {
    Slot& s = TheSlot();
    // The delete may still write BASE through the StamperEnv destructor. An empty slot is fine,
    // and a second call deletes nothing.
    delete s.env;
    s.env = nullptr;
    s.word = kSingletonFinalised;
}

void SetStamperEnvInstance(StamperEnvWindows* env) {
    Slot& s = TheSlot();
    // A stored object is the slot's to delete, though replacing it does not delete the former one.
    // Outside the alive state the pointer is ignored and stays with the caller.
    if (s.word == kSingletonAlive) s.env = env;
}

StamperEnvWindows* GetStamperEnvInstance() {
    Slot& s = TheSlot();
    return s.word == kSingletonAlive ? s.env : nullptr;
}
