// The small modeless tip shown while a temporary stamp image is placed on a page (template 108, or
// the Stamper's 3009 whose third line announces the save dialog when the file is not saved over):
// it closes itself after 20 seconds (timer 50), never on Enter or its Close button, hides on a
// click on its face, and on Escape cancels the placement (asking first) while its document holds
// a temporary figure.
//
// Ownership: the document's record creates nothing here; the Stamper creates the tip, the record
// keeps and closes it. The tip reaches the record only through FigureHintOwner, which the
// per-document record implements (this floor cannot name it). The check box (1022) means "don't
// show again"; its change is passed to every open document's tip (LVDigSigHFT 5).
#ifndef HOSTED_DLGFIGUREHINT_H
#define HOSTED_DLGFIGUREHINT_H

#include "Afx.h"
#include "AfxWin.h"
#include "CDialog.h"

class FigureHintOwner {
public:
    virtual ~FigureHintOwner() = default;
    virtual void CloseFigureHint() = 0;
    virtual bool HoldsStampFigure() const = 0;
};

class DlgFigureHint : public CDialog {
public:
    enum { IDD = 108 };
    static constexpr UINT_PTR kTimerId = 50;
    static constexpr UINT kTimeoutMs = 20000;
    static constexpr int kCheckId = 1022;

    DlgFigureHint(FigureHintOwner* owner, CWnd* parent);

    bool GetShowAgain() const { return m_dontShow == 0; }
    void SetShowAgain(bool show);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT, UINT, UINT) {}
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnCheck();
    DECLARE_MESSAGE_MAP()

private:
    int m_dontShow = 0;
    FigureHintOwner* m_owner;
};

#endif
