// The tabbed verification result ("Signature Properties"): the result page (CDlgVstat), the
// details of the TSA certificate checks (CDlgDetailedVstat) and the comparison and export of the
// token (CDlgCompareTST), with the service block and Details below the tabs.
//
// The token, zone and store stay the caller's and must outlive the dialog; the check result is
// copied. The next form offers "View Time-Stamp for Extension of Validity" on the result page;
// the store form (and the next form) open Details with the store's certificates.
#ifndef UTILLIB_CDLGVERIFIEDPROPEX_H
#define UTILLIB_CDLGVERIFIEDPROPEX_H

#include "AfxWin.h"
#include "CDlgCompareTST.h"
#include "KeldorUtilRecords.h"

class CDlgVerifiedPropEx;

class CDlgVstat : public CDialog {
public:
    enum { IDD = 1020 };
    CDlgVstat() = default;

    CDlgVerifiedPropEx* m_owner = nullptr;
    CString m_resultText, m_moduleText, m_timeText;
    CButton m_next;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    afx_msg void OnNext();
    DECLARE_MESSAGE_MAP()
};

class CDlgDetailedVstat : public CDialog {
public:
    enum { IDD = 1021 };
    CDlgDetailedVstat() = default;

    CDlgVerifiedPropEx* m_owner = nullptr;
    CEdit m_integrity, m_validity, m_revocation, m_root;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL PreTranslateMessage(MSG* msg) override;
};

class CDlgVerifiedPropEx : public CDialog {
public:
    enum { IDD = 1019 };

    CDlgVerifiedPropEx(int status, const TimeStampToken* token, const TimeZoneSelection* zone,
                       const TSACertificateCheckResult* check, CWnd* parent);
    // The next form.
    CDlgVerifiedPropEx(int status, const TimeStampToken* token, const TimeZoneSelection* zone,
                       const TSACertificateCheckResult* check, const KELDORCertStore* store, CWnd* parent);
    // The store form.
    CDlgVerifiedPropEx(int status, const TimeStampToken* token, const TimeZoneSelection* zone,
                       const TSACertificateCheckResult* check, const KELDORCertStore* store, BYTE storeGiven,
                       CWnd* parent);

    const TimeStampToken* GetToken() const { return m_token; }
    bool NextRequested() const { return m_nextRequested; }
    // The result page's next button: the next time stamp is requested and the dialog ends.
    void RequestNext();
    // Ends the dialog from one of its pages (Enter, Escape).
    void EndFromPage(int result) { EndDialog(result); }

    // The texts of the result (for the pages; also what tests read).
    static CString BaseText(int status);
    static int ResultPicture(int status, const TSACertificateCheckResult& check);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg void OnDetails();
    afx_msg void OnTabChange(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void ReadToken();
    void BuildResultTexts();
    void ShowPage(int index);

    CString m_policyText, m_serviceText;
    CTabCtrl m_tab;
    KELDORTimeStampInfo m_info{};
    bool m_infoRead = false;
    const TimeStampToken* m_token;
    const TimeZoneSelection* m_zone;
    const KELDORCertStore* m_store = nullptr;
    std::uint32_t m_validity = 0, m_revocation = 0, m_chain = 0;
    int m_status;
    bool m_nextRequested = false;
    bool m_nextOffered = false;
    bool m_storeGiven = false;
    CDlgVstat m_resultPage;
    CDlgDetailedVstat m_detailPage;
    CDlgCompareTST m_comparePage;
    CString m_combinedText;
};

#endif
