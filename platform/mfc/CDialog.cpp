/*
 * Builds a tree of window records from a dialog template and runs it modeless through Create or
 * modal through DoModal. Both go through CreateFromTemplate and then InitialiseWindow, which calls
 * OnInitDialog. OK, Cancel and closing end in EndDialog, which reports back to DoModal through
 * m_ended and m_nModalResult. Handlers may destroy the window, so m_hWnd is tested or looked up
 * again after they run.
 */
#include "CDialog.h"

#include "HeadlessUi.h"
#include "WindowRecord.h"

#include <cstdlib>
#include <vector>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDHelp(templateId), m_lpszTemplateName(MAKEINTRESOURCE(templateId)), m_pParentWnd(parent) {}

CDialog::CDialog(LPCTSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // The window goes first; only this class's handlers still run.
    DestroyWindow();
}

namespace {

// The dialog's own controls that take the focus, in template order (pages are not entered).
std::vector<LVWindow*> TabStops(LVWindow* dialog) {
    std::vector<LVWindow*> stops;
    for (auto& c : dialog->children)
        if (c->cls != LVWindowClass::Dialog && (c->style & WS_TABSTOP) != 0 && lvwnd::IsShown(c.get()) &&
            lvwnd::IsEnabled(c.get()))
            stops.push_back(c.get());
    return stops;
}

// "#130" and "130" both give 130; empty text, "#" or a name gives 0. The digit check is needed
// because atoi alone would read "12ab" as 12.
int BitmapIdOf(const std::string& text) {
    std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::atoi(digits.c_str());
}

} // namespace

BOOL CDialog::CreateFromTemplate(LPCTSTR templateName, CWnd* parent, CWnd* owner, bool forceChild) {
    if (m_hWnd != nullptr || templateName == nullptr) return FALSE;
    LVDialogTemplate t;
    if (!LVLoadDialogTemplate(nullptr, templateName, t)) return FALSE;
    LVWindow* parentRecord = parent != nullptr ? lvwnd::Record(parent->m_hWnd) : nullptr;
    // Without a live parent record even a WS_CHILD template becomes a popup, and the next lines
    // remove the child style to match.
    bool child = ((t.style & WS_CHILD) != 0 || forceChild) && parentRecord != nullptr;
    LVWindow* w = lvwnd::NewWindow(LVWindowClass::Dialog, child ? parentRecord : nullptr);
    w->style = (t.style & ~WS_VISIBLE) | (child ? WS_CHILD : WS_POPUP);
    if (!child) w->style &= ~WS_CHILD;
    if ((t.style & WS_VISIBLE) != 0) w->style |= WS_VISIBLE;
    w->text = t.caption;
    RECT frame = lvwnd::Frame(w);
    // The template gives the size of the inner area, so the frame is added on both sides: 300
    // pixels inside a 3-pixel frame makes 306.
    int width = LVDialogUnitsToPixelsX(t.cx) + frame.left + frame.right;
    int height = LVDialogUnitsToPixelsY(t.cy) + frame.top + frame.bottom;
    w->rect = RECT{0, 0, width, height};
    if (!child) {
        // The owner is raised to its top-level window, so passing a control or a page as owner
        // also works.
        LVWindow* o = owner != nullptr ? lvwnd::TopLevel(lvwnd::Record(owner->m_hWnd)) : nullptr;
        w->owner = o;
    }
    for (const LVControlTemplate& ct : t.controls) {
        LVWindow* c = lvwnd::NewWindow(ct.cls, w);
        c->id = ct.id;
        c->style = ct.style;
        c->text = ct.text;
        int x = LVDialogUnitsToPixelsX(ct.x), y = LVDialogUnitsToPixelsY(ct.y);
        c->rect = RECT{x, y, x + LVDialogUnitsToPixelsX(ct.cx), y + LVDialogUnitsToPixelsY(ct.cy)};
        for (const std::string& item : ct.items)
            c->items.push_back({item, 0});
        // For a bitmap control the template text names the picture, so it is moved to bitmapId and
        // not left behind as a caption.
        if (ct.cls == LVWindowClass::Static && (ct.style & SS_TYPEMASK) == SS_BITMAP) {
            c->bitmapId = BitmapIdOf(ct.text);
            c->text.clear();
        }
        if (ct.cls == LVWindowClass::Button && (ct.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) w->defId = ct.id;
    }
    w->wnd = this;
    m_hWnd = lvwnd::Handle(w);
    if (!child) CenterWindow();
    return TRUE;
}

void CDialog::InitialiseWindow() {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return;
    BOOL focusFirst = OnInitDialog();
    // Looked up again because OnInitDialog may have destroyed the window. A FALSE result from it
    // means it has placed the focus itself.
    w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return;
    if (focusFirst) {
        // Only a shown dialog takes the focus.
        if (lvwnd::IsShown(w)) {
            std::vector<LVWindow*> stops = TabStops(w);
            if (!stops.empty()) lvwnd::SetFocus(stops.front());
        }
    }
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCE(templateId), parent); }

