/*
 * Fills a modal dialog with the outcome of a time stamp check: one banner, a note and the stamp's
 * time with its zone. The setters must run before DoModal, because OnInitDialog reads the fields
 * once, through FillVerifiedResult. That method picks banner and note from the result code, and
 * TimeText builds the time string that UpdateData then copies to the controls.
 */
#include "DlgVerifyResult.h"

#include "LVDateAndTimeFormat.h"
#include "LVMessageManager.h"
#include "PDFTimeStampInfo.h"
#include "DigSigStrings.h"

namespace {
constexpr int kBanners[] = {6015, 6014, 6016};
} // namespace

DlgVerified::DlgVerified(CWnd* parent) : CDialog(kTemplate, parent) {}

void DlgVerified::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 6002, m_time);
    DDX_Text(dx, 6013, m_note);
}

BOOL DlgVerified::OnInitDialog() {
    CDialog::OnInitDialog();
    FillVerifiedResult();
    return TRUE;
}

void DlgVerified::FillVerifiedResult() {
    int banner = 0;
    if (m_result == 2) {
        LoadResourceString(IDS_NOTE_ALTERED_SINCE, m_note);
        banner = 6016;
    } else if (m_result == 3) {
        LoadResourceString(m_modified ? IDS_NOTE_CHANGED_AFTER_OPEN : IDS_NOTE_NO_ALTERATION, m_note);
        banner = 6014;
    } else {
        return; // the template as it stands
    }
    // Result 3, for example, shows 6014 and hides 6015 and 6016.
    for (int id : kBanners)
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(id == banner ? SW_SHOW : SW_HIDE);
    m_time = TimeText();
    UpdateData(FALSE);
}

CString DlgVerified::TimeText() const {
    CString unknown;
    LoadResourceString(IDS_TIME_UNKNOWN, unknown);
    if (m_stampTime == 0) return unknown;
    CString text;
    // Added in 64 bits, since 4294960000 + 32400 would wrap in 32; a negative sum, such as 1000 -
    // 3600, gives no date text.
    const std::int64_t t = static_cast<std::int64_t>(m_stampTime) + m_zoneOffset;
    if (t >= 0) {
        // The zone offset is already in t, so the offset passed here is 0.
        const char* formatted = LVTimeUtil::FormatWithOffset(t, "%Y/%m/%d %H:%M:%S ", 0);
        if (formatted != nullptr) text = formatted;
    }
    const bool format10 =
        m_stamp != nullptr && m_stamp->GetFormatVersionMajor() == 1 && m_stamp->GetFormatVersionMinor() == 0;
    if (format10) {
        // The first format knew only these two zones; any other offset is not to be trusted.
        if (m_zoneOffset != 0 && m_zoneOffset != 32400) return unknown;
        text += LVTimeUtil::GetKnownZoneAbbreviation(m_stamp->GetDisplayZoneOffset());
    } else if (m_stamp != nullptr) {
        text += m_stamp->GetZoneLabel();
    }
    return text;
}
