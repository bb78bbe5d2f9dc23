/*
 * Shows the three-page preferences sheet and writes the accepted choices to the stamper settings.
 * Each page loads its controls from the shared settings when it opens and writes them back in
 * OnOK; RunPreferenceSheet saves the settings afterwards, so Cancel changes nothing. The time
 * format page edits a working copy, and the seal face page reads that copy to draw its preview
 * with choices not yet accepted. ShowPreferencesCommand puts the host into its modal state around
 * the sheet and first makes sure that time zones are loaded.
 */
#include "Preferences.h"

#include "PluginTables.h"
#include "IMEControler.h"
#include "LVDataManager.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LVTimeZoneInfo.h"
#include "PluginEntry.h"
#include "StampTool.h"
#include "StamperState.h"
#include "StamperStrings.h"
#include "FoundationStrings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT kActionTemplate = 1005;
constexpr UINT kSealFaceTemplate = 106;
constexpr UINT kTimeFormatTemplate = 1006;

constexpr int kLowestOffset = -43200; // -12:00
constexpr int kHighestOffset = 50400; // +14:00

// Zero counts as positive, so stepping from 0:00 needs no special case.
int Sign(long long v) { return v < 0 ? -1 : 1; }
// The steps are computed in long long and cut to the range at the end: 54000 (+15:00) becomes
// 50400.
int ClampOffset(long long seconds) {
    return static_cast<int>(std::clamp<long long>(seconds, kLowestOffset, kHighestOffset));
}

void ShowPageMessage(CWnd* page, UINT id, UINT type) {
    CString text;
    LoadResourceString(static_cast<int>(id), text);
    ShowProductMessage(page->GetSafeHwnd(), text, type);
}

void EnableControl(CWnd* page, int id, bool enable) {
    if (CWnd* c = page->GetDlgItem(id)) c->EnableWindow(enable ? TRUE : FALSE);
}

// The log-size check of the edit text: its leading run of sign and digit characters must be a
// number from 100 to 99999. Answers 0 when it is, else the message to show.
UINT CheckNumMaxLog(const CString& text, long long* value) {
    const char* s = text;
    // "500abc" passes as 500 and "abc" has no run at all. "12-3" is read as 12 and fails the
    // range. The value is not written when the first message is returned.
    const std::size_t run = std::strspn(s, "-+0123456789");
    const std::string digits(s, run);
    if (digits.empty() || digits == "-" || digits == "+") return IDS_ENTER_POSITIVE_INTEGER;
    // strtoll saturates on overflow, which is out of range as well.
    *value = std::strtoll(digits.c_str(), nullptr, 10);
    if (*value < 100 || *value > 99999) return IDS_ENTER_INTEGER_IN_RANGE;
    return 0;
}

} // namespace

// ---- own dialog font ----

void OwnDialogFont::Apply(CWnd* page) {
    // Gives the page's controls a smaller copy of its font. Windows does not take ownership of a
    // font set this way, so m_font keeps it until the page is destroyed. When the font cannot be
    // read or made, the controls keep the one they have.
    CFont* current = page->GetFont();
    LOGFONT logFont{};
    if (current == nullptr || current->GetLogFont(&logFont) == 0) return;
    // A negative height asks for a character height in pixels, without the internal leading.
    logFont.lfHeight = -11;
    auto font = std::make_unique<CFont>();
    if (!font->CreateFontIndirect(&logFont)) return;
    for (CWnd* child = page->GetWindow(GW_CHILD); child != nullptr; child = child->GetWindow(GW_HWNDNEXT))
        child->SetFont(font.get(), TRUE);
    // Comes after the loop, so a font from an earlier call is deleted only when the controls no
    // longer use it.
    m_font = std::move(font);
}

void OwnDialogFont::Release() { m_font.reset(); }

// ---- operation settings ----

BEGIN_MESSAGE_MAP(EnvActionPage, CPropertyPage)
ON_BN_CLICKED(1019, &EnvActionPage::OnReadOnlyClicked)
ON_WM_DESTROY()
END_MESSAGE_MAP()

