// The "Time Attribute Certificate Properties" dialog: what a token's Time Attribute Certificate
// says, from the three records the core library decodes. It keeps copies of the records.
#ifndef UTILLIB_CDLGTACPROP_H
#define UTILLIB_CDLGTACPROP_H

#include "AfxWin.h"
#include "KeldorUtilRecords.h"

class CDlgTACProp : public CDialog {
public:
    enum { IDD = 129 };

    CDlgTACProp(const TacCertificateInfo& info, const TimingMetricsRecord& metrics, const TimingPolicyRecord& policy,
                CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

private:
    CString m_version, m_serial, m_validFrom, m_validTo, m_holder, m_hashValue, m_hashOid, m_hashName, m_hashLength,
        m_issuer, m_signatureValue, m_signatureLength, m_signatureOid, m_signatureName, m_metricsOffset, m_metricsDelay,
        m_auditedTime, m_expiration, m_policyOffset, m_policyDelay, m_policyId;
    TacCertificateInfo m_info;
    TimingMetricsRecord m_metrics;
    TimingPolicyRecord m_policy;
};

namespace keldorutil {

// Runs the dialog modally with no owner on copies of the records: 1, or kErrUnexpected [1004] after
// an exception.
int ShowTimeAttributeCertificate(const TacCertificateInfo& info, const TimingMetricsRecord& metrics,
                                 const TimingPolicyRecord& policy);

} // namespace keldorutil

#endif
