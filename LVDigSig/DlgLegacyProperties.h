// DlgSignProperty: the modal properties of a time stamp in the legacy format (template 1005,
// "Signature Properties"), shown when the host asks the signature handler for a signature's
// properties. RFC 3161 and document time stamps are shown by the utility library's dialogs.
//
// The stamp is not owned and must outlive the dialog; its document (PDFTimeStampInfo::
// GetDocument) tells whether the document changed since it was opened. Nothing is reported.
#ifndef LVDIGSIG_DLGLEGACYPROPERTIES_H
#define LVDIGSIG_DLGLEGACYPROPERTIES_H

#include "AfxWin.h"
#include "CHotStatic.h"

class PDFTimeStampInfo;

class DlgSignProperty : public CDialog {
public:
    static constexpr UINT kTemplate = 1005;

    DlgSignProperty(int result, const PDFTimeStampInfo* stamp, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    CString TimeText() const;
    void ShowLegacyResult();
    void ShowOnly(std::initializer_list<int> set, int shown);

    CHotStatic m_link;      // 6025
    CString m_version;      // 6005
    CString m_page;         // 6007
    CString m_location;     // 6009
    CString m_reason;       // 6000
    CString m_time;         // 6002
    CString m_localVersion; // 6011
    CString m_note;         // 6013
    const PDFTimeStampInfo* m_stamp;
    int m_result;
};

#endif