EnvActionPage::EnvActionPage() : CPropertyPage(kActionTemplate) { m_psp.dwFlags &= ~PSP_HASHELP; }

void EnvActionPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    // Saving checks the log size before the check boxes are read. Fail throws, which UpdateData
    // turns into FALSE, so after a bad number none of the members below are updated.
    if (dx->m_bSaveAndValidate) {
        CString text;
        GetDlgItemText(1010, text);
        long long value = 0;
        if (const UINT message = CheckNumMaxLog(text, &value)) {
            ShowPageMessage(this, message, MB_OK | MB_ICONWARNING);
            // Must precede Fail, which puts the focus back on the control named here.
            dx->PrepareEditCtrl(1010);
            dx->Fail();
        }
        m_NumMaxLog = static_cast<int>(value);
    } else {
        SetDlgItemInt(1010, static_cast<UINT>(m_NumMaxLog), TRUE);
    }
    DDX_Check(dx, 1019, m_ReadOnly);
    DDX_Check(dx, 1013, m_ShowTips);
    DDX_Check(dx, 1059, m_Acro4Compati);
    DDX_Check(dx, 1014, m_ShowVerifiedDlg);
}

BOOL EnvActionPage::OnInitDialog() {
    // The base call already runs an exchange with the members still unloaded, hence the second
    // UpdateData at the end.
    CPropertyPage::OnInitDialog();
    if (m_env == nullptr) return TRUE;
    if (m_env->GetUseOwnDialogFont()) m_font.Apply(this);
    SettingAction& action = m_env->GetAction();
    m_NumMaxLog = static_cast<int>(m_env->GetNumMaxLog());
    m_ReadOnly = m_env->GetReadOnly() ? 1 : 0;
    m_ShowTips = action.GetShowTips() ? 1 : 0;
    m_DisableCreateAfterModify = action.GetDisableCreateAfterModify() ? 1 : 0;
    m_Acro4Compati = action.GetAcro4Compati() ? 1 : 0;
    m_ShowVerifiedDlg = action.GetShowVerifiedDlg() ? 1 : 0;
    // The radio pair is not part of DoDataExchange: it is set here and read straight from the
    // button in OnOK.
    CheckRadioButton(1020, 1021, m_env->GetSaveOverWrite() ? 1021 : 1020);
    EnableControl(this, 1059, m_ReadOnly != 0);
    IMEControler(m_hWnd).SetOpen(false);
    UpdateData(FALSE);
    return TRUE;
}

void EnvActionPage::OnReadOnlyClicked() {
    // Flipped by hand in step with the check box. UpdateData(TRUE) would run the log-size check
    // and could complain about a number still being typed.
    m_ReadOnly = m_ReadOnly != 0 ? 0 : 1;
    EnableControl(this, 1059, m_ReadOnly != 0);
}

// FALSE keeps the user on this page until the log size is valid.
BOOL EnvActionPage::OnKillActive() { return UpdateData(TRUE); }

void EnvActionPage::OnOK() {
    if (m_env == nullptr || !UpdateData(TRUE)) return;
    SettingAction& action = m_env->GetAction();
    m_env->SetNumMaxLog(static_cast<UINT>(m_NumMaxLog));
    m_env->SetReadOnly(m_ReadOnly != 0);
    action.SetShowTips(m_ShowTips != 0);
    action.SetDisableCreateAfterModify(false);
    action.SetAcro4Compati(m_Acro4Compati != 0);
    action.SetShowVerifiedDlg(m_ShowVerifiedDlg != 0);
    m_env->SetSaveOverWrite(IsDlgButtonChecked(1021) == BST_CHECKED);
    CPropertyPage::OnOK();
}

void EnvActionPage::OnDestroy() { m_font.Release(); }

// ---- seal face ----

BEGIN_MESSAGE_MAP(EnvSealFacePage, CPropertyPage)
ON_BN_CLICKED(1009, &EnvSealFacePage::OnVisibleClicked)
ON_BN_CLICKED(1008, &EnvSealFacePage::OnTransparentClicked)
ON_BN_CLICKED(1060, &EnvSealFacePage::OnSemiTransparentClicked)
ON_CBN_SELCHANGE(1007, &EnvSealFacePage::OnFaceTypeChanged)
ON_WM_DESTROY()
END_MESSAGE_MAP()

