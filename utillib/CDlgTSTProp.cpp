/*
 * Shows what a time-stamp token says and lets the user open the certificates and CRLs that belong
 * to it. OnInitDialog does the gathering: it reads the token, probes for its TSA certificate,
 * takes issuer certificates and CRLs from the store in the store variant, decodes the Time
 * Attribute Certificate, and disables buttons whose data could not be had. The handlers later work
 * from the members filled there, except that the TSA certificate is fetched again at the click. A
 * list of several entries goes through CDlgCertCrlSel, which borrows it while its modal loop runs;
 * a single entry goes straight to the viewer.
 */
#include "CDlgTSTProp.h"

#include "CDlgTACProp.h"
#include "CRLCacheStore.h"
#include "CTovrinutilApp.h"
#include "CertificatePrimitives.h"
#include "DialogTexts.h"
#include "IssuerChainBuilder.h"
#include "LVResultCodes.h"
#include "LibrarySettings.h"
#include "TsaCertificateFetch.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

using namespace keldorutil;

namespace {

constexpr std::uint32_t kTacBuffer = 4000;

} // namespace

// ---- CDlgTSTProp ----

BEGIN_MESSAGE_MAP(CDlgTSTProp, CDialog)
ON_BN_CLICKED(1003, &CDlgTSTProp::OnTsaCertificate)
ON_BN_CLICKED(1060, &CDlgTSTProp::OnTimeAttributeCertificate)
ON_BN_CLICKED(6016, &CDlgTSTProp::OnRevocationList)
ON_BN_CLICKED(6017, &CDlgTSTProp::OnCaCertificate)
END_MESSAGE_MAP()

CDlgTSTProp::CDlgTSTProp(const TimeStampToken* token, CWnd* parent)
    : CDialog(IDD, parent), m_storeVariant(false), m_store(nullptr), m_token(token) {
    SwitchResourceHandle();
}

CDlgTSTProp::CDlgTSTProp(const TimeStampToken* token, const KELDORCertStore* store, CWnd* parent)
    : CDialog(IDD_STORE, parent), m_storeVariant(true), m_store(store), m_token(token) {
    SwitchResourceHandle();
}

CDlgTSTProp::~CDlgTSTProp() {
    issuerchain::FreeBlobArray(m_caCertificates);
    issuerchain::FreeBlobArray(m_crls);
}

void CDlgTSTProp::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1004, m_version);
    DDX_Text(dx, 1005, m_policy);
    DDX_Text(dx, 1006, m_serial);
    DDX_Text(dx, 1007, m_genTime);
    DDX_Text(dx, 1008, m_ordering);
    DDX_Text(dx, 1010, m_accuracy);
    DDX_Text(dx, 1021, m_tsaName);
    DDX_Text(dx, 1011, m_hashOid);
    DDX_Text(dx, 1013, m_hashName);
    DDX_Text(dx, 1014, m_hashValue);
    DDX_Text(dx, 1015, m_hashLength);
}

void CDlgTSTProp::FormatTexts() {
    m_version.Format(" %d", m_info.version);
    m_policy.Format(" %s", FieldText(m_info.policy).GetString());
    m_serial.Format(" %s",
                    FormatHexBytes(m_info.serial, FieldCount(m_info.serialLength, sizeof m_info.serial)).GetString());
    m_genTime.Format(" %s", FieldText(m_info.genTime).GetString());
    m_ordering = m_info.ordering == 1 ? " TRUE" : " FALSE";
    // Zero padding keeps the fraction right: 1 second, 500 milliseconds and 20 microseconds give
    // 1.500020.
    m_accuracy.Format(" %d.%03d%03d", m_info.accuracySeconds, m_info.accuracyMillis, m_info.accuracyMicros);
    m_tsaName.Format(" %s", FieldText(m_info.tsaName).GetString());
    const CString oid = FieldText(m_info.hashAlgorithm);
    m_hashOid.Format(" %s", oid.GetString());
    m_hashName = " " + OidToName(oid);
    m_hashValue = " " + HexDump(m_info.digest, FieldCount(m_info.digestLength, sizeof m_info.digest));
    m_hashLength.Format(" %d", m_info.digestLength * 8);
}

