// DlgFinishSign: tells the user that a time stamp was generated and when (template 128: result
// text 1053, label "Time:" 1055, time text 1054, OK). While it is up the host is in its modal
// state for the dialog's own window.
#ifndef LVSTAMPEREX_DLGFINISHSIGN_H
#define LVSTAMPEREX_DLGFINISHSIGN_H

#include "AfxWin.h"

class TimeStamp;

class DlgFinishSign : public CDialog {
public:
    static constexpr UINT kTemplate = 128;

    DlgFinishSign(CWnd* parent, UINT templateId);
    ~DlgFinishSign() override;

    // A null text is ignored.
    void SetResultText(const char* text);
    // The stamp's own time and zone (offset and label kept with the stamp) for a time stamp of
    // this system; any other kind of stamp leaves the time empty.
    void SetStampTime(const TimeStamp* stamp);
    const CString& GetResultText() const { return m_resultText; }
    const CString& GetTimeText() const { return m_timeText; }

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    CString m_resultText; // 1053
    CString m_timeText;   // 1054
    bool m_modalEntered = false;
};

#endif