EnvSealFacePage::EnvSealFacePage() : CPropertyPage(kSealFaceTemplate) { m_psp.dwFlags &= ~PSP_HASHELP; }

EnvSealFacePage::~EnvSealFacePage() = default;

void EnvSealFacePage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    // Attaches the combo box during the first exchange, which the base OnInitDialog runs;
    // SetCurSel there depends on it.
    DDX_Control(dx, 1007, m_faceType);
    DDX_Check(dx, 1008, m_Transparent);
    DDX_Check(dx, 1009, m_Visible);
    DDX_Check(dx, 1060, m_SemiTransparent);
}

BOOL EnvSealFacePage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (m_env == nullptr) return TRUE;
    if (m_env->GetUseOwnDialogFont()) m_font.Apply(this);
    m_preview = std::make_unique<FigurePreviewWnd>();
    // Without the control there is no preview object, and the other methods test the pointer
    // before they draw.
    if (!m_preview->SubclassDlgItem(1075, this)) m_preview.reset();
    const SettingSealFace& face = m_env->GetSealFace();
    // List order and stored number are reversed: entry 0 is type 1 and entry 1 is type 0.
    // RefreshSealPreview and OnOK map back the same way.
    m_faceType.SetCurSel(face.GetFaceType() == 1 ? 0 : 1);
    m_Transparent = face.GetTransparent() ? 1 : 0;
    m_SemiTransparent = face.GetSemiTransparent() ? 1 : 0;
    m_Visible = face.GetVisible() ? 1 : 0;
    // While this is set the two click handlers only enable controls and draw. They would otherwise
    // read check boxes not yet filled, flip the loaded transparency value and show the print
    // warning.
    m_initialising = true;
    OnVisibleClicked();
    OnTransparentClicked();
    m_initialising = false;
    UpdateData(FALSE);
    return TRUE;
}

void EnvSealFacePage::OnVisibleClicked() {
    if (!m_initialising) UpdateData(TRUE);
    for (int id : {1008, 1017, 1018, 1060, 1007})
        EnableControl(this, id, m_Visible != 0);
    // The transparency controls follow, without a toggle or a warning.
    const bool was = m_initialising;
    m_initialising = true;
    OnTransparentClicked();
    // Put back and not simply cleared, because OnInitDialog calls this handler with the flag
    // already set.
    m_initialising = was;
}

void EnvSealFacePage::OnTransparentClicked() {
    // Flipped by hand; the UpdateData at the end of RefreshSealPreview then reads the same state
    // from the check box.
    if (!m_initialising) m_Transparent = m_Transparent != 0 ? 0 : 1;
    EnableControl(this, 1060, m_Transparent != 0 && m_Visible != 0);
    RefreshSealPreview();
    // Warns only when the user switches transparency on, not when it is switched off or loaded.
    if (!m_initialising && m_Transparent != 0) ShowPageMessage(this, IDS_PRINT_WARNING, MB_OK | MB_ICONWARNING);
}

void EnvSealFacePage::OnSemiTransparentClicked() {
    UpdateData(TRUE);
    RefreshSealPreview();
}

void EnvSealFacePage::OnFaceTypeChanged() {
    UpdateData(TRUE);
    RefreshSealPreview();
}

BOOL EnvSealFacePage::OnSetActive() {
    // Drawn again at each activation, since the date and time choices may have changed on the
    // other page meanwhile.
    RefreshSealPreview();
    RedrawPreview();
    return CPropertyPage::OnSetActive();
}

