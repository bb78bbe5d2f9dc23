// The single-page verification result ("Signature Properties"): status text and picture, stamping
// time, signature module, the service that issued the token, and Details (the token's
// properties). The next form also offers "View Time-Stamp for Extension of Validity", which ends
// the dialog with the next time stamp requested.
//
// The token, zone and store stay the caller's and must outlive the dialog; the token's
// information is read when the dialog is made. The dialog raises nothing to its caller.
#ifndef UTILLIB_CDLGVERIFIEDPROP_H
#define UTILLIB_CDLGVERIFIEDPROP_H

#include "AfxWin.h"
#include "KeldorUtilRecords.h"

class CDlgVerifiedProp : public CDialog {
public:
    enum { IDD = 1058, IDD_NEXT = 6019 };

    CDlgVerifiedProp(int status, const TimeStampToken* token, const TimeZoneSelection* zone, CWnd* parent);
    // The next form.
    CDlgVerifiedProp(int status, const TimeStampToken* token, const TimeZoneSelection* zone,
                     const KELDORCertStore* store, CWnd* parent);

    // Whether the user asked for the next time stamp.
    bool NextRequested() const { return m_nextRequested; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg void OnDetails();
    afx_msg void OnNext();
    DECLARE_MESSAGE_MAP()

private:
    void ReadToken();

    CString m_resultText, m_moduleText, m_timeText, m_policyText, m_serviceText;
    KELDORTimeStampInfo m_info{};
    bool m_infoRead = false;
    const TimeStampToken* m_token;
    const TimeZoneSelection* m_zone;
    int m_status;
    const KELDORCertStore* m_store = nullptr;
    bool m_nextRequested = false;
    bool m_nextOffered = false;
};

#endif
