// Dialogs of the headless framework, made from a template resource (DialogTemplate.h) of the
// current resource module.
//
// DoModal creates the dialog and its controls, runs OnInitDialog (the base version moves the
// members to the controls), writes the dialog to the UI broker's transcript and then applies the
// user's actions that the broker answers (scripted; with no script the default button is pressed,
// then Cancel, then the dialog is closed) until EndDialog is called. It answers EndDialog's value,
// or -1 when the template cannot be found. The window is destroyed before DoModal returns; an
// exception from a handler leaves DoModal after the window is destroyed.
//
// Create makes a modeless dialog, or a page inside another window when the template says CHILD;
// such a window lives until DestroyWindow or until the object goes.
#ifndef PLATFORM_MFC_CDIALOG_H
#define PLATFORM_MFC_CDIALOG_H

#include "CWnd.h"
#include "DataExchange.h"

class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL Create(LPCTSTR templateName, CWnd* parent = nullptr);
    // Ends a modal dialog with result once the current handler returns; hides a modeless one.
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* msg) override;

    void GotoDlgCtrl(CWnd* control);
    void NextDlgCtrl();
    void PrevDlgCtrl();
    void SetDefID(UINT id);
    DWORD GetDefID() const;
    void MapDialogRect(LPRECT rect) const;

    UINT m_nIDHelp = 0;
    LPCTSTR m_lpszTemplateName = nullptr;
    CWnd* m_pParentWnd = nullptr;

    // For the headless machinery: whether a modal run has ended, and with what.
    bool LVHasEnded() const { return m_ended; }
    int LVResult() const { return m_nModalResult; }

protected:
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Builds the window from the template: a child of parent when the template says CHILD or
    // forceChild is set, else a top-level window owned by owner. FALSE when the template is
    // missing. The initialisation is not run yet.
    BOOL CreateFromTemplate(LPCTSTR templateName, CWnd* parent, CWnd* owner, bool forceChild = false);
    // Runs the initialisation of a window made from the template: WM_INITDIALOG, then the focus.
    void InitialiseWindow();

    DECLARE_MESSAGE_MAP()

    int m_nModalResult = -1;
    bool m_ended = false;
    bool m_modal = false;

    friend class CPropertySheet;
};

#endif
