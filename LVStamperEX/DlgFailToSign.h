// DlgFailToSign: the failure of a time-stamp generation (template 3010, text 1053, OK), with the
// failure code the signing left in the document's record when there is one.
#ifndef LVSTAMPEREX_DLGFAILTOSIGN_H
#define LVSTAMPEREX_DLGFAILTOSIGN_H

#include "AfxWin.h"

class DlgFailToSign : public CDialog {
public:
    static constexpr UINT kTemplate = 3010;

    explicit DlgFailToSign(CWnd* parent);

    void SetErrorCode(int code) { m_errorCode = code; }
    const CString& GetText() const { return m_text; }

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    CString m_text; // 1053
    int m_errorCode = 0;
};

#endif