// The chain comes first because the CRL lookup takes m_caCertificates as input. The lookups fail
// separately: a missing chain disables the CA button, yet CRLs are still looked for.
void CDlgTSTProp::TakeStoreLists(const CertificateBlob& tsaCertificate) {
    if (issuerchain::ChainFromStore(&tsaCertificate, m_store, &m_caCertificates) != lv::kOk) {
        if (CWnd* b = GetDlgItem(6017)) b->EnableWindow(FALSE);
    }
    if (issuerchain::CrlsFromStore(&tsaCertificate, m_caCertificates, m_store, &m_crls) != lv::kOk) {
        if (CWnd* b = GetDlgItem(6016)) b->EnableWindow(FALSE);
    }
}

BOOL CDlgTSTProp::OnInitDialog() {
    CDialog::OnInitDialog();
    ReadTokenInfo(m_token, m_info);
    FormatTexts();

    std::vector<std::uint8_t> buffer;
    CertificateBlob tsa{};
    if (ProbeTsaCertificate(m_token, buffer, tsa) != lv::kOk) {
        // Without the TSA certificate there is no starting point for a chain or its CRLs, so those
        // buttons go too. GetDlgItem returns null for a control the template lacks, hence the
        // test.
        for (int id : {1003, 6016, 6017})
            if (CWnd* b = GetDlgItem(id)) b->EnableWindow(FALSE);
    } else if (m_storeVariant) {
        TakeStoreLists(tsa);
    }

    std::vector<std::uint8_t> tacBytes(kTacBuffer);
    CertificateBlob tac{tacBytes.data(), kTacBuffer, 0};
    if (KELDORGetTAC(m_token, &tac) == lv::kOk) {
        // The records are decoded into members because tacBytes dies with this function, while
        // button 1060 needs them later.
        KELDORGetTACCertInfo(&tac, &m_tac);
        KELDORGetTACTimingMetrics(&tac, &m_metrics);
        KELDORGetTACTimingPolicy(&tac, &m_timingPolicy);
    } else if (CWnd* b = GetDlgItem(1060)) {
        b->EnableWindow(FALSE);
    }
    // The base call ran its exchange before the texts existed, so they are sent to the controls
    // here.
    UpdateData(FALSE);
    return TRUE;
}

void CDlgTSTProp::OnTsaCertificate() {
    try {
        CertificateBlob blob{};
        if (FetchTsaCertificate(TheApp(), m_token, blob) != lv::kOk || !OpenInViewer(blob, false, this))
            ShowErrorCodeMessage(kStrTsaCertificateError, 0, MB_ICONERROR);
    } catch (...) {
        ShowErrorCodeMessage(kStrTsaCertificateError, lv::kErrUnexpected, MB_ICONERROR);
    }
}

void CDlgTSTProp::OnTimeAttributeCertificate() {
    int rc = lv::kErrUnexpected;
    try {
        rc = ShowTimeAttributeCertificate(m_tac, m_metrics, m_timingPolicy);
    } catch (...) {
        rc = lv::kErrUnexpected;
    }
    if (rc != lv::kOk) ShowErrorCodeMessage(kStrTacError, rc, MB_ICONERROR);
}

