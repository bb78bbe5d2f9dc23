/*
 * Runs a set of dialog pages as one window with tabs and a row of buttons. DoModal builds the
 * frame, activates a start page and loops until EndDialog sets m_ended or the window is gone;
 * meanwhile button clicks arrive in OnCommand and tab changes in OnNotify. A page's window is
 * created by Activate when the page is first needed, so a null m_hWnd marks a page without
 * controls, which apply and reset skip. The order of m_pages, the tab items and m_active must
 * always agree. The sheet holds plain pointers to its pages and does not delete them.
 */
#include "CPropertySheet.h"

#include "Controls.h"
#include "HeadlessUi.h"
#include "WindowRecord.h"

#include <algorithm>

// ---- CPropertyPage ----

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId), m_captionId(captionId) {}

CPropertyPage::~CPropertyPage() = default;

// The first activation follows OnInitDialog, whose base version has just filled the controls.
// Later ones refill them, because other pages may have changed the members meanwhile.
BOOL CPropertyPage::OnSetActive() {
    if (m_firstSetActive)
        m_firstSetActive = false;
    else
        UpdateData(FALSE);
    return TRUE;
}

// Moves the controls into the members; when that fails, the FALSE keeps the user on this page.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// Reached for both OK and Apply of the sheet, so an override of OnOK runs in either case.
BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

// Empty in place of the CDialog version, because closing is the sheet's work: the page has to stay
// usable after Apply.
void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

void CPropertyPage::SetModified(BOOL changed) {
    if (m_sheet != nullptr) m_sheet->SetModified(changed != FALSE);
}

// Looks for the title in order: the text in m_psp when its flag is set, the caption string
// resource, then the caption of the template. If none is found the tab has an empty title.
CString CPropertyPage::LVTitle() const {
    if ((m_psp.dwFlags & PSP_USETITLE) != 0 && m_psp.pszTitle != nullptr) return CString(m_psp.pszTitle);
    if (m_captionId != 0) {
        CString s;
        if (s.LoadString(m_captionId)) return s;
    }
    LVDialogTemplate t;
    if (m_lpszTemplateName != nullptr && LVLoadDialogTemplate(nullptr, m_lpszTemplateName, t))
        return CString(t.caption);
    return CString();
}

// ---- CPropertySheet ----

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage) : m_pParentWnd(parent) {
    m_caption.LoadString(captionId);
    m_psh.nStartPage = selectPage;
}

CPropertySheet::CPropertySheet(LPCTSTR caption, CWnd* parent, UINT selectPage)
    : m_caption(caption), m_pParentWnd(parent) {
    m_psh.nStartPage = selectPage;
}

// Clears the back pointers so that a page which lives on does not call a sheet that is gone. As
// this writes to each page, a page must outlive the sheet or be removed from it first.
CPropertySheet::~CPropertySheet() {
    DestroyWindow();
    for (CPropertyPage* p : m_pages)
        p->m_sheet = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (page == nullptr) return;
    page->m_sheet = this;
    m_pages.push_back(page);
    // While the sheet is open the tab is added at once, but the page's window waits for its first
    // activation.
    if (LVWindow* w = lvwnd::Record(m_hWnd)) {
        LVWindow* tabs = lvwnd::FindControl(w, AFX_IDC_TAB_CONTROL, false);
        if (tabs != nullptr) tabs->items.push_back({page->LVTitle().str(), 0});
    }
}

void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    CPropertyPage* page = m_pages[index];
    page->DestroyWindow();
    page->m_sheet = nullptr;
    m_pages.erase(m_pages.begin() + index);
    if (LVWindow* w = lvwnd::Record(m_hWnd)) {
        LVWindow* tabs = lvwnd::FindControl(w, AFX_IDC_TAB_CONTROL, false);
        if (tabs != nullptr && index < static_cast<int>(tabs->items.size()))
            tabs->items.erase(tabs->items.begin() + index);
        if (m_active == index) {
            // The old index now names another page or none, so it is cleared before the neighbour
            // is activated. Removing the last of three pages gives min(2, 1), which is page 1.
            m_active = -1;
            if (!m_pages.empty()) Activate(std::min(index, GetPageCount() - 1));
        } else if (m_active > index) {
            // The active page stays the same but has moved down: with page 2 active, removing page
            // 0 makes it page 1.
            --m_active;
            if (tabs != nullptr) tabs->curSel = m_active;
        }
    }
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[index] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(m_active); }

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[i] == page) return i;
    return -1;
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount()) return FALSE;
    // Without a window the choice is only remembered, and DoModal starts with that page.
    if (lvwnd::Record(m_hWnd) == nullptr) {
        m_psh.nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    return Activate(index) ? TRUE : FALSE;
}