void EnvSealFacePage::RefreshSealPreview() {
    if (m_env == nullptr) return;
    SealFaceOptions options;
    options.visible = m_Visible != 0;
    // Without a combo window or a selection the index is CB_ERR, and the stored face type is used.
    const int index = m_faceType.GetSafeHwnd() != nullptr ? m_faceType.GetCurSel() : CB_ERR;
    options.faceType = index == 0 ? 1u : index == 1 ? 0u : m_env->GetSealFace().GetFaceType();
    options.linkable = false;
    options.transparent = m_Transparent != 0;
    options.semiTransparent = m_SemiTransparent != 0;
    // Takes the format page's unsaved choices when that page is linked, else the stored ones.
    options.timeFormat.CopyFrom(m_formatPage != nullptr ? m_formatPage->GetWorkingCopy() : m_env->GetTimeFormat());
    ImageInfo image;
    if (!RenderSealFace(options, image)) image.Free();
    // The image goes to the preview when there is one; otherwise its memory has to be freed here.
    if (m_preview != nullptr)
        m_preview->AssignImage(&image);
    else
        image.Free();
    if (!m_initialising) UpdateData(TRUE);
    RedrawPreview();
}

void EnvSealFacePage::RedrawPreview() {
    if (m_preview == nullptr || m_preview->GetSafeHwnd() == nullptr) return;
    m_preview->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void EnvSealFacePage::OnOK() {
    if (m_env == nullptr) return;
    UpdateData(TRUE);
    SettingSealFace& face = m_env->GetSealFace();
    const int index = m_faceType.GetCurSel();
    // With no selection neither test matches and the stored type stays.
    if (index == 0) face.SetFaceType(1);
    if (index == 1) face.SetFaceType(0);
    face.SetVisible(m_Visible != 0);
    face.SetTransparent(m_Transparent != 0);
    face.SetSemiTransparent(m_SemiTransparent != 0);
    CPropertyPage::OnOK();
}

void EnvSealFacePage::OnDestroy() {
    m_font.Release();
    // The control goes with the page; the object lets go of it first.
    if (m_preview != nullptr) {
        m_preview->UnsubclassWindow();
        m_preview.reset();
    }
}

// ---- date/time format ----

BEGIN_MESSAGE_MAP(EnvTimeFormatPage, CPropertyPage)
ON_CBN_SELCHANGE(1027, &EnvTimeFormatPage::OnDateChanged)
ON_CBN_SELCHANGE(1028, &EnvTimeFormatPage::OnTimeChanged)
ON_CBN_SELCHANGE(1065, &EnvTimeFormatPage::OnZoneChanged)
ON_BN_CLICKED(1072, &EnvTimeFormatPage::OnShortNameClicked)
ON_BN_CLICKED(1073, &EnvTimeFormatPage::OnUtcOffsetClicked)
ON_NOTIFY(UDN_DELTAPOS, 1068, &EnvTimeFormatPage::OnHoursSpin)
ON_NOTIFY(UDN_DELTAPOS, 1071, &EnvTimeFormatPage::OnMinutesSpin)
ON_WM_DESTROY()
END_MESSAGE_MAP()

EnvTimeFormatPage::EnvTimeFormatPage() : CPropertyPage(kTimeFormatTemplate) { m_psp.dwFlags &= ~PSP_HASHELP; }

void EnvTimeFormatPage::SetEnv(StamperEnvWindows* env) {
    m_env = env;
    // The copy must be made before the sheet opens, because the seal face preview reads it even if
    // this page is never shown.
    if (env != nullptr) m_work.CopyFrom(env->GetTimeFormat());
}

// Subtracts delta from the hours and keeps the size of the minutes. From +5:30 (19800) a delta of
// -1 gives (30 + 6 * 60) * 60 = 23400, which is +6:30. When the hours become 0 the old sign is
// kept: -1:30 goes to -0:30, and the next step up gives +1:30. The range cut can drop minutes, as
// +13:30 plus one hour ends at +14:00.
int EnvTimeFormatPage::StepHours(int offset, int delta) {
    const long long h = LVTimeUtil::GetHours(offset);
    const long long m = LVTimeUtil::GetMinutes(offset);
    const long long hours = h - delta;
    const long long absMinutes = m < 0 ? -m : m;
    const int sign = hours != 0 ? Sign(hours) : Sign(offset);
    return ClampOffset((sign * absMinutes + hours * 60) * 60);
}

// With hours present only the size of the minutes moves, between 0 and 59, so the hour never
// changes: +5:59 stays put on a step up, and -5:30 with a delta of -1 becomes -5:31.
int EnvTimeFormatPage::StepMinutes(int offset, int delta) {
    const long long h = LVTimeUtil::GetHours(offset);
    const long long m = LVTimeUtil::GetMinutes(offset);
    if (h != 0) {
        const long long minutes = std::clamp<long long>((m < 0 ? -m : m) - delta, 0, 59);
        return ClampOffset((h * 60 + Sign(h) * minutes) * 60);
    }
    // With no hours the minutes carry the sign themselves and can cross zero: 0 with a delta of 1
    // gives -1 minute, an offset of -60.
    const long long minutes = std::clamp<long long>(m - delta, -59, 59);
    return ClampOffset(minutes * 60);
}

// The sign stands with the hours unless they are 0, then with the minutes: 19800 shows "+05" and
// "30", -19800 shows "-5" and "30", and -1800 shows "00" and "-30".
void EnvTimeFormatPage::OffsetTexts(int offset, CString& hours, CString& minutes) {
    const int h = static_cast<int>(LVTimeUtil::GetHours(offset));
    const int m = static_cast<int>(LVTimeUtil::GetMinutes(offset));
    if (h != 0) {
        hours.Format(offset > 0 ? "+%02d" : "%02d", h);
        minutes.Format("%02d", m < 0 ? -m : m);
    } else {
        hours = "00";
        minutes.Format(offset > 0 ? "+%02d" : "%02d", m);
    }
}

void EnvTimeFormatPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, 1027, m_dates);
    DDX_Control(dx, 1028, m_times);
    DDX_Control(dx, 1065, m_zones);
    DDX_Text(dx, 1077, m_hoursText);
    DDX_Text(dx, 1078, m_minutesText);
}

