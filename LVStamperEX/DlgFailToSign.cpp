/*
 * Builds the failure text while the dialog initialises: with a nonzero code the number is put into
 * the loaded format, otherwise a fixed text is used. SetErrorCode therefore has to come before the
 * dialog is shown.
 */
#include "DlgFailToSign.h"

#include "LVMessageManager.h"
#include "StamperStrings.h"

DlgFailToSign::DlgFailToSign(CWnd* parent) : CDialog(kTemplate, parent) {}

void DlgFailToSign::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1053, m_text);
}

BOOL DlgFailToSign::OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_errorCode != 0) {
        CString format;
        LoadResourceString(IDS_GENERATE_ERROR_WITH_CODE, format);
        // The text may come from a satellite library: only its "%d" is replaced.
        CString code;
        code.Format("%d", m_errorCode);
        m_text = format;
        m_text.Replace("%d", code);
    } else {
        LoadResourceString(IDS_GENERATE_ERROR_TEXT, m_text);
    }
    UpdateData(FALSE);
    return TRUE;
}
