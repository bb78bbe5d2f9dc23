/*
 * Runs a tabbed dialog that shows the outcome of a time stamp verification. The constructors take
 * over the check results and read the token's information; OnInitDialog then creates the three
 * child pages, fills them from that state and shows the first. Each page holds a pointer back to
 * the dialog, and the result page's button uses it to record a request for the next time stamp
 * before the dialog ends. BaseText, BuildResultTexts and ResultPicture turn the status and the
 * three check results into texts and one picture.
 */
#include "CDlgVerifiedPropEx.h"

#include "DialogTexts.h"
#include "LVResultCodes.h"
#include "LibrarySettings.h"
#include "keldorutil.h"

#include <cstring>

using namespace keldorutil;

namespace {

// Enter and Escape on a page end the owning dialog.
bool PageKey(CDlgVerifiedPropEx* owner, const MSG* msg) {
    // The keys have to be caught here because the pages are modeless: CDialog's default handling
    // of Enter and Escape would only hide the page and leave the owner open. A null owner or any
    // other message goes on to the page's normal handling.
    if (owner == nullptr || msg->message != WM_KEYDOWN) return false;
    if (msg->wParam == VK_RETURN) {
        owner->EndFromPage(IDOK);
        return true;
    }
    if (msg->wParam == VK_ESCAPE) {
        owner->EndFromPage(IDCANCEL);
        return true;
    }
    return false;
}

} // namespace

// ---- CDlgVstat ----

BEGIN_MESSAGE_MAP(CDlgVstat, CDialog)
ON_BN_CLICKED(6015, &CDlgVstat::OnNext)
END_MESSAGE_MAP()

void CDlgVstat::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1046, m_resultText);
    DDX_Text(dx, 1018, m_moduleText);
    DDX_Text(dx, 1019, m_timeText);
    DDX_Control(dx, 6015, m_next);
}