BOOL EnvTimeFormatPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (m_env == nullptr) return TRUE;
    if (m_env->GetUseOwnDialogFont()) m_font.Apply(this);
    const SettingTimeFormat& settings = m_env->GetTimeFormat();
    // Taken once, so that refilled lists keep showing the same moment.
    m_exampleTime = LVTimeUtil::GetAdjustedNow();
    FillDateFormats(settings.GetDateFormatNo());
    FillTimeFormats(settings.GetTimeFormatNo());
    m_offset = settings.GetManualOffset();
    // The lists must be filled before the click handler below runs, because it reads their current
    // selections again.
    FillZoneList();
    ShowOffsetTexts();
    m_byShortName = settings.GetSetTimeZoneByShortName() ? 1 : 0;
    if (m_byShortName != 0)
        OnShortNameClicked();
    else
        OnUtcOffsetClicked();
    UpdateData(FALSE);
    return TRUE;
}

void EnvTimeFormatPage::FillDateFormats(int selected) {
    m_dates.ResetContent();
    std::string text;
    for (int n = 1; n <= LVDateAndTimeFormat::kDateFormatCount; ++n) {
        // The offset comes from the working copy, so a change must be stored there before the
        // lists are refilled.
        LVDateAndTimeFormat::FormatDate(m_exampleTime, m_work.GetZoneOffset(), n, text);
        m_dates.AddString(text.c_str());
    }
    // Format numbers start at 1 and list entries at 0, so format 3 is entry 2. A selected value of
    // 0 gives -1, which leaves nothing selected.
    m_dates.SetCurSel(selected - 1);
}

void EnvTimeFormatPage::FillTimeFormats(int selected) {
    m_times.ResetContent();
    std::string text;
    for (int n = 1; n <= LVDateAndTimeFormat::kTimeFormatCount; ++n) {
        LVDateAndTimeFormat::FormatTime(m_exampleTime, m_work.GetZoneOffset(), n, text);
        m_times.AddString(text.c_str());
    }
    m_times.SetCurSel(selected - 1);
}

