/*
 * Shows the result of a token verification: status text and picture, stamp time and, when issuer
 * information is shown, policy and service name. The constructors read the token into m_info
 * before the dialog is run; OnInitDialog builds the texts from it and the status, then pushes them
 * to the controls. The second constructor also takes a store, which OnDetails passes on, and marks
 * the variant that offers Next.
 */
#include "CDlgVerifiedProp.h"

#include "DialogTexts.h"
#include "LVResultCodes.h"
#include "LibrarySettings.h"
#include "keldorutil.h"

#include <cstring>

using namespace keldorutil;

BEGIN_MESSAGE_MAP(CDlgVerifiedProp, CDialog)
ON_BN_CLICKED(1001, &CDlgVerifiedProp::OnDetails)
ON_BN_CLICKED(6015, &CDlgVerifiedProp::OnNext)
END_MESSAGE_MAP()

CDlgVerifiedProp::CDlgVerifiedProp(int status, const TimeStampToken* token, const TimeZoneSelection* zone, CWnd* parent)
    : CDialog(IDD, parent), m_token(token), m_zone(zone), m_status(status) {
    SwitchResourceHandle();
    ReadToken();
}

CDlgVerifiedProp::CDlgVerifiedProp(int status, const TimeStampToken* token, const TimeZoneSelection* zone,
                                   const KELDORCertStore* store, CWnd* parent)
    : CDialog(IDD_NEXT, parent), m_token(token), m_zone(zone), m_status(status), m_store(store), m_nextOffered(true) {
    SwitchResourceHandle();
    ReadToken();
}

void CDlgVerifiedProp::ReadToken() {
    std::memset(&m_info, 0, sizeof m_info);
    // Set after the memset, which would wipe it, and before ReadTokenInfo gets the record.
    m_info.size = sizeof m_info;
    if (m_token != nullptr) m_infoRead = ReadTokenInfo(m_token, m_info) == lv::kOk;
}

void CDlgVerifiedProp::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1046, m_resultText);
    DDX_Text(dx, 1018, m_moduleText);
    DDX_Text(dx, 1019, m_timeText);
    DDX_Text(dx, 1021, m_policyText);
    DDX_Text(dx, 1020, m_serviceText);
}

BOOL CDlgVerifiedProp::OnInitDialog() {
    CDialog::OnInitDialog();
    try {
        const CString module = ModuleNameText();
        if (!module.IsEmpty()) {
            GetDlgItem(1018)->ShowWindow(SW_SHOW);
            GetDlgItem(1059)->ShowWindow(SW_SHOW);
            m_moduleText = module;
        }
        const StatusLook look = SingleResultLook(m_status);
        {
            // The inner block ends this object's life right after the status text is loaded,
            // before the other texts are built.
            ResourceModuleScope resources(KELDORUPRVGetResourceDLL());
            m_resultText = look.text != 0 ? LoadLibraryString(look.text) : CString();
        }
        for (int picture : {1047, 1048, 1049, 1050})
            GetDlgItem(picture)->ShowWindow(picture == look.picture ? SW_SHOW : SW_HIDE);
        m_timeText = StampTimeText(m_info, m_zone);
        if (KELDORUPRVDoDisplayedLumivaneLogo() == 0)
            for (int id : {1056, 1054, 1055})
                GetDlgItem(id)->ShowWindow(SW_HIDE);
        if (IssuerInfoShown()) {
            // strnlen stops at the array's end if the policy text has no terminator.
            m_policyText =
                CString(" ") + CString(m_info.policy, static_cast<int>(strnlen(m_info.policy, sizeof m_info.policy)));
            // Mid(1) drops the blank added for display, so a policy shown as " 1.2.3" is passed on
            // as "1.2.3".
            m_serviceText = " " + ServiceNameOfToken(m_token, m_policyText.Mid(1));
        } else {
            ShortenWithoutIssuer(*this, kStrShorterDialog, true);
        }
        // Relies on the status codes between these two being one unbroken run: a code outside it,
        // or a token that could not be read, leaves the details button disabled.
        const bool known = m_status >= lv::kStatusNotVerified && m_status <= lv::kStatusExtensionUnconfirmed;
        GetDlgItem(1001)->EnableWindow(known && m_infoRead ? TRUE : FALSE);
        SetWindowText(KELDORUPRVGetVerifiedDlgTitle());
        UpdateData(FALSE);
    } catch (...) {
        // The dialog still opens with what it has.
    }
    return TRUE;
}

void CDlgVerifiedProp::OnDetails() { OpenTokenDetails(this, m_token, m_nextOffered ? m_store : nullptr); }

void CDlgVerifiedProp::OnNext() {
    // The dialog ends with IDOK, so this flag is what records that Next was pressed.
    m_nextRequested = true;
    EndDialog(IDOK);
}