// A page that is not in the sheet gives the index -1, which is answered with FALSE.
BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

void CPropertySheet::SetTitle(LPCTSTR title) {
    m_caption = title;
    SetWindowText(title);
}

bool CPropertySheet::BuildWindow() {
    int pageWidth = 0, pageHeight = 0;
    // All templates are measured before a window is made, so a missing one fails with nothing to
    // undo. The page area takes the largest width and the largest height, which may come from
    // different pages.
    for (CPropertyPage* p : m_pages) {
        LVDialogTemplate t;
        if (p->m_lpszTemplateName == nullptr || !LVLoadDialogTemplate(nullptr, p->m_lpszTemplateName, t)) return false;
        pageWidth = std::max(pageWidth, LVDialogUnitsToPixelsX(t.cx));
        pageHeight = std::max(pageHeight, LVDialogUnitsToPixelsY(t.cy));
    }
    LVWindow* w = lvwnd::NewWindow(LVWindowClass::Dialog, nullptr);
    w->style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    w->text = m_caption.str();
    w->defId = IDOK;
    // The owner is the top-level window of the parent or, failing that, the active window.
    LVWindow* ownerTop = m_pParentWnd != nullptr ? lvwnd::TopLevel(lvwnd::Record(m_pParentWnd->m_hWnd)) : nullptr;
    if (ownerTop == nullptr) {
        CWnd* active = CWnd::GetActiveWindow();
        ownerTop = active != nullptr ? lvwnd::Record(active->m_hWnd) : nullptr;
    }
    w->owner = ownerTop;
    // Tabs at the top, the page inside them, the buttons in a row below.
    const int margin = 7, tabHeader = 25, buttonWidth = 75, buttonHeight = 23, gap = 6;
    m_pageRect = RECT{margin + 4, margin + tabHeader, margin + 4 + pageWidth, margin + tabHeader + pageHeight};
    // The width must hold the page and three buttons. A page 200 wide needs 211 + 4 + 7 = 222, but
    // the buttons need 3 * 81 + 14 = 257, so 257 is used.
    int clientWidth = std::max(static_cast<int>(m_pageRect.right) + 4 + margin, 3 * (buttonWidth + gap) + 2 * margin);
    int buttonsTop = static_cast<int>(m_pageRect.bottom) + 4 + margin;
    int clientHeight = buttonsTop + buttonHeight + margin;
    RECT frame = lvwnd::Frame(w);
    w->rect = RECT{0, 0, clientWidth + frame.left + frame.right, clientHeight + frame.top + frame.bottom};

    LVWindow* tabs = lvwnd::NewWindow(LVWindowClass::TabControl, w);
    tabs->id = AFX_IDC_TAB_CONTROL;
    tabs->style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    tabs->rect = RECT{margin, margin, clientWidth - margin, static_cast<LONG>(m_pageRect.bottom) + 4};
    for (CPropertyPage* p : m_pages)
        tabs->items.push_back({p->LVTitle().str(), 0});

    struct Button {
        int id;
        const char* text;
        DWORD extra;
    };
    std::vector<Button> buttons{{IDOK, "OK", BS_DEFPUSHBUTTON}, {IDCANCEL, "Cancel", BS_PUSHBUTTON}};
    // Apply starts disabled and is enabled by SetModified when a page reports a change.
    if ((m_psh.dwFlags & PSH_NOAPPLYNOW) == 0) buttons.push_back({ID_APPLY_NOW, "&Apply", BS_PUSHBUTTON | WS_DISABLED});
    if ((m_psh.dwFlags & PSH_HASHELP) != 0) buttons.push_back({IDHELP, "Help", BS_PUSHBUTTON});
    // Aligns the row to the right; the last gap is added back because no button follows it. With
    // three buttons and a width of 257, x is 257 - 7 - 243 + 6 = 13, and the last button ends at
    // 250.
    int x = clientWidth - margin - static_cast<int>(buttons.size()) * (buttonWidth + gap) + gap;
    for (const Button& b : buttons) {
        LVWindow* c = lvwnd::NewWindow(LVWindowClass::Button, w);
        c->id = b.id;
        c->text = b.text;
        c->style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.extra;
        c->rect = RECT{x, buttonsTop, x + buttonWidth, buttonsTop + buttonHeight};
        x += buttonWidth + gap;
    }
    // The record and this object must know each other before CenterWindow, which works through
    // m_hWnd.
    w->wnd = this;
    m_hWnd = lvwnd::Handle(w);
    CenterWindow();
    return true;
}