void EnvTimeFormatPage::RefillFormats() {
    // The selection is read before FillTimeFormats empties the list, so it survives the refill.
    // With none, CB_ERR + 1 is 0, which again selects nothing.
    FillTimeFormats(m_times.GetCurSel() + 1);
    FillDateFormats(m_dates.GetCurSel() + 1);
}

void EnvTimeFormatPage::FillZoneList() {
    m_zones.ResetContent();
    // The first entry is chosen when the stored zone matches none of the built-in ones.
    int selected = 0;
    for (int id = LVTimeZoneInfo::kFirstBuiltInId; id <= LVTimeZoneInfo::kLastBuiltInId; ++id) {
        const LVTimeZoneInfo zone(id, 0);
        CString text;
        if (zone.offsetMinutes != 0)
            text.Format("%s (%s) %s", LVTimeUtil::FormatUtcOffset(zone.offsetMinutes * 60, false), zone.abbreviation,
                        zone.fullName);
        else
            text.Format("(%s) %s", zone.abbreviation, zone.fullName);
        const int index = m_zones.AddString(text);
        // Each entry carries its zone id, so readers need not derive it from the position in the
        // list.
        m_zones.SetItemData(index, static_cast<DWORD_PTR>(id));
        if (id == m_env->GetTimeFormat().GetZoneId()) selected = index;
    }
    m_zones.SetCurSel(selected);
}

void EnvTimeFormatPage::ShowOffsetTexts() {
    OffsetTexts(m_offset, m_hoursText, m_minutesText);
    UpdateData(FALSE);
}

void EnvTimeFormatPage::OnShortNameClicked() {
    m_byShortName = 1;
    // Set before OnZoneChanged below, which refills the lists from the working copy.
    m_work.SetSetTimeZoneByShortName(true);
    CheckDlgButton(1072, BST_CHECKED);
    CheckDlgButton(1073, BST_UNCHECKED);
    // The manual offset controls are off while a zone name decides; OnUtcOffsetClicked does the
    // reverse.
    for (int id : {1068, 1074, 1077, 1071, 1075, 1078})
        EnableControl(this, id, false);
    EnableControl(this, 1076, true);
    EnableControl(this, 1065, true);
    OnZoneChanged();
}

void EnvTimeFormatPage::OnUtcOffsetClicked() {
    m_byShortName = 0;
    m_work.SetSetTimeZoneByShortName(false);
    CheckDlgButton(1073, BST_CHECKED);
    CheckDlgButton(1072, BST_UNCHECKED);
    // The zone selection plays no part here, so the lists are refilled directly and not through
    // OnZoneChanged.
    RefillFormats();
    for (int id : {1068, 1074, 1077, 1071, 1075, 1078})
        EnableControl(this, id, true);
    EnableControl(this, 1076, false);
    EnableControl(this, 1065, false);
}

void EnvTimeFormatPage::OnZoneChanged() {
    const int index = m_zones.GetCurSel();
    if (index != CB_ERR) m_work.SetZoneId(static_cast<std::uint16_t>(m_zones.GetItemData(index)));
    RefillFormats();
}

void EnvTimeFormatPage::OnDateChanged() { m_work.SetDateFormatNo(m_dates.GetCurSel() + 1); }

void EnvTimeFormatPage::OnTimeChanged() { m_work.SetTimeFormatNo(m_times.GetCurSel() + 1); }

void EnvTimeFormatPage::ApplyOffset(int offset) {
    m_offset = offset;
    ShowOffsetTexts();
    // Has to precede RefillFormats, whose examples use the working copy's offset.
    m_work.SetManualOffset(offset);
    RefillFormats();
}

void EnvTimeFormatPage::OnHoursSpin(NMHDR* hdr, LRESULT* result) {
    // StepHours subtracts iDelta, so a negative delta raises the offset. A result of 0 lets the
    // spin control go on with its own change.
    ApplyOffset(StepHours(m_offset, reinterpret_cast<NMUPDOWN*>(hdr)->iDelta));
    *result = 0;
}

