/*
 * Turns a legacy time stamp and its verification result into the texts and pictures of a read-only
 * properties box. OnInitDialog fills the text members from the stamp, ShowLegacyResult picks the
 * note and the two pictures from the result code, and UpdateData then copies the texts to the
 * controls. Without a stamp the detail fields stay empty, but the result is still shown.
 */
#include "DlgLegacyProperties.h"

#include "HostCalls.h"
#include "LVDateAndTimeFormat.h"
#include "LVMessageManager.h"
#include "PDFTimeStampInfo.h"
#include "DigSigStrings.h"

#include <cstdint>
#include <cstring>

namespace {
// In each set at most one control is visible at a time. 6016 is not chosen for any result, so it
// is always hidden.
constexpr int kSetA[] = {6014, 6015, 6016, 6024, 6018};
constexpr int kSetB[] = {6021, 6012};

// No document, or a host error while its flags are read, counts as not modified.
bool DocumentModified(const PDFTimeStampInfo& stamp) {
    if (stamp.GetDocument() == nullptr) return false;
    bool modified = false;
    HOST_DURING
    modified = (lvhost::DocFlags(stamp.GetDocument()) & host::kDocModifiedSinceOpen) != 0;
    HOST_HANDLER
    modified = false;
    HOST_END_HANDLER
    return modified;
}
} // namespace

DlgSignProperty::DlgSignProperty(int result, const PDFTimeStampInfo* stamp, CWnd* parent)
    : CDialog(kTemplate, parent), m_stamp(stamp), m_result(result) {}

void DlgSignProperty::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 6025, m_link);
    DDX_Text(dx, 6005, m_version);
    DDX_Text(dx, 6007, m_page);
    DDX_Text(dx, 6009, m_location);
    DDX_Text(dx, 6000, m_reason);
    DDX_Text(dx, 6002, m_time);
    DDX_Text(dx, 6011, m_localVersion);
    DDX_Text(dx, 6013, m_note);
}

BOOL DlgSignProperty::OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_stamp != nullptr) {
        m_version.Format(" %d.%d", static_cast<int>(m_stamp->GetServerVersionMajor()),
                         static_cast<int>(m_stamp->GetServerVersionMinor()));
        m_localVersion.Format(" %d.%d", m_stamp->GetFormatVersionMajor(), m_stamp->GetFormatVersionMinor());
        m_reason = " ";
        m_reason += m_stamp->GetReason();
        m_time = TimeText();
        m_location.Format(" VESKO Time Stamp Server %d", static_cast<int>(m_stamp->GetServerNumber()));
        // The stored index starts at 0, so the first page shows as " 1".
        m_page.Format(" %d", m_stamp->GetPageIndex() + 1);
    }
    ShowLegacyResult();
    CString url;
    LVMessageManager::LoadWebPageUrl(1, url);
    CString linkText;
    LoadResourceString(IDS_SERVICE_LINK, linkText);
    m_link.SetWindowText(linkText);
    m_link.SetUrl(url);
    m_link.SetAlignment(2); // right-aligned
    // A host error here only leaves the link without the host's cursor; the dialog still opens.
    HOST_DURING
    m_link.SetLinkCursor(
        reinterpret_cast<HCURSOR>(static_cast<std::intptr_t>(host::Call<host::view::kGetStdCursor>(1100))));
    HOST_HANDLER
    HOST_END_HANDLER
    UpdateData(FALSE);
    return TRUE;
}

// Needs m_stamp, which the caller has tested. A stamp time of 0, or a formatter that gives
// nothing, leads to the "unknown" text.
CString DlgSignProperty::TimeText() const {
    CString text;
    if (m_stamp->GetStampTime() != 0) {
        const int offset = m_stamp->GetDisplayZoneOffset();
        // The zone offset is already added to the time, so 0 is passed as the last argument: 86400
        // with offset 32400 goes in as 118800.
        const char* formatted = LVTimeUtil::FormatWithOffset(
            static_cast<std::int64_t>(m_stamp->GetStampTime()) + offset, " %Y/%m/%d %H:%M:%S", 0);
        if (formatted != nullptr && *formatted != '\0') {
            text = formatted;
            const char* label = m_stamp->GetZoneLabel();
            text += " ";
            text += (label != nullptr && *label != '\0') ? label : LVTimeUtil::FormatUtcOffset(offset, false);
        }
    }
    if (text.IsEmpty()) LoadResourceString(IDS_TIME_UNKNOWN, text);
    return text;
}

// An id that has no control in the template is skipped.
void DlgSignProperty::ShowOnly(std::initializer_list<int> set, int shown) {
    for (int id : set)
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(id == shown ? SW_SHOW : SW_HIDE);
}

void DlgSignProperty::ShowLegacyResult() {
    // These defaults stand for any result other than 2, 3 or 4.
    int bannerA = 6024, logoB = 6021;
    UINT note = IDS_NOTE_NOT_VERIFIED;
    switch (m_result) {
    case 2:
        note = IDS_NOTE_ALTERED_SINCE, bannerA = 6014, logoB = 6012;
        break;
    case 3:
        // Without a stamp, result 3 reads as no alteration.
        note = (m_stamp != nullptr && DocumentModified(*m_stamp)) ? IDS_NOTE_CHANGED_AFTER_OPEN_LEGACY
                                                                  : IDS_NOTE_NO_ALTERATION;
        bannerA = 6015, logoB = 6012;
        break;
    case 4:
        // Note 0 means no text: the string load below is skipped and m_note stays empty.
        note = 0, bannerA = 6018, logoB = 6012;
        break;
    default:
        break;
    }
    m_note.Empty();
    if (note != 0) LoadResourceString(static_cast<int>(note), m_note);
    ShowOnly({kSetA[0], kSetA[1], kSetA[2], kSetA[3], kSetA[4]}, bannerA);
    ShowOnly({kSetB[0], kSetB[1]}, logoB);
}
