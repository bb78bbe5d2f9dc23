// The Stamper's preferences: a property sheet "Preferences" with three pages (operation settings,
// the seal's face with a live preview, the date/time format of the seal text).
//
// Each page is given the shared settings object before the sheet runs, reads it when it opens
// and writes it back only in its OnOK, which the sheet calls for the pages that were shown when
// the user presses OK; Cancel writes nothing. The preview of the face page uses the time-format
// page's working copy, so it follows formats chosen there before OK.
#ifndef LVSTAMPEREX_PREFERENCES_H
#define LVSTAMPEREX_PREFERENCES_H

#include "AfxWin.h"
#include "SealPreview.h"
#include "StamperEnv.h"

#include <cstdint>
#include <memory>

// A copy of a page's dialog font with height -11 given to every child (when the settings ask for
// the own dialog font); deleted with the page's window.
class OwnDialogFont {
public:
    void Apply(CWnd* page);
    void Release();

private:
    std::unique_ptr<CFont> m_font;
};

class EnvActionPage : public CPropertyPage {
public:
    EnvActionPage();
    void SetEnv(StamperEnvWindows* env) { m_env = env; }

    int m_ReadOnly = 0;
    int m_ShowTips = 0;
    int m_NumMaxLog = 0;
    int m_DisableCreateAfterModify = 0;
    int m_Acro4Compati = 0;
    int m_ShowVerifiedDlg = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    void OnOK() override;
    afx_msg void OnReadOnlyClicked();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    OwnDialogFont m_font;
    StamperEnvWindows* m_env = nullptr;
};

class EnvTimeFormatPage : public CPropertyPage {
public:
    EnvTimeFormatPage();
    // Also copies the settings' date/time format into the working copy.
    void SetEnv(StamperEnvWindows* env);
    const SettingTimeFormat& GetWorkingCopy() const { return m_work; }
    int GetManualOffset() const { return m_offset; }

    // The spins' arithmetic: the offset (seconds east of UTC) after a step of the hours or the
    // minutes spin (delta -1 up, +1 down), kept within -12:00 .. +14:00.
    static int StepHours(int offset, int delta);
    static int StepMinutes(int offset, int delta);
    // The hours and minutes texts shown for an offset.
    static void OffsetTexts(int offset, CString& hours, CString& minutes);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnShortNameClicked();
    afx_msg void OnUtcOffsetClicked();
    afx_msg void OnZoneChanged();
    afx_msg void OnDateChanged();
    afx_msg void OnTimeChanged();
    afx_msg void OnHoursSpin(NMHDR* hdr, LRESULT* result);
    afx_msg void OnMinutesSpin(NMHDR* hdr, LRESULT* result);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void FillDateFormats(int selected);
    void FillTimeFormats(int selected);
    void RefillFormats();
    void FillZoneList();
    void ShowOffsetTexts();
    void ApplyOffset(int offset);

    CComboBox m_dates;
    CComboBox m_times;
    CComboBox m_zones;
    CString m_hoursText;
    CString m_minutesText;
    OwnDialogFont m_font;
    StamperEnvWindows* m_env = nullptr;
    std::int64_t m_exampleTime = 0;
    SettingTimeFormat m_work;
    std::uint8_t m_byShortName = 0;
    int m_offset = 0;
};

class EnvSealFacePage : public CPropertyPage {
public:
    EnvSealFacePage();
    ~EnvSealFacePage() override;
    void SetEnv(StamperEnvWindows* env) { m_env = env; }
    void SetTimeFormatPage(EnvTimeFormatPage* page) { m_formatPage = page; }
    // The preview control while the page's window lives.
    FigurePreviewWnd* GetPreview() const { return m_preview.get(); }

    int m_Transparent = 0;
    int m_Visible = 0;
    int m_SemiTransparent = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    void OnOK() override;
    afx_msg void OnVisibleClicked();
    afx_msg void OnTransparentClicked();
    afx_msg void OnSemiTransparentClicked();
    afx_msg void OnFaceTypeChanged();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void RefreshSealPreview();
    void RedrawPreview();

    CComboBox m_faceType;
    OwnDialogFont m_font;
    StamperEnvWindows* m_env = nullptr;
    EnvTimeFormatPage* m_formatPage = nullptr;
    std::unique_ptr<FigurePreviewWnd> m_preview;
    bool m_initialising = false;
};

// Runs the sheet over the settings (parent: the owner window, may be null); on OK writes every
// setting to the settings file. Answers the sheet's result (IDOK, IDCANCEL, -1 when it could not
// be shown).
INT_PTR RunPreferenceSheet(StamperEnvWindows& env, CWnd* parent);

// The Preferences button: the zone table must be loaded (else 5209), then the sheet inside the
// host's modal bracket, the host window's input method kept as it was.
void ShowPreferencesCommand(void* clientData);

#endif
