// DlgVerified: the modal result of verifying a time stamp in the legacy format (template 6006,
// "Time-Stamp Verification Result"): a banner, a note and the time-stamping time with its zone.
// The message window opens it after the host's validation has returned; RFC 3161 and document
// time stamps use the utility library's dialogs instead.
//
// Set everything before DoModal; the stamp is not owned and must outlive the dialog. Results
// other than 2 (altered) and 3 (valid) leave the template as it stands. Nothing is reported.
#ifndef LVDIGSIG_DLGVERIFYRESULT_H
#define LVDIGSIG_DLGVERIFYRESULT_H

#include "AfxWin.h"

#include <cstdint>

class PDFTimeStampInfo;

class DlgVerified : public CDialog {
public:
    static constexpr UINT kTemplate = 6006;

    explicit DlgVerified(CWnd* parent = nullptr);

    void SetStampTime(std::uint32_t seconds) { m_stampTime = seconds; }
    void SetZoneOffset(int seconds) { m_zoneOffset = seconds; }
    void SetStamp(const PDFTimeStampInfo* stamp) { m_stamp = stamp; }
    void SetResult(int result) { m_result = result; }
    void SetModified(bool modified) { m_modified = modified; }

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    void FillVerifiedResult();
    CString TimeText() const;

    CString m_time; // 6002
    CString m_note; // 6013
    std::uint32_t m_stampTime = 0;
    bool m_modified = false;
    int m_result = 0;
    int m_zoneOffset = 0;
    const PDFTimeStampInfo* m_stamp = nullptr;
};

#endif