void EnvTimeFormatPage::OnMinutesSpin(NMHDR* hdr, LRESULT* result) {
    const int offset = StepMinutes(m_offset, reinterpret_cast<NMUPDOWN*>(hdr)->iDelta);
    // At an end of the range nothing changes, and the refill of both lists is spared.
    if (offset != m_offset) ApplyOffset(offset);
    *result = 0;
}

void EnvTimeFormatPage::OnOK() {
    if (m_env == nullptr) return;
    UpdateData(TRUE);
    SettingTimeFormat& settings = m_env->GetTimeFormat();
    // Read from the controls themselves. The stored settings are touched here for the first time,
    // so Cancel loses only the working copy.
    settings.SetDateFormatNo(m_dates.GetCurSel() + 1);
    settings.SetTimeFormatNo(m_times.GetCurSel() + 1);
    settings.SetSetTimeZoneByShortName(m_byShortName != 0);
    settings.SetManualOffset(m_offset);
    const int zone = m_zones.GetCurSel();
    // Without a selection the stored zone is kept.
    if (zone != CB_ERR) settings.SetZoneId(static_cast<std::uint16_t>(m_zones.GetItemData(zone)));
    CPropertyPage::OnOK();
}

void EnvTimeFormatPage::OnDestroy() { m_font.Release(); }

// ---- the sheet and the command ----

INT_PTR RunPreferenceSheet(StamperEnvWindows& env, CWnd* parent) {
    EnvActionPage action;
    EnvSealFacePage face;
    EnvTimeFormatPage format;
    action.SetEnv(&env);
    face.SetEnv(&env);
    format.SetEnv(&env);
    // The seal face page keeps this pointer. Both pages are locals that outlive DoModal, so it
    // stays valid while the sheet is open.
    face.SetTimeFormatPage(&format);
    CPropertySheet sheet(5218u, parent);
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.m_psh.dwFlags &= ~PSH_HASHELP;
    sheet.AddPage(&action);
    sheet.AddPage(&face);
    sheet.AddPage(&format);
    const INT_PTR result = sheet.DoModal();
    // By now the opened pages have written their values into env in their OnOK handlers.
    if (result == IDOK) env.SaveAll();
    return result;
}

void ShowPreferencesCommand(void*) {
    using namespace stamperplugin;
    RunGuarded([] {
        LVDataManager* data = host::Call<lvdigsighft::kGetDataManager>();
        HWND owner = static_cast<HWND>(LVPDFTools::GetOwnerWindow(nullptr));
        // The sheet is refused without any loaded time zones.
        if (data == nullptr || data->GetTimeZoneManager().GetCount() == 0) {
            CString format, product, text;
            LoadResourceString(IDS_TIME_ZONE_FILE_UNREADABLE, format);
            LoadProductCaption(product);
            text.Format(format, static_cast<const char*>(product));
            ShowProductMessage(owner, text, MB_OK | MB_ICONERROR);
            return;
        }
        StamperEnvWindows* env = static_cast<StamperEnvWindows*>(host::Call<lvdigsighft::kGetStamperEnv>());
        if (env == nullptr) return;
        const auto value = host::Call<host::view::kModalParentBegin>(
            2, nullptr, nullptr, reinterpret_cast<void*>(static_cast<std::uintptr_t>(StamperGetExtensionName())));
        host::Call<host::view::kBeginModal>(value);
        // Declared after BeginModal has succeeded, so EndModal runs only for a state that was
        // begun, and also when the sheet throws.
        struct Leave {
            ~Leave() { host::Call<host::view::kEndModal>(); }
        } leave;
        // The own dialog font is for one Windows release only, which this platform never reports.
        env->SetUseOwnDialogFont(false);
        IMEControler ime(static_cast<HWND>(State().mainWindow));
        // The operation settings page switches the input method off when it opens, so the state is
        // noted here and put back after the sheet.
        const bool imeOpen = ime.IsOpen();
        const INT_PTR result = RunPreferenceSheet(*env, CWnd::FromHandle(owner));
        ime.SetOpen(imeOpen);
        // A seal made invisible has nothing left to place: the stamp tool goes with it.
        if (result == IDOK && !env->GetSealFace().GetVisible()) LeaveStampTool();
    });
}
