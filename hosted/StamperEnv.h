// The per-user settings in "lumivane_KAVELMOR.ini" (settings folder, LVPDFTools).
//
// Every instance reads the file when built and writes it only when told to; nothing is cached
// between instances and the file is opened afresh for every key, so the last writer wins.
// Missing keys take the defaults, out-of-range values are clamped, and write failures are
// ignored. A StamperEnv writes section BASE again when it is destroyed, but only when one of its
// own setters changed a value since it last loaded or saved: an instance that merely read the
// file never overwrites what another instance saved meanwhile.
#ifndef HOSTED_STAMPERENV_H
#define HOSTED_STAMPERENV_H

#include "Afx.h"
#include "LVBase.h"

#include <cstdint>

inline constexpr char kSettingsFileName[] = "lumivane_KAVELMOR.ini";
// The default time-stamping authority; the host part is a deployment setting.
inline constexpr char kDefaultTSServer[] = "http://tsa.lumivane.example/quenbrook/TSRequest";

class SettingSealFace : public LVBase {
public:
    void Load();
    void Save() const;
    bool GetVisible() const { return m_visible != 0; } // false: invisible stamp, no seal image
    UINT GetFaceType() const { return static_cast<UINT>(m_faceType); }
    bool GetTransparent() const { return m_transparent; }
    bool GetSemiTransparent() const { return m_semiTransparent; }
    void SetVisible(bool v) { m_visible = v ? 1 : 0; }
    void SetFaceType(UINT type) {
        if (type <= 1) m_faceType = static_cast<int>(type);
    }
    void SetTransparent(bool v) { m_transparent = v; }
    void SetSemiTransparent(bool v) { m_semiTransparent = v; }

private:
    int m_visible = 1;
    int m_faceType = 0;
    bool m_transparent = false;
    bool m_semiTransparent = false;
};

class SettingTimeFormat : public LVBase {
public:
    SettingTimeFormat() = default;
    SettingTimeFormat(int dateFormatNo, int timeFormatNo);
    void Load();
    void Save() const;
    void CopyFrom(const SettingTimeFormat& other);

    int GetDateFormatNo() const { return m_dateFormatNo; }
    int GetTimeFormatNo() const { return m_timeFormatNo; }
    std::uint16_t GetZoneId() const { return m_zoneId; }
    bool GetSetTimeZoneByShortName() const { return m_byShortName; }
    int GetManualOffset() const { return m_manualOffset; }
    void SetDateFormatNo(int n); // 1..15
    void SetTimeFormatNo(int n); // 1..4
    void SetZoneId(std::uint16_t id) { m_zoneId = id; }
    void SetSetTimeZoneByShortName(bool v) { m_byShortName = v; }
    void SetManualOffset(int seconds) { m_manualOffset = seconds; }

    // Seconds east of UTC of the chosen zone (or the manual offset).
    int GetZoneOffset() const;
    // The zone's abbreviation, or the manual offset as "UTC"/"+hh:mm"; in a buffer the next call
    // overwrites. A zone id outside 1..23 raises LVException kErrOutOfRange [102].
    const char* GetZoneText() const;
    // As GetZoneText, empty when the text is 50 characters or longer.
    const char* GetZoneLabel() const;

private:
    int m_dateFormatNo = 1;
    int m_timeFormatNo = 1;
    std::uint16_t m_zoneId = 1;
    bool m_byShortName = false;
    int m_manualOffset = 0;
};

class SettingAction : public LVBase {
public:
    SettingAction();
    void Load();
    void Save() const;
    bool GetShowTips() const { return m_showTips; }
    void SetShowTips(bool v) { m_showTips = v; }
    bool GetAcro4Compati() const { return m_acro4Compati; }
    void SetAcro4Compati(bool v) { m_acro4Compati = v; }
    // Always false, whatever was loaded: a page that shows and saves it writes 0.
    bool GetDisableCreateAfterModify() const { return false; }
    void SetDisableCreateAfterModify(bool v) { m_disableCreateAfterModify = v; }
    bool GetShowVerifiedDlg() const { return m_showVerifiedDlg; }
    void SetShowVerifiedDlg(bool v) { m_showVerifiedDlg = v; }
    const char* GetTSServer() const { return m_tsServer; }
    // True: the plain RFC 3161 request to TSServer; false: the utility library's token creation.
    bool GetProtocol() const { return m_protocol; }

private:
    bool m_showTips = true;
    bool m_disableCreateAfterModify = false;
    bool m_acro4Compati = false;
    bool m_showVerifiedDlg = false;
    char m_tsServer[256] = {};
    bool m_protocol = false;
};

class StamperEnv : public LVBase {
public:
    StamperEnv(); // loads section BASE
    ~StamperEnv() override;
    StamperEnv(const StamperEnv&) = delete;
    StamperEnv& operator=(const StamperEnv&) = delete;

    void Load();
    void Save();
    bool GetReadOnly() const { return m_readOnly != 0; }
    UINT GetNumMaxLog() const { return static_cast<UINT>(m_numMaxLog); }
    bool GetSaveOverWrite() const { return m_saveOverWrite != 0; }
    void SetReadOnly(bool v);
    void SetNumMaxLog(UINT n); // 100..99999
    void SetSaveOverWrite(bool v);

private:
    int m_saveOverWrite = 0;
    int m_numMaxLog = 1000;
    int m_readOnly = 0;
    bool m_changed = false; // a setter changed a value since the last Load or Save
};

class StamperEnvWindows : public StamperEnv {
public:
    StamperEnvWindows(); // loads BASE, then everything (BASE twice)
    ~StamperEnvWindows() override;

    void LoadAll(); // BASE, SealFace, TimeFormat, Action
    void SaveAll(); // the same order
    SettingSealFace& GetSealFace() { return m_sealFace; }
    SettingTimeFormat& GetTimeFormat() { return m_timeFormat; }
    SettingAction& GetAction() { return m_action; }
    bool GetUseOwnDialogFont() const { return m_useOwnDialogFont; }
    void SetUseOwnDialogFont(bool v) { m_useOwnDialogFont = v; }

private:
    SettingSealFace m_sealFace;
    SettingTimeFormat m_timeFormat;
    SettingAction m_action;
    bool m_useOwnDialogFont = false;
};

// The lowest built-in zone (2..23) whose offset is the system's current one; 0 when none.
std::uint16_t FindZoneIdForSystemOffset();

// The process-wide settings-instance slot: Init marks it alive and empties it; Destroy deletes
// the object in it and marks it finalised; Get answers null unless alive.
void InitStamperEnvInstance();
void DestroyStamperEnvInstance();
void SetStamperEnvInstance(StamperEnvWindows* env);
StamperEnvWindows* GetStamperEnvInstance();

#endif
