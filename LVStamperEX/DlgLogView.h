// DlgLogView: the time-stamping log "log/StampLog.txt" as a list, newest first (template 1004:
// list 1045 with the generation time and the file, count text 1046, OK). The log is read with
// the writer's digest mask; a damaged log is reported and shown empty.
#ifndef LVSTAMPEREX_DLGLOGVIEW_H
#define LVSTAMPEREX_DLGLOGVIEW_H

#include "AfxWin.h"
#include "Controls.h"

class DlgLogView : public CDialog {
public:
    static constexpr UINT kTemplate = 1004;

    // `maxEntries`: the settings' NumMaxLog; at most that many of the newest lines are listed.
    DlgLogView(CWnd* parent, UINT maxEntries);

    BOOL OnInitDialog() override;
    int GetRowCount() const { return m_rows; }

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    CListCtrl m_list; // 1045
    CString m_count;  // 1046
    UINT m_maxEntries;
    int m_rows = 0;
};

// Execute procedure of the Display Logs button: the log view, modal inside the host's modal
// bracket, with no parent window.
void ShowLogCommand(void* clientData);

#endif
