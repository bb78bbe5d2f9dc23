// Property sheets and their pages, headless.
//
// A sheet shows a tab for each page (the page's title: the caption string given to its
// constructor, else its template's caption), the chosen page, and OK, Cancel and Apply (Apply
// only without PSH_NOAPPLYNOW, disabled until a page calls SetModified; Help only with
// PSH_HASHELP). A page's window is made the first time it is chosen: OnInitDialog, then
// OnSetActive. Leaving a page asks its OnKillActive (the base version reads the controls back and
// refuses when that fails). OK asks the shown page's OnKillActive, then calls OnApply (the base
// version: OnOK) of every page that was made, and ends the sheet with IDOK; Cancel calls OnReset
// (the base version: OnCancel) of every page that was made and ends it with IDCANCEL. A page that
// was never shown hears nothing. The user chooses pages with "TAB index".
#ifndef PLATFORM_MFC_CPROPERTYSHEET_H
#define PLATFORM_MFC_CPROPERTYSHEET_H

#include "CDialog.h"

#include <vector>

#define PSP_DEFAULT 0x00000000u
#define PSP_USETITLE 0x00000008u
#define PSP_HASHELP 0x00000020u
#define PSH_DEFAULT 0x00000000u
#define PSH_NOAPPLYNOW 0x00000080u
#define PSH_HASHELP 0x00000200u
#define ID_APPLY_NOW 0x3021
#define IDHELP 9
#define AFX_IDC_TAB_CONTROL 0x3020

struct PROPSHEETPAGE {
    DWORD dwSize = sizeof(PROPSHEETPAGE);
    DWORD dwFlags = PSP_DEFAULT;
    LPCTSTR pszTitle = nullptr;
};

struct PROPSHEETHEADER {
    DWORD dwSize = sizeof(PROPSHEETHEADER);
    DWORD dwFlags = PSH_DEFAULT;
    LPCTSTR pszCaption = nullptr;
    UINT nStartPage = 0;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    ~CPropertyPage() override;

    PROPSHEETPAGE m_psp;

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnReset();
    void OnOK() override;
    void OnCancel() override;
    // Enables the sheet's Apply button.
    void SetModified(BOOL changed = TRUE);

    // The title its tab shows.
    CString LVTitle() const;

private:
    UINT m_captionId;
    bool m_firstSetActive = true;
    CString m_title;
    CPropertySheet* m_sheet = nullptr;
    friend class CPropertySheet;
};

class CPropertySheet : public CWnd {
public:
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
    explicit CPropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    PROPSHEETHEADER m_psh;

    void AddPage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return m_active; }
    int GetPageIndex(CPropertyPage* page) const;
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    void SetTitle(LPCTSTR title);
    CString GetTitle() const { return m_caption; }

    // Answers IDOK or IDCANCEL, -1 when the sheet has no pages or a page's template is missing.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    // Presses OK or Cancel as the user would (IDOK, IDCANCEL, ID_APPLY_NOW).
    void PressButton(int button);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool BuildWindow();
    bool Activate(int index);
    bool ApplyPages();
    void SetModified(bool changed);

    CString m_caption;
    CWnd* m_pParentWnd;
    std::vector<CPropertyPage*> m_pages;
    int m_active = -1;
    bool m_ended = false;
    bool m_modal = false;
    int m_result = -1;
    RECT m_pageRect{};
    friend class CPropertyPage;
};

#endif