void CDlgTSTProp::ShowList(CertificateBlob* list, int kind) {
    const UINT error = kind == CDlgCertCrlSel::kCaCertificates ? kStrRootCertificateError : kStrCrlError;
    try {
        const int count = CountBlobs(list);
        // Several entries need a choice, one opens directly, none is an error. list[0] is read
        // only when the count is 1, so a null list is not dereferenced.
        if (count > 1) {
            CDlgCertCrlSel select(list, kind, this);
            select.DoModal();
        } else if (count != 1 || !OpenInViewer(list[0], kind == CDlgCertCrlSel::kCrls, this)) {
            ShowErrorCodeMessage(error, 0, MB_ICONERROR);
        }
    } catch (...) {
        ShowErrorCodeMessage(error, lv::kErrUnexpected, MB_ICONERROR);
    }
}

void CDlgTSTProp::OnRevocationList() { ShowList(m_crls, CDlgCertCrlSel::kCrls); }

void CDlgTSTProp::OnCaCertificate() { ShowList(m_caCertificates, CDlgCertCrlSel::kCaCertificates); }

// ---- CDlgCertCrlSel ----

CDlgCertCrlSel::CDlgCertCrlSel(const CertificateBlob* list, int kind, CWnd* parent)
    : CDialog(IDD, parent), m_list(list), m_kind(kind) {}

void CDlgCertCrlSel::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1083, m_label);
    DDX_Control(dx, 1082, m_combo);
}

BOOL CDlgCertCrlSel::OnInitDialog() {
    const bool certificates = m_kind == kCaCertificates;
    SetWindowText(LoadLibraryString(certificates ? kStrCertificateSelection : kStrCrlSelection));
    m_label = LoadLibraryString(certificates ? kStrCertificateSelectionLabel : kStrCrlSelectionLabel);
    // m_label has to be set before this call and m_combo filled after it, since its data exchange
    // writes the label and attaches m_combo to control 1082.
    CDialog::OnInitDialog();
    // Inserting at 0 reverses the list: A, B, C is shown as C, B, A. An entry without a name still
    // gets its line, which keeps positions in step with the arithmetic in OnOK.
    for (int i = 0; i < CountBlobs(m_list); ++i)
        m_combo.InsertString(0, CommonNameOf(m_list[i], !certificates));
    m_combo.SetCurSel(0);
    return TRUE;
}

void CDlgCertCrlSel::OnOK() {
    const bool certificates = m_kind == kCaCertificates;
    const UINT error = certificates ? kStrRootCertificateError : kStrCrlError;
    try {
        const int count = CountBlobs(m_list);
        const int selected = m_combo.GetCurSel();
        // The lines stand in the reverse order of the list.
        const int entry = count - 1 - selected;
        if (selected < 0 || entry < 0 || entry >= count || !OpenInViewer(m_list[entry], !certificates, this))
            ShowErrorCodeMessage(error, 0, MB_ICONERROR);
    } catch (...) {
        ShowErrorCodeMessage(error, lv::kErrUnexpected, MB_ICONERROR);
    }
    // Closes after an error as well as after a successful view.
    EndDialog(IDOK);
}

namespace keldorutil {

CString CommonNameOf(const CertificateBlob& blob, bool revocationList) {
    // Zeroed so that a name without a commonName part, which leaves the buffer unwritten, yields
    // an empty text.
    char name[256] = {};
    if (blob.data == nullptr || blob.length == 0) return CString();
    if (revocationList) {
        X509_CRL* crl = crlcache::ParseCrl(blob.data, blob.length, static_cast<int>(blob.format), nullptr);
        if (crl == nullptr) return CString();
        X509_NAME_get_text_by_NID(X509_CRL_get_issuer(crl), NID_commonName, name, sizeof name);
        X509_CRL_free(crl);
    } else {
        X509* cert = certprim::ParseCertificate(blob.data, blob.length, blob.format);
        if (cert == nullptr) return CString();
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
        X509_free(cert);
    }
    return CString(name);
}

int CountBlobs(const CertificateBlob* list) {
    int count = 0;
    // A null list counts as 0; otherwise the closing entry without data is what stops the loop.
    for (const CertificateBlob* b = list; b != nullptr && b->data != nullptr; ++b)
        ++count;
    return count;
}

} // namespace keldorutil
