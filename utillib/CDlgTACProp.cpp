/*
 * Turns three decoded records about a Time Attribute Certificate into display strings and shows
 * them in a modal dialog. ShowTimeAttributeCertificate builds and runs the dialog; OnInitDialog
 * formats the record members into the string members, and DoDataExchange then moves these into the
 * controls.
 */
#include "CDlgTACProp.h"

#include "DialogTexts.h"
#include "LVResultCodes.h"
#include "LibrarySettings.h"

CDlgTACProp::CDlgTACProp(const TacCertificateInfo& info, const TimingMetricsRecord& metrics,
                         const TimingPolicyRecord& policy, CWnd* parent)
    : CDialog(IDD, parent), m_info(info), m_metrics(metrics), m_policy(policy) {
    keldorutil::SwitchResourceHandle();
}

void CDlgTACProp::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1004, m_version);
    DDX_Text(dx, 1020, m_serial);
    DDX_Text(dx, 1021, m_validFrom);
    DDX_Text(dx, 1022, m_validTo);
    DDX_Text(dx, 1024, m_holder);
    DDX_Text(dx, 1023, m_hashValue);
    DDX_Text(dx, 1025, m_hashOid);
    DDX_Text(dx, 1028, m_hashName);
    DDX_Text(dx, 1027, m_hashLength);
    DDX_Text(dx, 1029, m_issuer);
    DDX_Text(dx, 1037, m_signatureValue);
    DDX_Text(dx, 1030, m_signatureLength);
    DDX_Text(dx, 1031, m_signatureOid);
    DDX_Text(dx, 1032, m_signatureName);
    DDX_Text(dx, 1033, m_metricsOffset);
    DDX_Text(dx, 1034, m_metricsDelay);
    DDX_Text(dx, 1035, m_auditedTime);
    DDX_Text(dx, 1036, m_expiration);
    DDX_Text(dx, 1038, m_policyOffset);
    DDX_Text(dx, 1039, m_policyDelay);
    DDX_Text(dx, 1005, m_policyId);
}

// All strings are filled before the base call at the end, because CDialog::OnInitDialog runs the
// data exchange that puts them into the controls; a text formatted after it would not reach the
// screen.
BOOL CDlgTACProp::OnInitDialog() {
    using namespace keldorutil;
    m_version.Format(" %d", m_info.version);
    m_serial.Format(" %s", FormatSerialNumber(m_info.serial).GetString());
    m_validFrom.Format(" %s", FieldText(m_info.validityStart).GetString());
    m_validTo.Format(" %s", FieldText(m_info.validityEnd).GetString());
    m_holder.Format(" %s", FieldText(m_info.holder).GetString());
    // The stated length goes through FieldCount together with the array's size, and the dump uses
    // that result instead of the raw length.
    const std::size_t hashBytes = FieldCount(m_info.hashLength, sizeof m_info.hashValue);
    m_hashValue.Format(" %s", HexDump(m_info.hashValue, hashBytes).GetString());
    // Kept without the leading blank, since OidToName gets the bare OID while the shown field is
    // indented.
    const CString hashOid = FieldText(m_info.hashAlgorithm);
    m_hashOid.Format(" %s", hashOid.GetString());
    m_hashName.Format(" %s", OidToName(hashOid).GetString());
    // Bytes to bits: a 32-byte hash shows 256.
    m_hashLength.Format(" %d", m_info.hashLength * 8);
    m_issuer.Format(" %s", FieldText(m_info.issuer).GetString());
    const std::size_t signatureBytes = FieldCount(m_info.signatureLength, sizeof m_info.signatureValue);
    m_signatureValue = HexDump(m_info.signatureValue, signatureBytes);
    m_signatureLength.Format(" %d", m_info.signatureLength * 8);
    const CString signatureOid = FieldText(m_info.signatureAlgorithm);
    m_signatureOid.Format(" %s", signatureOid.GetString());
    m_signatureName.Format(" %s", OidToName(signatureOid).GetString());
    // %f prints six decimals, so an offset of 0.5 shows as 0.500000.
    m_metricsOffset.Format(" %f", static_cast<double>(m_metrics.offset));
    m_metricsDelay.Format(" %f", static_cast<double>(m_metrics.delay));
    m_auditedTime.Format(" %s", FieldText(m_metrics.auditedTime).GetString());
    m_expiration.Format(" %s", FieldText(m_metrics.expiration).GetString());
    m_policyOffset.Format(" %f", static_cast<double>(m_policy.offset));
    m_policyDelay.Format(" %f", static_cast<double>(m_policy.delay));
    m_policyId.Format(" %s", FieldText(m_policy.policy).GetString());
    return CDialog::OnInitDialog();
}

namespace keldorutil {

int ShowTimeAttributeCertificate(const TacCertificateInfo& info, const TimingMetricsRecord& metrics,
                                 const TimingPolicyRecord& policy) {
    // The try covers the constructor as well as DoModal, so an exception from either becomes a
    // result code instead of reaching the caller.
    try {
        CDlgTACProp dialog(info, metrics, policy, nullptr);
        dialog.DoModal();
        // However the user closes the dialog, the result is success; DoModal's value is not looked
        // at.
        return lv::kOk;
    } catch (...) {
        return lv::kErrUnexpected;
    }
}

} // namespace keldorutil
