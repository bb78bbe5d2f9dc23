// The "Time-Stamp Token Properties" dialog and the small certificate / CRL selection dialog that
// its CA Certificate and CRL buttons open.
//
// CDlgTSTProp shows what a token says and opens its TSA certificate, its Time Attribute
// Certificate and, in the store variant, the CA certificates and CRLs of a caller's store in the
// certificate viewer. The token and the store stay the caller's and must outlive the dialog; the
// certificate lists it takes from the store are its own and go with it. Its handlers report every
// failure in a message box; nothing is thrown out of it.
#ifndef UTILLIB_CDLGTSTPROP_H
#define UTILLIB_CDLGTSTPROP_H

#include "AfxWin.h"
#include "KeldorUtilRecords.h"

class CDlgTSTProp : public CDialog {
public:
    enum { IDD = 130, IDD_STORE = 6018 };

    CDlgTSTProp(const TimeStampToken* token, CWnd* parent);
    CDlgTSTProp(const TimeStampToken* token, const KELDORCertStore* store, CWnd* parent);
    ~CDlgTSTProp() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg void OnTsaCertificate();
    afx_msg void OnTimeAttributeCertificate();
    afx_msg void OnRevocationList();
    afx_msg void OnCaCertificate();
    DECLARE_MESSAGE_MAP()

private:
    void FormatTexts();
    void TakeStoreLists(const CertificateBlob& tsaCertificate);
    void ShowList(CertificateBlob* list, int kind);

    CString m_version, m_policy, m_serial, m_genTime, m_ordering, m_accuracy, m_tsaName, m_hashOid, m_hashName,
        m_hashValue, m_hashLength;
    KELDORTimeStampInfo m_info{};
    CertificateBlob* m_caCertificates = nullptr;
    CertificateBlob* m_crls = nullptr;
    TacCertificateInfo m_tac{};
    TimingMetricsRecord m_metrics{};
    TimingPolicyRecord m_timingPolicy{};
    bool m_storeVariant;
    const KELDORCertStore* m_store;
    const TimeStampToken* m_token;
};

// Lists CA certificates (kind 1) or CRLs (kind 0) by common name, newest line first, and opens
// the chosen one in the certificate viewer. The list stays the caller's.
class CDlgCertCrlSel : public CDialog {
public:
    enum { IDD = 6047 };
    enum { kCrls = 0, kCaCertificates = 1 };

    CDlgCertCrlSel(const CertificateBlob* list, int kind, CWnd* parent);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CString m_label;
    CComboBox m_combo;
    const CertificateBlob* m_list;
    int m_kind;
};

namespace keldorutil {

// The common name (at most 255 characters) of a certificate's subject or of a CRL's issuer; empty
// when the blob does not parse.
CString CommonNameOf(const CertificateBlob& blob, bool revocationList);
// Entries of a list that ends with an entry without data.
int CountBlobs(const CertificateBlob* list);

} // namespace keldorutil

#endif