// Enter on the focused next button must press that button, so this test comes before PageKey,
// which would end the dialog without setting the request flag. Comparing pointers works because
// DDX_Control attached m_next to the button, so GetFocus returns that same object.
BOOL CDlgVstat::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && GetFocus() == &m_next) {
        OnNext();
        return TRUE;
    }
    if (PageKey(m_owner, msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CDlgVstat::OnNext() {
    if (m_owner != nullptr) m_owner->RequestNext();
}

// ---- CDlgDetailedVstat ----

void CDlgDetailedVstat::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    // The four edits are attached while Create runs, so BuildResultTexts may set their texts only
    // after that.
    DDX_Control(dx, 1076, m_integrity);
    DDX_Control(dx, 1078, m_validity);
    DDX_Control(dx, 1077, m_revocation);
    DDX_Control(dx, 1079, m_root);
}

BOOL CDlgDetailedVstat::PreTranslateMessage(MSG* msg) {
    if (PageKey(m_owner, msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

// ---- CDlgVerifiedPropEx ----

BEGIN_MESSAGE_MAP(CDlgVerifiedPropEx, CDialog)
ON_BN_CLICKED(1001, &CDlgVerifiedPropEx::OnDetails)
ON_NOTIFY(TCN_SELCHANGE, 1077, &CDlgVerifiedPropEx::OnTabChange)
END_MESSAGE_MAP()

CDlgVerifiedPropEx::CDlgVerifiedPropEx(int status, const TimeStampToken* token, const TimeZoneSelection* zone,
                                       const TSACertificateCheckResult* check, CWnd* parent)
    : CDialog(IDD, parent), m_token(token), m_zone(zone), m_status(status) {
    // Without a check record the three results stay 0.
    if (check != nullptr) {
        m_validity = check->validity;
        m_revocation = check->revocation;
        m_chain = check->chain;
    }
    SwitchResourceHandle();
    ReadToken();
}

CDlgVerifiedPropEx::CDlgVerifiedPropEx(int status, const TimeStampToken* token, const TimeZoneSelection* zone,
                                       const TSACertificateCheckResult* check, const KELDORCertStore* store,
                                       CWnd* parent)
    : CDlgVerifiedPropEx(status, token, zone, check, parent) {
    // The delegated constructor has already read the token. The flag both shows the next button
    // and lets OnDetails pass the store on.
    m_store = store;
    m_nextOffered = true;
}

CDlgVerifiedPropEx::CDlgVerifiedPropEx(int status, const TimeStampToken* token, const TimeZoneSelection* zone,
                                       const TSACertificateCheckResult* check, const KELDORCertStore* store,
                                       BYTE storeGiven, CWnd* parent)
    : CDlgVerifiedPropEx(status, token, zone, check, parent) {
    // The store is kept in either case, but with storeGiven 0 OnDetails passes null instead of it.
    m_store = store;
    m_storeGiven = storeGiven != 0;
}

void CDlgVerifiedPropEx::ReadToken() {
    // The record's size field is filled in before the read. With a null token or a failed read
    // m_infoRead stays false, and OnInitDialog then disables Details.
    std::memset(&m_info, 0, sizeof m_info);
    m_info.size = sizeof m_info;
    if (m_token != nullptr) m_infoRead = ReadTokenInfo(m_token, m_info) == lv::kOk;
}

void CDlgVerifiedPropEx::RequestNext() {
    // Set before the dialog ends, so the caller finds it through NextRequested once the modal loop
    // returns.
    m_nextRequested = true;
    EndDialog(IDOK);
}

void CDlgVerifiedPropEx::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1021, m_policyText);
    DDX_Text(dx, 1020, m_serviceText);
    // The detail page uses 1077 too, for its revocation text. The two don't clash, since an id is
    // looked up within one dialog.
    DDX_Control(dx, 1077, m_tab);
}

CString CDlgVerifiedPropEx::BaseText(int status) {
    switch (status) {
    case lv::kStatusNotVerified:
        return LoadLibraryString(kStrNotVerifiedEx);
    case lv::kStatusValid:
        return LoadLibraryString(kStrNotEdited);
    case lv::kStatusTokenAltered:
        return LoadLibraryString(kStrDataAltered);
    case lv::kStatusDocumentEdited:
        return LoadLibraryString(kStrDocumentEdited);
    case lv::kStatusValidExtended:
        return LoadLibraryString(kStrNotEditedExtendedEx);
    case lv::kStatusEditedExtended:
        return LoadLibraryString(kStrEditedExtendedEx);
    case lv::kStatusExtensionUnconfirmed:
        return LoadLibraryString(kStrExtensionUnconfirmed);
    default:
        return CString();
    }
}

// The tests run in order and the first match wins. 1048 needs a valid status and three good
// checks; 1050 is what remains. For example, a valid status with validity 1, a verified chain and
// kCheckNoCrl fails the 1048 test, matches none of the 1049 tests and gives 1050.
int CDlgVerifiedPropEx::ResultPicture(int status, const TSACertificateCheckResult& check) {
    if (status == lv::kStatusNotVerified) return 1047;
    if ((status == lv::kStatusValid || status == lv::kStatusValidExtended) && check.validity == 1 &&
        check.revocation == lv::kCheckNotRevoked && check.chain == lv::kCheckChainVerified)
        return 1048;
    if (status == lv::kStatusTokenAltered) return 1049;
    if (check.revocation == lv::kStatusRevoked) return 1049;
    // An unknown revocation state gives 1049 only if the root was found and the certificate has
    // not expired. Otherwise the chain test below decides between 1049 and 1050.
    if (check.revocation == lv::kStatusRevocationUnknown && check.chain != lv::kCheckRootNotFound &&
        check.validity != lv::kStatusCertExpired)
        return 1049;
    if (check.chain == lv::kStatusCertInvalid || check.chain == lv::kStatusNotTrusted) return 1049;
    return 1050;
}

// Writes straight into controls of the result and detail pages, so both must have been created.
void CDlgVerifiedPropEx::BuildResultTexts() {
    const CString base = BaseText(m_status);
    CString validity, revocation, root;
    if (m_validity == 1)
        validity = LoadLibraryString(kStrWithinValidity);
    else if (m_validity == lv::kStatusCertExpired)
        validity = LoadLibraryString(kStrCertExpired);
    switch (m_revocation) {
    case lv::kStatusRevoked:
        revocation = LoadLibraryString(kStrRevoked);
        break;
    case lv::kStatusCrlExpired:
        revocation = LoadLibraryString(kStrCrlExpiredEx);
        break;
    case lv::kStatusRevocationUnknown:
        revocation = LoadLibraryString(kStrCrlNotAuthentic);
        break;
    case lv::kCheckNotRevoked:
        revocation = LoadLibraryString(kStrNotRevoked);
        break;
    case lv::kCheckNoCrl:
        revocation = LoadLibraryString(kStrNoCrl);
        break;
    default:
        break;
    }
    switch (m_chain) {
    case lv::kCheckChainVerified:
        root = LoadLibraryString(kStrSignatureIntact);
        break;
    case lv::kStatusCertInvalid:
        root = LoadLibraryString(kStrSignatureInvalid);
        break;
    case lv::kCheckRootNotFound:
        root = LoadLibraryString(kStrNoRoot);
        break;
    case lv::kStatusNotTrusted:
        root = LoadLibraryString(kStrRootNotVerified);
        break;
    default:
        break;
    }
    m_detailPage.m_integrity.SetWindowText(base);
    m_detailPage.m_validity.SetWindowText(validity);
    m_detailPage.m_revocation.SetWindowText(revocation);
    m_detailPage.m_root.SetWindowText(root);

    m_combinedText = base;
    // Only results other than the good ones add a line. Validity 1, a verified chain and
    // kCheckNoCrl give the base text followed by the no-CRL line alone. The detail page, by
    // contrast, shows good results as well.
    if (m_validity != 1 && !validity.IsEmpty()) m_combinedText += "\r\n" + validity;
    if (m_revocation != lv::kCheckNotRevoked && !revocation.IsEmpty()) m_combinedText += "\r\n" + revocation;
    if (m_chain != lv::kCheckChainVerified && !root.IsEmpty()) m_combinedText += "\r\n" + root;
    // This only sets the member; the text reaches the control with the page's UpdateData(FALSE) in
    // OnInitDialog.
    m_resultPage.m_resultText = m_combinedText;

    const TSACertificateCheckResult check{m_validity, m_revocation, m_chain};
    const int picture = ResultPicture(m_status, check);
    for (int id : {1047, 1048, 1049, 1050})
        m_resultPage.GetDlgItem(id)->ShowWindow(id == picture ? SW_SHOW : SW_HIDE);
}

BOOL CDlgVerifiedPropEx::OnInitDialog() {
    // The base call runs the data exchange that attaches m_tab, which the tab inserts below depend
    // on.
    CDialog::OnInitDialog();
    try {
        m_resultPage.m_owner = this;
        m_detailPage.m_owner = this;
        m_comparePage.m_owner = this;
        m_resultPage.Create(CDlgVstat::IDD, this);
        m_detailPage.Create(CDlgDetailedVstat::IDD, this);
        m_comparePage.Create(CDlgCompareTST::IDD, this);

        const CString module = ModuleNameText();
        if (!module.IsEmpty()) {
            m_resultPage.GetDlgItem(1018)->ShowWindow(SW_SHOW);
            m_resultPage.GetDlgItem(1059)->ShowWindow(SW_SHOW);
            m_resultPage.m_moduleText = module;
        }
        {
            // The scope object lives to the end of this block, so the result texts, tab captions
            // and page position are all read while it is in force.
            ResourceModuleScope resources(KELDORUPRVGetResourceDLL());
            BuildResultTexts();
            m_tab.InsertItem(0, LoadLibraryString(kStrTabResults));
            m_tab.InsertItem(1, LoadLibraryString(kStrTabDetails));
            m_tab.InsertItem(2, LoadLibraryString(kStrTabCompare));
            // Left, top, width and height come from four consecutive string ids, which must keep
            // this order.
            const int left = StringNumber(kStrPageLeft), top = StringNumber(kStrPageLeft + 1);
            const int width = StringNumber(kStrPageLeft + 2), height = StringNumber(kStrPageLeft + 3);
            for (CDialog* page : {static_cast<CDialog*>(&m_resultPage), static_cast<CDialog*>(&m_detailPage),
                                  static_cast<CDialog*>(&m_comparePage)})
                page->MoveWindow(left, top, width, height);
        }
        m_resultPage.m_timeText = StampTimeText(m_info, m_zone);
        if (KELDORUPRVDoDisplayedLumivaneLogo() == 0) {
            GetDlgItem(1054)->ShowWindow(SW_HIDE);
            GetDlgItem(1055)->ShowWindow(SW_HIDE);
            m_resultPage.GetDlgItem(1056)->ShowWindow(SW_HIDE);
        }
        if (IssuerInfoShown()) {
            // The length is bounded by the array, so a policy that fills the field without a
            // terminating zero is not read past its end.
            const CString policy(m_info.policy, static_cast<int>(strnlen(m_info.policy, sizeof m_info.policy)));
            m_policyText = " " + policy;
            m_serviceText = " " + ServiceNameOfToken(m_token, policy);
        } else {
            ShortenWithoutIssuer(*this, kStrShorterDialogEx, false);
        }
        // The range test relies on the numeric order of the status codes from kStatusTokenAltered
        // to kStatusExtensionUnconfirmed.
        const bool detailed = m_status == lv::kStatusNotVerified || m_status == lv::kStatusValid ||
                              (m_status >= lv::kStatusTokenAltered && m_status <= lv::kStatusExtensionUnconfirmed);
        if (!(detailed && m_infoRead)) {
            GetDlgItem(1001)->EnableWindow(FALSE);
            m_comparePage.GetDlgItem(6034)->EnableWindow(FALSE);
            m_comparePage.GetDlgItem(6036)->EnableWindow(FALSE);
        }
        SetWindowText(KELDORUPRVGetVerifiedDlgTitle());
        m_resultPage.m_next.ShowWindow(m_nextOffered ? SW_SHOW : SW_HIDE);
        // These two calls copy the text members into the controls, so they have to follow every
        // assignment above.
        m_resultPage.UpdateData(FALSE);
        UpdateData(FALSE);
        m_tab.SetCurSel(0);
        // SetCurSel sends no TCN_SELCHANGE, so the first page must be shown explicitly.
        ShowPage(0);
    } catch (...) {
        // The dialog still opens with what it has.
    }
    return TRUE;
}

void CDlgVerifiedPropEx::ShowPage(int index) {
    CDialog* pages[] = {&m_resultPage, &m_detailPage, &m_comparePage};
    // GetCurSel returns -1 when no tab is selected; the pages then stay as they are.
    if (index < 0 || index > 2) return;
    for (int i = 0; i < 3; ++i)
        pages[i]->ShowWindow(i == index ? SW_SHOW : SW_HIDE);
}

void CDlgVerifiedPropEx::OnTabChange(NMHDR*, LRESULT* result) {
    ShowPage(m_tab.GetCurSel());
    // Focus goes to OK unless Details or OK already has it, so that it doesn't remain on a control
    // of the page just hidden.
    CWnd* focus = GetFocus();
    CWnd* details = GetDlgItem(1001);
    CWnd* ok = GetDlgItem(IDOK);
    if (focus != nullptr && focus == details)
        details->SetFocus();
    else if (focus != ok && ok != nullptr)
        ok->SetFocus();
    if (result != nullptr) *result = 0;
}

void CDlgVerifiedPropEx::OnDetails() {
    // The condition groups as (m_nextOffered || m_storeGiven), so the basic form passes null.
    OpenTokenDetails(this, m_token, m_nextOffered || m_storeGiven ? m_store : nullptr);
}
