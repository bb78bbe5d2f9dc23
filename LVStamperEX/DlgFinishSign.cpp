/*
 * Shows a result text and a formatted stamp time, and brackets the dialog's life with the host's
 * modal state. Both setters only fill members, which OnInitDialog copies to the controls, so they
 * must run before the dialog is shown. The destructor ends the modal state if OnInitDialog managed
 * to begin it.
 */
#include "DlgFinishSign.h"

#include "LVMessageManager.h"
#include "PluginEntry.h"
#include "StampLog.h"
#include "StamperState.h"
#include "VESKO3161TimeStamp.h"
#include "FoundationStrings.h"

namespace {} // namespace

DlgFinishSign::DlgFinishSign(CWnd* parent, UINT templateId) : CDialog(templateId, parent) {}

DlgFinishSign::~DlgFinishSign() {
    if (!m_modalEntered) return;
    HOST_DURING
    host::Call<host::view::kEndModal>();
    HOST_HANDLER
    HOST_END_HANDLER
}

void DlgFinishSign::SetResultText(const char* text) {
    if (text != nullptr) m_resultText = text;
}

void DlgFinishSign::SetStampTime(const TimeStamp* stamp) {
    const auto* vesko = dynamic_cast<const VESKO3161TimeStamp*>(stamp);
    if (vesko == nullptr) {
        m_timeText.Empty();
        return;
    }
    // The stamp keeps its zone in minutes and the formatter gets seconds: 120 becomes 7200.
    m_timeText = FormatStampTimeText(vesko->m_stampTime, static_cast<std::int64_t>(vesko->m_zoneOffsetMinutes) * 60,
                                     vesko->m_zoneText.GetString());
}

void DlgFinishSign::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, 1053, m_resultText);
    DDX_Text(dx, 1054, m_timeText);
}

BOOL DlgFinishSign::OnInitDialog() {
    CDialog::OnInitDialog();
    if (CWnd* label = GetDlgItem(1055)) label->ShowWindow(SW_SHOW);
    if (CWnd* time = GetDlgItem(1054)) time->ShowWindow(SW_SHOW);
    HOST_DURING
    const std::int32_t value = host::Call<host::view::kModalParentBeginFor>(
        3, nullptr, nullptr, reinterpret_cast<void*>(static_cast<std::uintptr_t>(stamperplugin::State().extensionName)),
        m_hWnd);
    host::Call<host::view::kBeginModal>(value);
    // Set only after the begin call returned; if the host raises earlier, the destructor must not
    // end a state that never began.
    m_modalEntered = true;
    HOST_HANDLER
    HOST_END_HANDLER
    CString caption;
    LoadResourceString(IDS_PRODUCT_CAPTION, caption);
    SetWindowText(caption);
    UpdateData(FALSE);
    return TRUE;
}