BOOL CDialog::Create(LPCTSTR templateName, CWnd* parent) {
    m_lpszTemplateName = templateName;
    // A null parent keeps the one given to the constructor.
    if (parent != nullptr) m_pParentWnd = parent;
    m_modal = false;
    m_ended = false;
    if (!CreateFromTemplate(templateName, m_pParentWnd, m_pParentWnd)) return FALSE;
    InitialiseWindow();
    // False as well when OnInitDialog destroyed the window.
    return m_hWnd != nullptr;
}

INT_PTR CDialog::DoModal() {
    CWnd* owner = m_pParentWnd != nullptr ? m_pParentWnd : CWnd::GetActiveWindow();
    LVWindow* ownerTop = owner != nullptr ? lvwnd::TopLevel(lvwnd::Record(owner->m_hWnd)) : nullptr;
    m_modal = true;
    m_ended = false;
    // This value is returned if the window goes away without EndDialog being called.
    m_nModalResult = -1;
    if (!CreateFromTemplate(m_lpszTemplateName, nullptr, owner)) {
        m_modal = false;
        return -1;
    }
    LVWindow* self = lvwnd::Record(m_hWnd);
    // Set before InitialiseWindow, which gives the first control the focus only in a shown dialog.
    self->style |= WS_VISIBLE;
    // Whatever happens in the handlers, the window goes and the owner comes back.
    lvwnd::ModalSession session(this, self, ownerTop, m_modal);

    InitialiseWindow();
    // If OnInitDialog already called EndDialog, the loop is skipped and its result is returned at
    // once.
    if (!m_ended && m_hWnd != nullptr) {
        lvmfc::RecordWindow(this);
        lvmfc::NotifyShown(this);
        lvmfc::RunModalLoop(
            this, [this] { return m_ended || m_hWnd == nullptr; }, [this] { EndDialog(IDCANCEL); });
    }
    return m_nModalResult;
}

// A modal dialog is only marked as ended, so the calling handler can finish while its window still
// exists; DoModal then cleans up. A modeless one is hidden, not destroyed, and remains its
// creator's to destroy.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    if (m_modal) {
        m_ended = true;
        return;
    }
    ShowWindow(SW_HIDE);
}

// Copies the members into the controls; an override that skips this call must do so itself.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // When the data exchange fails, the dialog stays open with the user's input.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // A child page leaves its keys unhandled here, so the dialog manager does not run for the page
    // on its own.
    if ((GetStyle() & WS_CHILD) != 0) return FALSE;
    return lvmfc::DialogManagerKey(this, msg);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Sent as a command instead of calling OnCancel directly, so that a derived class's IDCANCEL
    // handler runs too.
    if (message == WM_CLOSE) {
        // Closing a dialog is its Cancel.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control == nullptr) return;
    control->SetFocus();
    if (LVWindow* w = lvwnd::Record(control->m_hWnd))
        if (w->cls == LVWindowClass::Edit) {
            // Selects the whole text, so typing replaces it.
            w->selStart = 0;
            w->selEnd = static_cast<int>(w->text.size());
        }
}

namespace {

void MoveFocus(LVWindow* dialog, bool forward) {
    if (dialog == nullptr) return;
    std::vector<LVWindow*> stops = TabStops(dialog);
    if (stops.empty()) return;
    // The value stops.size() stands for "focus is on none of the stops"; moving then starts at the
    // first or the last one. Otherwise it wraps: with 3 stops, going back from 0 gives (0 + 3 - 1)
    // % 3 = 2. Adding the size first keeps the unsigned index from going below zero.
    std::size_t at = stops.size();
    for (std::size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == lvwnd::Focus()) at = i;
    std::size_t next;
    if (at == stops.size())
        next = forward ? 0 : stops.size() - 1;
    else
        next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
    lvwnd::SetFocus(stops[next]);
}

} // namespace

void CDialog::NextDlgCtrl() { MoveFocus(lvwnd::Record(m_hWnd), true); }
void CDialog::PrevDlgCtrl() { MoveFocus(lvwnd::Record(m_hWnd), false); }

void CDialog::SetDefID(UINT id) {
    if (LVWindow* w = lvwnd::Record(m_hWnd)) w->defId = static_cast<int>(id);
}

DWORD CDialog::GetDefID() const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    // IDOK is the answer only when there is no window.
    return w != nullptr ? static_cast<DWORD>(w->defId) : IDOK;
}

// Converts in place with the same unit functions that CreateFromTemplate uses, so the result lines
// up with template controls.
void CDialog::MapDialogRect(LPRECT rect) const {
    if (rect == nullptr) return;
    rect->left = LVDialogUnitsToPixelsX(rect->left);
    rect->right = LVDialogUnitsToPixelsX(rect->right);
    rect->top = LVDialogUnitsToPixelsY(rect->top);
    rect->bottom = LVDialogUnitsToPixelsY(rect->bottom);
}