// Makes a page the visible one, creating its window on first use. On failure m_active and the page
// shown before stay as they are, since the others are hidden only after OnSetActive has agreed.
bool CPropertySheet::Activate(int index) {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr || index < 0 || index >= GetPageCount()) return false;
    CPropertyPage* page = m_pages[index];
    if (page->m_hWnd == nullptr) {
        page->m_modal = false;
        page->m_ended = false;
        if (!page->CreateFromTemplate(page->m_lpszTemplateName, this, this, true)) return false;
        LVWindow* pw = lvwnd::Record(page->m_hWnd);
        // Hidden until OnSetActive accepts, so that a refusing page does not appear over the
        // current one.
        pw->style &= ~WS_VISIBLE;
        pw->rect = m_pageRect;
        // Pages read right after the tabs, before the buttons.
        auto& children = w->children;
        auto it = std::find_if(children.begin(), children.end(),
                               [&](const std::unique_ptr<LVWindow>& c) { return c.get() == pw; });
        // Ownership is taken out before the erase, which would otherwise destroy the new window.
        std::unique_ptr<LVWindow> owned = std::move(*it);
        children.erase(it);
        // Child 0 is the tab control, and the loop passes the pages already there. From tabs, A,
        // OK, Cancel, B the order becomes tabs, A, B, OK, Cancel. Pages thus stand in order of
        // creation, not of their tabs.
        std::size_t at = 1;
        while (at < children.size() && children[at]->cls == LVWindowClass::Dialog)
            ++at;
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(owned));
        page->InitialiseWindow();
        // The initialisation runs handlers of the page, which may have destroyed its window.
        if (page->m_hWnd == nullptr) return false;
    }
    if (!page->OnSetActive()) return false;
    for (int i = 0; i < GetPageCount(); ++i)
        if (i != index && m_pages[i]->m_hWnd != nullptr) m_pages[i]->ShowWindow(SW_HIDE);
    page->ShowWindow(SW_SHOW);
    m_active = index;
    if (LVWindow* tabs = lvwnd::FindControl(w, AFX_IDC_TAB_CONTROL, false)) {
        // Set here as well, so that a change made by code shows in the tabs like one made by the
        // user.
        tabs->curSel = index;
        // Focus that already lies within the sheet is kept; the parent chain is followed upwards
        // to find out. Otherwise the tabs receive it.
        LVWindow* focus = lvwnd::Focus();
        bool focusInside = false;
        for (LVWindow* f = focus; f != nullptr; f = f->parent)
            if (f == w) focusInside = true;
        if (!focusInside) lvwnd::SetFocus(tabs);
    }
    return true;
}

// The active page must first give up its data, then each created page applies in order. If page 1
// of three refuses, page 0 has already applied, page 2 has not, and page 1 is brought forward. The
// FALSE keeps the sheet open after OK.
bool CPropertySheet::ApplyPages() {
    CPropertyPage* current = GetActivePage();
    if (current != nullptr && !current->OnKillActive()) return false;
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* p = m_pages[i];
        if (p->m_hWnd == nullptr) continue;
        if (!p->OnApply()) {
            Activate(i);
            return false;
        }
    }
    SetModified(false);
    return true;
}

