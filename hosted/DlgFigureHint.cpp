/*
 * Keeps a small modeless tip whose ways of closing differ. The timer asks the owner to close it, a
 * click on its face runs the base OnOK, and Escape either cancels the placement or falls back to
 * the base class. m_dontShow is the check box state, moved to the control by UpdateData(FALSE).
 */
#include "DlgFigureHint.h"

#include "PluginTables.h"
#include "HostApi.h"

BEGIN_MESSAGE_MAP(DlgFigureHint, CDialog)
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_SHOWWINDOW()
ON_BN_CLICKED(DlgFigureHint::kCheckId, &DlgFigureHint::OnCheck)
END_MESSAGE_MAP()

DlgFigureHint::DlgFigureHint(FigureHintOwner* owner, CWnd* parent) : CDialog(IDD, parent), m_owner(owner) {}

// The member is the inverse of the argument, and it is stored even while no window exists.
void DlgFigureHint::SetShowAgain(bool show) {
    m_dontShow = show ? 0 : 1;
    if (GetSafeHwnd() != nullptr) UpdateData(FALSE);
}

void DlgFigureHint::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, kCheckId, m_dontShow);
}

BOOL DlgFigureHint::OnInitDialog() {
    CDialog::OnInitDialog();
    SetTimer(kTimerId, kTimeoutMs, nullptr);
    return TRUE;
}

// The timer is stopped before the owner is called, and nothing touches this object afterwards,
// because CloseFigureHint may destroy it.
void DlgFigureHint::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return;
    KillTimer(kTimerId);
    if (m_owner != nullptr) m_owner->CloseFigureHint();
}

// Enter and the Close button (the dialog's OK) leave the tip where it is.
void DlgFigureHint::OnOK() {}

void DlgFigureHint::OnCancel() {
    if (m_owner != nullptr && m_owner->HoldsStampFigure()) {
        // The Stamper cancels the placement exactly as its Escape key does, asking first.
        HOST_DURING
        if (host::FindTable("LVStamperHFT", 1) != nullptr) host::Call<lvstamperhft::kCancelPlacement>(true);
        HOST_HANDLER
        HOST_END_HANDLER
        return;
    }
    CDialog::OnCancel();
}

// Names the base class because this class's own OnOK is empty.
void DlgFigureHint::OnLButtonDown(UINT, CPoint) { CDialog::OnOK(); }

void DlgFigureHint::OnShowWindow(BOOL, UINT) { UpdateData(FALSE); }

void DlgFigureHint::OnCheck() {
    m_dontShow = m_dontShow == 0 ? 1 : 0;
    // Every open document's tip follows (LVDigSigHFT 5).
    HOST_DURING
    if (host::FindTable("LVDigSigHFT", 1) != nullptr) host::Call<lvdigsighft::kSetHintShowAgain>(GetShowAgain());
    HOST_HANDLER
    HOST_END_HANDLER
}
