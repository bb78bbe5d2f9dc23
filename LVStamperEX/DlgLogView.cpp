/*
 * Reads the stamp log into a two-column list and runs that list as a modal dialog for the host.
 * OnInitDialog loads and verifies the log, trims it to the entry limit and fills the rows;
 * ShowLogCommand supplies the limit from the settings and brackets the dialog with the host's
 * modal state. Exceptions end in the command and are logged there.
 */
#include "DlgLogView.h"

#include "PluginTables.h"
#include "CExStringArray.h"
#include "HashLogDirector.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "PluginEntry.h"
#include "StampLog.h"
#include "StamperEnv.h"
#include "StamperState.h"
#include "StamperStrings.h"
#include "FoundationStrings.h"

#include <algorithm>
#include <stdexcept>

namespace {} // namespace

DlgLogView::DlgLogView(CWnd* parent, UINT maxEntries) : CDialog(kTemplate, parent), m_maxEntries(maxEntries) {}

void DlgLogView::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1045, m_list);
    DDX_Text(dx, 1046, m_count);
}

BOOL DlgLogView::OnInitDialog() {
    CDialog::OnInitDialog();
    HashLogDirector log;
    log.SetMaxLines(static_cast<int>(m_maxEntries));
    log.SetPath(LVPDFTools::GetSettingsFilePath("log/StampLog.txt"));
    log.SetDigestMask(kStampLogDigestMask);
    const CString backup = LVPDFTools::GetSettingsFilePath("log/StampLog_bad.txt");
    log.SetBackupPath(backup);
    int loaded = 0;
    try {
        loaded = log.Load();
    } catch (const std::exception&) {
        // An unreadable log is left as it is; the list stays empty.
        log.GetLines().RemoveAll();
        // Zero also skips the verification below, so an unreadable log brings up no damage
        // message.
        loaded = 0;
    }
    if (loaded > 0 && !log.Verify()) {
        CString text;
        if (log.WasCopiedAside()) {
            LoadResourceString(IDS_LOG_DAMAGED_COPIED, text);
            text.Replace("%s", backup);
        } else {
            LoadResourceString(IDS_LOG_DAMAGED_DELETED, text);
        }
        ShowProductMessage(m_hWnd, text, MB_OK | MB_ICONERROR);
    }

    CString title0;
    CString title1;
    LoadResourceString(IDS_COLUMN_GENERATION_TIME, title0);
    LoadResourceString(IDS_COLUMN_FILE_NAME, title1);
    m_list.InsertColumn(0, title0, LVCFMT_LEFT);
    m_list.InsertColumn(1, title1, LVCFMT_LEFT);

    CStringList& lines = log.GetLines();
    // The oldest lines stand at the head, so trimming there keeps the newest: 1200 lines with a
    // limit of 1000 lose the first 200.
    while (lines.GetCount() > static_cast<INT_PTR>(m_maxEntries))
        lines.RemoveHead();
    int widest = m_list.GetStringWidth(title0);
    m_rows = 0;
    for (POSITION pos = lines.GetHeadPosition(); pos != nullptr && m_rows < static_cast<int>(m_maxEntries);) {
        const CString& line = lines.GetNext(pos);
        CExStringArray fields;
        fields.SplitCsvLine(line);
        // A line without exactly four fields is skipped and not counted, so the count shown can be
        // lower than the number of lines.
        if (fields.GetSize() != 4) continue;
        // Each row goes in at position 0 and pushes the earlier ones down, which turns the log's
        // oldest-first order into newest first.
        const int row = m_list.InsertItem(0, fields.GetAt(2));
        m_list.SetItemText(row, 1, fields.GetAt(3));
        widest = std::max(widest, m_list.GetStringWidth(fields.GetAt(2)));
        ++m_rows;
    }
    // The first column fits its widest text, title included, plus 12 pixels of margin.
    m_list.SetColumnWidth(0, widest + 12);
    RECT client{};
    m_list.GetClientRect(&client);
    m_list.SetColumnWidth(1, client.right - client.left);

    CString format;
    LoadResourceString(IDS_LOG_COUNT, format);
    CString number;
    number.Format("%d", m_rows);
    m_count = format;
    m_count.Replace("%d", number);
    UpdateData(FALSE);
    return TRUE;
}

void ShowLogCommand(void*) {
    using namespace stamperplugin;
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    bool entered = false;
    try {
        const std::int32_t value = host::Call<host::view::kModalParentBegin>(
            2, nullptr, nullptr, reinterpret_cast<void*>(static_cast<std::uintptr_t>(State().extensionName)));
        host::Call<host::view::kBeginModal>(value);
        // Stays false when either host call above fails, so the end call below is made only for a
        // modal state that was begun.
        entered = true;
        StamperEnvWindows* settings = static_cast<StamperEnvWindows*>(host::Call<lvdigsighft::kGetStamperEnv>());
        // Without settings the limit falls back to 1000 entries.
        const UINT maxEntries = settings != nullptr ? settings->GetNumMaxLog() : 1000;
        DlgLogView dialog(nullptr, maxEntries);
        dialog.DoModal();
    } catch (const LVException& e) {
        LogStoppedException(IDS_ERROR_OCCURRED, e.GetCode());
    } catch (...) {
        LogStoppedException(IDS_UNKNOWN_EXCEPTION, 109);
    }
    if (entered) {
        HOST_DURING
        host::Call<host::view::kEndModal>();
        HOST_HANDLER
        HOST_END_HANDLER
    }
}