void CPropertySheet::SetModified(bool changed) {
    LVWindow* w = lvwnd::Record(m_hWnd);
    LVWindow* apply = w != nullptr ? lvwnd::FindControl(w, ID_APPLY_NOW, false) : nullptr;
    // There is no such button before the window is built or when PSH_NOAPPLYNOW is set.
    if (apply == nullptr) return;
    if (changed)
        apply->style &= ~WS_DISABLED;
    else
        apply->style |= WS_DISABLED;
}

void CPropertySheet::PressButton(int button) {
    if (button == IDOK) {
        if (ApplyPages()) EndDialog(IDOK);
    } else if (button == IDCANCEL) {
        for (CPropertyPage* p : m_pages)
            if (p->m_hWnd != nullptr) p->OnReset();
        EndDialog(IDCANCEL);
    } else if (button == ID_APPLY_NOW) {
        ApplyPages();
    }
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    int id = LOWORD(wParam);
    // Other commands, the Help button among them, go to the base class.
    if (HIWORD(wParam) == BN_CLICKED && (id == IDOK || id == IDCANCEL || id == ID_APPLY_NOW)) {
        PressButton(id);
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr != nullptr && hdr->idFrom == AFX_IDC_TAB_CONTROL) {
        if (hdr->code == TCN_SELCHANGING) {
            CPropertyPage* current = GetActivePage();
            // TRUE vetoes the change, so a page whose data is not accepted stays selected.
            if (result != nullptr) *result = current != nullptr && !current->OnKillActive() ? TRUE : FALSE;
            return TRUE;
        }
        if (hdr->code == TCN_SELCHANGE) {
            LVWindow* tabs = lvwnd::Record(hdr->hwndFrom);
            int chosen = tabs != nullptr ? tabs->curSel : -1;
            int former = m_active;
            // The control has already moved its selection when this arrives; if the new page
            // cannot be shown, the selection is put back to the page still visible.
            if (!Activate(chosen) && tabs != nullptr) tabs->curSel = former;
            if (result != nullptr) *result = 0;
            return TRUE;
        }
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Closing the window counts as Cancel: the pages are reset and the result is IDCANCEL.
    if (message == WM_CLOSE) {
        PressButton(IDCANCEL);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) { return lvmfc::DialogManagerKey(this, msg); }

// A modal run is only marked as ended here, because the caller may be a handler of a window that
// is still in use. The loop in DoModal sees the mark afterwards.
void CPropertySheet::EndDialog(int result) {
    m_result = result;
    if (m_modal)
        m_ended = true;
    else
        ShowWindow(SW_HIDE);
}

INT_PTR CPropertySheet::DoModal() {
    // A sheet needs at least one page and cannot be run again while its window exists.
    if (m_pages.empty() || m_hWnd != nullptr) return -1;
    m_modal = true;
    m_ended = false;
    m_result = -1;
    m_active = -1;
    if (!BuildWindow()) {
        // Reset by hand, as the session that is given m_modal below does not exist yet.
        m_modal = false;
        return -1;
    }
    LVWindow* self = lvwnd::Record(m_hWnd);
    LVWindow* ownerTop = self->owner;
    lvwnd::ModalSession session(this, self, ownerTop, m_modal);

    int start = static_cast<int>(m_psh.nStartPage) < GetPageCount() ? static_cast<int>(m_psh.nStartPage) : 0;
    // If the chosen page cannot be activated, page 0 gets a try, unless it was the chosen one.
    if (!Activate(start) && (start == 0 || !Activate(0))) return -1;
    // Handlers run by Activate may already have ended or destroyed the sheet; it is then neither
    // recorded nor looped. If the window goes without EndDialog, the result stays -1.
    if (!m_ended && m_hWnd != nullptr) {
        lvmfc::RecordWindow(this);
        lvmfc::NotifyShown(this);
        lvmfc::RunModalLoop(
            this, [this] { return m_ended || m_hWnd == nullptr; }, [this] { EndDialog(IDCANCEL); });
    }
    return m_result;
}
