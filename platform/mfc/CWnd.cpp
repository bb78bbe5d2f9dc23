/*
 * Keeps a tree of window records in memory and gives CWnd its behaviour on top of it, without a
 * real window system. A handle is the address of a record, and nearly every method first turns its
 * handle back into a record through lvwnd::Record, which answers null once the window is gone.
 * Sent messages run at once through WindowProc, OnWndMsg and the message maps; posted ones and
 * timers pass through the broker's queue and come back in DeliverQueued. Destroy is the single
 * place where a record is taken down, and its order of steps matters.
 */
#include "CWnd.h"

#include "CDialog.h"
#include "Controls.h"
#include "HeadlessUi.h"
#include "Win32Api.h"
#include "UiBroker.h"
#include "Win32Gdi.h"
#include "Win32Input.h"
#include "WindowRecord.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

// ---- registry of windows ----

namespace {

// The shared state of the window layer. Records without a parent are owned by topLevel, the others
// by their parent's children list; live, focus and modal hold plain pointers that Destroy must
// clear before a record is freed.
struct Registry {
    // Looked up by address alone, so a stale handle can be tested without reading freed memory.
    std::unordered_set<const LVWindow*> live;
    std::vector<std::unique_ptr<LVWindow>> topLevel;
    LVWindow* focus = nullptr;
    // The last entry is the innermost modal window and counts as the active one.
    std::vector<LVWindow*> modal;
    std::map<HWND, std::unique_ptr<CWnd>> temporary; // objects of foreign handles
};

Registry& Windows() {
    static Registry* r = new Registry(); // lives to the end: objects may go after static destructors
    return *r;
}

HWND QueryFocus() { return lvwnd::Handle(Windows().focus); }
HWND QueryActive() {
    Registry& r = Windows();
    return r.modal.empty() ? nullptr : lvwnd::Handle(r.modal.back());
}
BOOL QueryIsWindow(HWND h) { return Windows().live.count(reinterpret_cast<const LVWindow*>(h)) != 0 ? TRUE : FALSE; }
// Lets the lower layer ask about focus, active window and handles without depending on this one;
// NewWindow hands it over before the first handle exists.
const lvwin32::WindowQueries kQueries{&QueryFocus, &QueryActive, &QueryIsWindow};

// The wrapper object a control gets when no product object is attached to it.
std::unique_ptr<CWnd> MakeWrapper(LVWindowClass cls) {
    switch (cls) {
    case LVWindowClass::Button:
        return std::make_unique<CButton>();
    case LVWindowClass::Static:
        return std::make_unique<CStatic>();
    case LVWindowClass::Edit:
        return std::make_unique<CEdit>();
    case LVWindowClass::ComboBox:
        return std::make_unique<CComboBox>();
    case LVWindowClass::ListBox:
        return std::make_unique<CListBox>();
    case LVWindowClass::ListView:
        return std::make_unique<CListCtrl>();
    case LVWindowClass::TabControl:
        return std::make_unique<CTabCtrl>();
    case LVWindowClass::UpDown:
        return std::make_unique<CSpinButtonCtrl>();
    default:
        return std::make_unique<CWnd>();
    }
}

} // namespace

// Gives the window layer access to CWnd's protected procedure.
struct LVWindowAccess {
    static void PostNcDestroy(CWnd* w) { w->PostNcDestroy(); }
};

namespace lvwnd {

// The broker's message queue reaches this layer's windows through DeliverQueued. Each copy of
// the layer (one per plug-in) registers itself on first use and, when its module goes, removes
// itself and drops what is still queued for its windows.
int DeliverQueued(void* window, unsigned message, unsigned long wParam, long lParam);
struct QueueHookup {
    // Handles that have had a timer or a posted message; others need no clean-up in the broker.
    std::set<HWND> queued;
    bool added = false;
    void Use(HWND h) {
        if (!added) LVUIAddWindowProc(&DeliverQueued);
        added = true;
        queued.insert(h);
    }
    ~QueueHookup() {
        if (!added) return;
        LVUIRemoveWindowProc(&DeliverQueued);
        for (HWND h : queued)
            LVUIDropWindow(h);
    }
};
QueueHookup& Hookup() {
    static QueueHookup h;
    return h;
}
// erase tells whether the handle was ever queued, so the broker is called just for those windows.
void ForgetQueued(HWND h) {
    QueueHookup& q = Hookup();
    if (q.queued.erase(h) != 0) LVUIDropWindow(h);
}
// Answers 1 when the window belongs to this layer, even if the message is then dropped, and 0 to
// let another layer try.
int DeliverQueued(void* window, unsigned message, unsigned long wParam, long lParam) {
    LVWindow* w = Record(static_cast<HWND>(window));
    if (w == nullptr) return 0; // another layer's window
    // A timer may be killed while its message is still waiting. Its id is then gone from timers,
    // and the late message is swallowed here.
    if (message == WM_TIMER && w->timers.count(wParam) == 0) return 1;
    if (CWnd* obj = ObjectOf(w)) obj->SendMessage(message, wParam, lParam);
    return 1;
}

// The gate between handles and records: the cast pointer is compared with the live set before
// anyone reads through it. Null, foreign and destroyed handles all give null.
LVWindow* Record(HWND h) {
    if (h == nullptr) return nullptr;
    auto* w = reinterpret_cast<LVWindow*>(h);
    return Windows().live.count(w) != 0 ? w : nullptr;
}

LVWindow* NewWindow(LVWindowClass cls, LVWindow* parent) {
    Registry& r = Windows();
    lvwin32::SetWindowQueries(&kQueries);
    auto w = std::make_unique<LVWindow>();
    w->cls = cls;
    w->parent = parent;
    // The plain pointer stays valid after the move, since moving a unique_ptr does not move the
    // record itself.
    LVWindow* raw = w.get();
    if (parent != nullptr)
        parent->children.push_back(std::move(w));
    else
        r.topLevel.push_back(std::move(w));
    r.live.insert(raw);
    return raw;
}

// Takes a window down in a fixed order: tell its object, destroy the children, clear the pointers
// to the record, detach the objects, then free the record. Handlers run in the middle of this, so
// the steps before them must leave the record usable.
void Destroy(LVWindow* w) {
    Registry& r = Windows();
    // The destroying mark ends the recursion when a WM_DESTROY handler destroys the same window
    // again.
    if (w == nullptr || r.live.count(w) == 0 || w->destroying) return;
    w->destroying = true;
    ForgetQueued(Handle(w)); // its timers and posted messages go with it
    if (LVLeaveTracking() == Handle(w)) LVTakeLeaveTracking();
    // Must come while the record is still live, because SendMessage ignores an object whose handle
    // Record does not know. Only an attached object hears it, not a wrapper made by ObjectOf.
    if (CWnd* obj = w->wnd) obj->SendMessage(WM_DESTROY);
    // Children go after their parent heard of it, newest first.
    while (!w->children.empty()) {
        // Destroying the child takes it out of this very list, so the last entry is read afresh on
        // each turn instead of using an iterator.
        LVWindow* child = w->children.back().get();
        Destroy(child);
        if (!w->children.empty() && w->children.back().get() == child) w->children.pop_back();
    }
    if (r.focus == w) r.focus = nullptr;
    r.modal.erase(std::remove(r.modal.begin(), r.modal.end(), w), r.modal.end());
    // From here on the handle is dead: Record answers null for it, and calls through it do
    // nothing.
    r.live.erase(w);
    if (w->surface != nullptr) DeleteObject(w->surface);
    w->surface = nullptr;
    for (auto& other : r.topLevel)
        if (other->owner == w) other->owner = nullptr;
    // The link is cut on both sides before PostNcDestroy, because an override may delete the
    // object there. obj must not be touched after that call, and its destructor then finds no
    // window to destroy.
    CWnd* obj = w->wnd;
    w->wnd = nullptr;
    if (obj != nullptr) {
        obj->m_hWnd = nullptr;
        LVWindowAccess::PostNcDestroy(obj);
    }
    // Replaced wrappers still carry the handle. It is cleared before the record, which owns them,
    // is freed.
    for (auto& former : w->formerWrappers)
        former->m_hWnd = nullptr;
    if (w->wrapper) w->wrapper->m_hWnd = nullptr;
    // Free the record.
    std::unique_ptr<LVWindow> owned;
    auto take = [&](std::vector<std::unique_ptr<LVWindow>>& list) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == w) {
                owned = std::move(*it);
                list.erase(it);
                return true;
            }
        return false;
    };
    if (w->parent != nullptr)
        take(w->parent->children);
    else
        take(r.topLevel);
}

// Gives the attached object if there is one, otherwise a wrapper made on first demand. The record
// keeps the wrapper, so repeated calls return the same pointer and callers must not delete it.
CWnd* ObjectOf(LVWindow* w) {
    if (w == nullptr) return nullptr;
    if (w->wnd != nullptr) return w->wnd;
    if (!w->wrapper) {
        w->wrapper = MakeWrapper(w->cls);
        w->wrapper->m_hWnd = Handle(w);
    }
    return w->wrapper.get();
}

// Looks through the direct children before going deeper, so a near control wins over a nested one
// with the same id. A dialog is not itself a match, but its controls are searched. With onlyShown
// a hidden child is skipped together with all it contains.
LVWindow* FindControl(LVWindow* root, int id, bool onlyShown) {
    if (root == nullptr) return nullptr;
    for (auto& c : root->children) {
        if (onlyShown && !IsShown(c.get())) continue;
        if (c->id == id && c->cls != LVWindowClass::Dialog) return c.get();
    }
    for (auto& c : root->children) {
        if (onlyShown && !IsShown(c.get())) continue;
        if (LVWindow* found = FindControl(c.get(), id, onlyShown)) return found;
    }
    return nullptr;
}

// One hidden ancestor is enough to hide a window, whatever its own style says.
bool IsShown(const LVWindow* w) {
    for (; w != nullptr; w = w->parent)
        if ((w->style & WS_VISIBLE) == 0) return false;
    return true;
}

bool IsEnabled(const LVWindow* w) {
    for (; w != nullptr; w = w->parent)
        if ((w->style & WS_DISABLED) != 0) return false;
    return true;
}

LVWindow* TopLevel(LVWindow* w) {
    while (w != nullptr && w->parent != nullptr)
        w = w->parent;
    return w;
}

// The four fields are border widths, not a position. Child windows and windows other than dialogs
// have no border.
RECT Frame(const LVWindow* w) {
    if (w == nullptr || (w->style & WS_CHILD) != 0 || w->cls != LVWindowClass::Dialog) return RECT{0, 0, 0, 0};
    // A dialog frame of 5 pixels, with a title bar of 23 when it has a caption.
    return RECT{5, (w->style & WS_CAPTION) != 0 ? 28 : 5, 5, 5};
}

// Screen position of the client area's top left corner. A child's rect is relative to its parent's
// client area, so the origins add up along the parents: a captioned dialog at (100, 50) has its
// origin at (105, 78), and a child at (10, 20) in it starts at (115, 98).
POINT ClientOrigin(const LVWindow* w) {
    POINT p{0, 0};
    if (w == nullptr) return p;
    RECT f = Frame(w);
    p.x = w->rect.left + f.left;
    p.y = w->rect.top + f.top;
    if (w->parent != nullptr) {
        POINT o = ClientOrigin(w->parent);
        p.x += o.x;
        p.y += o.y;
    }
    return p;
}

LVWindow* Focus() { return Windows().focus; }

void SetFocus(LVWindow* w) { Windows().focus = w; }

std::vector<LVWindow*>& ModalStack() { return Windows().modal; }

// Starts a modal run: remembers the focus, disables the owner's top window and makes self the
// active one. m_reenable records whether the owner was enabled before, so a nested session does
// not enable a window that an outer one had disabled.
ModalSession::ModalSession(CWnd* window, LVWindow* self, LVWindow* ownerTop, bool& modal)
    : m_window(window),
      m_ownerTop(ownerTop),
      m_reenable(ownerTop != nullptr && (ownerTop->style & WS_DISABLED) == 0),
      m_formerFocus(Focus()),
      m_modal(modal) {
    if (m_reenable) m_ownerTop->style |= WS_DISABLED;
    ModalStack().push_back(self);
}

// Undoes the constructor's work. The window goes first, as Destroy takes it off the modal stack
// and may clear the focus, which is then given back. Owner and former focus are looked up again,
// since either may have been destroyed during the modal run.
ModalSession::~ModalSession() {
    m_window->DestroyWindow();
    if (m_reenable && Record(Handle(m_ownerTop)) != nullptr) m_ownerTop->style &= ~WS_DISABLED;
    if (Record(Handle(m_formerFocus)) != nullptr) lvwnd::SetFocus(m_formerFocus);
    m_modal = false;
}

} // namespace lvwnd

// ---- message maps ----

CCmdTarget::~CCmdTarget() = default;

// The root of every map chain: an empty table without a base, at which FindEntry stops.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, {nullptr}}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the most derived class first and then its bases, so a derived handler hides a base one.
// Reflected commands match by code alone; commands and notifications also need an id within
// nID..nLastID, so an entry for 100 to 110 takes 105. Other messages match by number.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            if (e->nMessage != message) continue;
            if (message == WM_REFLECT_BASE + WM_COMMAND) {
                if (e->nCode == code) return e;
            } else if (message == WM_COMMAND || message == WM_NOTIFY) {
                if (e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
            } else {
                return e;
            }
        }
    }
    return nullptr;
}

// ---- fonts and bitmaps ----

namespace {

// The set of live fonts and bitmaps made here. As with windows, a handle is looked up before it is
// read.
std::unordered_set<const LVGdiObject*>& GdiObjects() {
    static auto* s = new std::unordered_set<const LVGdiObject*>();
    return *s;
}

LVGdiObject* NewGdi(LVGdiObject::Kind kind) {
    auto* o = new LVGdiObject();
    o->kind = kind;
    GdiObjects().insert(o);
    lvwin32::AdoptGdiObject(o); // the drawing layer accepts the framework's fonts
    return o;
}

const LVGdiObject* Gdi(HGDIOBJ h) { return GdiObjects().count(h) != 0 ? h : nullptr; }

} // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

// Frees the object just when it is one of this layer's live ones; a handle from elsewhere, or one
// already freed, is merely let go. The set entry goes before the memory.
BOOL CGdiObject::DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    if (GdiObjects().erase(m_hObject) != 0) {
        lvwin32::ForgetGdiObject(m_hObject);
        delete m_hObject;
    }
    m_hObject = nullptr;
    return TRUE;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* logFont) {
    if (logFont == nullptr) return FALSE;
    DeleteObject();
    LVGdiObject* o = NewGdi(LVGdiObject::Font);
    o->font = *logFont;
    m_hObject = o;
    return TRUE;
}

BOOL CFont::CreatePointFont(int pointSize, LPCTSTR faceName) {
    LOGFONT lf{};
    // 120 stands for 12 points and gives 120 * 96 / 720 = 16, stored as -16; a negative height
    // means character height without the internal leading.
    lf.lfHeight = -(pointSize * 96 / 720); // tenths of a point at 96 dots per inch
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // lf starts zeroed and the last byte is not written, so a cut name still ends in a NUL.
    if (faceName != nullptr) std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

int CFont::GetLogFont(LOGFONT* logFont) const {
    const LVGdiObject* o = Gdi(m_hObject);
    if (o == nullptr || logFont == nullptr || o->kind != LVGdiObject::Font) return 0;
    *logFont = o->font;
    return static_cast<int>(sizeof(LOGFONT));
}

// Keeps one CFont for each font handle, so repeated calls give the same pointer. Wrappers of fonts
// deleted in the meantime are cleared out first.
CFont* CFont::FromHandle(HFONT font) {
    if (Gdi(font) == nullptr) return nullptr;
    static auto* objects = new std::map<HFONT, std::unique_ptr<CFont>>();
    for (auto it = objects->begin(); it != objects->end();) {
        if (Gdi(it->first) == nullptr) {
            // With its handle cleared, the wrapper's destructor has nothing to delete.
            it->second->m_hObject = nullptr;
            it = objects->erase(it);
        } else {
            ++it;
        }
    }
    auto& slot = (*objects)[font];
    if (!slot) {
        slot = std::make_unique<CFont>();
        slot->m_hObject = font;
    }
    return slot.get();
}

// Checks that the resource exists, in the current resource module or else in the own module, and
// stores just its id; no pixels are read. On failure the former bitmap stays.
BOOL CBitmap::LoadBitmap(UINT id) {
    HMODULE m = lvwin32::CurrentResourceModule();
    if (FindResourceA(m, MAKEINTRESOURCE(id), RT_BITMAP) == nullptr &&
        FindResourceA(lvwin32::OwnModule(), MAKEINTRESOURCE(id), RT_BITMAP) == nullptr)
        return FALSE;
    DeleteObject();
    LVGdiObject* o = NewGdi(LVGdiObject::Bitmap);
    o->bitmapId = id;
    m_hObject = o;
    return TRUE;
}

// One shared font, made on first use. BeginPaint and GetFont fall back on it for windows without a
// font of their own.
HFONT AfxGetDialogFont() {
    static HFONT font = [] {
        LVGdiObject* o = NewGdi(LVGdiObject::Font);
        o->font.lfHeight = -11;
        o->font.lfWeight = FW_NORMAL;
        o->font.lfCharSet = DEFAULT_CHARSET;
        std::strncpy(o->font.lfFaceName, "MS Shell Dlg", LF_FACESIZE - 1);
        return o;
    }();
    return font;
}

UINT AfxBitmapResourceId(HBITMAP bitmap) {
    const LVGdiObject* o = Gdi(bitmap);
    return o != nullptr && o->kind == LVGdiObject::Bitmap ? o->bitmapId : 0;
}

// ---- CWnd ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return;
    // Tells an attached object from a wrapper. Clearing wnd first keeps Destroy from sending
    // WM_DESTROY to an object whose derived parts are already gone.
    if (w->wnd == this) {
        // The object goes before its window: the window goes too, without this object's handlers.
        w->wnd = nullptr;
        m_hWnd = nullptr;
        lvwnd::Destroy(w);
        return;
    }
    // A wrapper that a subclassing replaced: nothing to do.
    m_hWnd = nullptr;
}

// For this layer's windows gives the attached object or wrapper. Any other non-null handle gets a
// temporary object, which lives until DeleteTempMap, so such a pointer should not be kept.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    if (LVWindow* w = lvwnd::Record(hwnd)) return lvwnd::ObjectOf(w);
    auto& temp = Windows().temporary;
    auto& slot = temp[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

// Differs from FromHandle in answering null for foreign handles. It may still create a wrapper for
// a control of this layer.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    LVWindow* w = lvwnd::Record(hwnd);
    return w != nullptr ? lvwnd::ObjectOf(w) : nullptr;
}

void CWnd::DeleteTempMap() {
    auto& temp = Windows().temporary;
    for (auto& [h, obj] : temp)
        obj->m_hWnd = nullptr; // foreign: nothing of ours to destroy
    temp.clear();
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    LVWindow* w = lvwnd::Record(hwnd);
    // An object can hold one window at a time; it must let go of the old one before it takes
    // another.
    if (w == nullptr || m_hWnd != nullptr) return FALSE;
    if (w->wnd == this) return TRUE;
    if (w->wnd != nullptr && w->wnd != w->wrapper.get()) {
        // Another product object owns it: it keeps its pointer, but the window answers to us now.
        w->wnd->m_hWnd = nullptr;
    }
    if (w->wrapper) {
        // Someone may still hold a pointer from GetDlgItem, so the old wrapper is kept until the
        // window goes. Its handle stays set, and calls through it still reach the same record.
        w->formerWrappers.push_back(std::move(w->wrapper));
    }
    w->wnd = this;
    m_hWnd = hwnd;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (parent == nullptr) return FALSE;
    LVWindow* p = lvwnd::Record(parent->m_hWnd);
    // Searches nested windows as well, unlike GetDlgItem, and includes hidden controls.
    LVWindow* c = lvwnd::FindControl(p, static_cast<int>(id), false);
    return c != nullptr && SubclassWindow(lvwnd::Handle(c));
}

// The window lives on without this object; the next ObjectOf call gives it a wrapper.
HWND CWnd::UnsubclassWindow() {
    LVWindow* w = lvwnd::Record(m_hWnd);
    HWND h = m_hWnd;
    if (w != nullptr && w->wnd == this) w->wnd = nullptr;
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::DestroyWindow() {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return FALSE;
    // The object may delete itself in PostNcDestroy during this call, so no member is used
    // afterwards.
    lvwnd::Destroy(w);
    return TRUE;
}

void CWnd::SetWindowText(LPCTSTR text) {
    if (LVWindow* w = lvwnd::Record(m_hWnd)) w->text = text != nullptr ? text : "";
}

int CWnd::GetWindowText(LPTSTR buffer, int size) const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (buffer == nullptr || size <= 0) return 0;
    std::string t = w != nullptr ? w->text : std::string();
    // Leaves room for the NUL: with a size of 4, "hello" comes back as "hel" and the result is 3.
    std::size_t n = std::min(t.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, t.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void CWnd::GetWindowText(CString& text) const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    text = w != nullptr ? w->text.c_str() : "";
}

int CWnd::GetWindowTextLength() const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    return w != nullptr ? static_cast<int>(w->text.size()) : 0;
}

// Looks at direct children only, in creation order, so the first of several equal ids wins.
CWnd* CWnd::GetDlgItem(int id) const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return nullptr;
    for (auto& c : w->children)
        if (c->id == id) return lvwnd::ObjectOf(c.get());
    return nullptr;
}

int CWnd::GetDlgCtrlID() const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    return w != nullptr ? w->id : 0;
}

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
    if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    text.Empty();
    if (CWnd* c = GetDlgItem(id)) c->GetWindowText(text);
    return text.GetLength();
}

int CWnd::GetDlgItemText(int id, LPTSTR buffer, int size) const {
    CWnd* c = GetDlgItem(id);
    if (c == nullptr) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return 0;
    }
    return c->GetWindowText(buffer, size);
}

// Blanks and tabs around the number are accepted, any other trailing text is not: " 12 " gives 12,
// "12a" gives 0. As 0 is also a valid value, translated is what tells failure from success; it is
// set to TRUE just before the number is returned.
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
    if (translated != nullptr) *translated = FALSE;
    CString text;
    if (GetDlgItem(id) == nullptr) return 0;
    GetDlgItemText(id, text);
    const char* s = text.GetString();
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s == '\0') return 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    // end == s means that strtoll found no digits.
    if (end == nullptr || *end != '\0' || end == s) return 0;
    if (!isSigned && v < 0) return 0;
    if (v > 0xFFFFFFFFLL || v < -0x80000000LL) return 0;
    if (translated != nullptr) *translated = TRUE;
    // A negative number comes back as its bit pattern: -5 becomes 4294967291, and the caller casts
    // it to int.
    return static_cast<UINT>(v);
}

// isSigned decides how the same bits are written: 0xFFFFFFFF becomes "-1" or "4294967295".
void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
    CString text;
    if (isSigned)
        text.Format("%d", static_cast<int>(value));
    else
        text.Format("%u", value);
    SetDlgItemText(id, text);
}

// Sets the state directly; the parent gets no click notification.
void CWnd::CheckDlgButton(int id, UINT check) {
    if (CWnd* c = GetDlgItem(id))
        if (LVWindow* w = lvwnd::Record(c->m_hWnd)) w->check = static_cast<int>(check);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    CWnd* c = GetDlgItem(id);
    LVWindow* w = c != nullptr ? lvwnd::Record(c->m_hWnd) : nullptr;
    return w != nullptr ? static_cast<UINT>(w->check) : 0;
}

// Both ends of the id range belong to the group. Every child in it is set or cleared in one pass;
// if checkId lies outside the range, the whole group ends up unchecked.
void CWnd::CheckRadioButton(int firstId, int lastId, int checkId) {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return;
    for (auto& c : w->children)
        if (c->id >= firstId && c->id <= lastId) c->check = c->id == checkId ? BST_CHECKED : BST_UNCHECKED;
}

int CWnd::GetCheckedRadioButton(int firstId, int lastId) const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return 0;
    for (auto& c : w->children)
        if (c->id >= firstId && c->id <= lastId && c->check == BST_CHECKED) return c->id;
    return 0;
}

// Supports the first child and the next sibling, which together walk over all controls of a
// window. The last sibling and any other command give null.
CWnd* CWnd::GetWindow(UINT cmd) const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return nullptr;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : lvwnd::ObjectOf(w->children.front().get());
    if (cmd == GW_HWNDNEXT && w->parent != nullptr) {
        auto& siblings = w->parent->children;
        for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i].get() == w) return lvwnd::ObjectOf(siblings[i + 1].get());
    }
    return nullptr;
}

// A window without a parent answers with its owner, so a top-level dialog still finds the window
// it belongs to.
CWnd* CWnd::GetParent() const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return nullptr;
    if (w->parent != nullptr) return lvwnd::ObjectOf(w->parent);
    return w->owner != nullptr ? lvwnd::ObjectOf(w->owner) : nullptr;
}

CWnd* CWnd::GetOwner() const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return nullptr;
    if (w->owner != nullptr) return lvwnd::ObjectOf(w->owner);
    return GetParent();
}

void CWnd::SetOwner(CWnd* owner) {
    if (LVWindow* w = lvwnd::Record(m_hWnd)) w->owner = owner != nullptr ? lvwnd::Record(owner->m_hWnd) : nullptr;
}

CWnd* CWnd::GetTopLevelParent() const {
    LVWindow* w = lvwnd::TopLevel(lvwnd::Record(m_hWnd));
    return w != nullptr ? lvwnd::ObjectOf(w) : nullptr;
}

// Returns whether the window was disabled before, not whether the call worked. Children keep their
// own flags; lvwnd::IsEnabled takes the parents into account.
BOOL CWnd::EnableWindow(BOOL enable) {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (!enable && lvwnd::Focus() != nullptr) {
        // A disabled window cannot keep the focus.
        for (LVWindow* f = lvwnd::Focus(); f != nullptr; f = f->parent)
            if (f == w) {
                lvwnd::SetFocus(nullptr);
                break;
            }
    }
    return wasDisabled;
}

// Reads the window's own flag only: a control in a disabled dialog still counts as enabled here.
BOOL CWnd::IsWindowEnabled() const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    return w != nullptr && (w->style & WS_DISABLED) == 0;
}

BOOL CWnd::ShowWindow(int command) {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return FALSE;
    BOOL wasVisible = (w->style & WS_VISIBLE) != 0;
    bool show = command != SW_HIDE;
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    // Sent on a real change only, and after the style is updated, so the handler already sees the
    // new state.
    if (show != static_cast<bool>(wasVisible)) SendMessage(WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // A modeless dialog of its own (no parent, no owner) is seen once it shows, as a modal one is.
    if (show && !wasVisible && w->cls == LVWindowClass::Dialog && w->parent == nullptr && w->owner == nullptr)
        lvmfc::RecordWindow(this);
    // Hiding a window also takes the focus from any control inside it; the loop climbs from the
    // focused window to see whether this one is above it.
    if (!show && lvwnd::Focus() != nullptr) {
        for (LVWindow* f = lvwnd::Focus(); f != nullptr; f = f->parent)
            if (f == w) {
                lvwnd::SetFocus(nullptr);
                break;
            }
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const { return lvwnd::IsShown(lvwnd::Record(m_hWnd)) ? TRUE : FALSE; }

DWORD CWnd::GetStyle() const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    return w != nullptr ? w->style : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return FALSE;
    DWORD before = w->style;
    // Removal comes first, so a bit named in both arguments ends up set.
    w->style = (w->style & ~remove) | add;
    return before != w->style;
}

void CWnd::GetWindowRect(LPRECT rect) const {
    if (rect == nullptr) return;
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    *rect = w->rect;
    // A child's rect is relative to its parent's client area and is shifted to screen coordinates;
    // a top-level rect is already in them.
    if (w->parent != nullptr) {
        POINT o = lvwnd::ClientOrigin(w->parent);
        rect->left += o.x;
        rect->right += o.x;
        rect->top += o.y;
        rect->bottom += o.y;
    }
}

void CWnd::GetClientRect(LPRECT rect) const {
    if (rect == nullptr) return;
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    RECT f = lvwnd::Frame(w);
    rect->left = 0;
    rect->top = 0;
    // The border is taken off both sides: a captioned dialog of 200 x 100 has a client area of 190
    // x 67. A window smaller than its border gives 0, not a negative size.
    rect->right = std::max(0, static_cast<int>(w->rect.right - w->rect.left - f.left - f.right));
    rect->bottom = std::max(0, static_cast<int>(w->rect.bottom - w->rect.top - f.top - f.bottom));
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
    if (LVWindow* w = lvwnd::Record(m_hWnd)) w->rect = RECT{x, y, x + width, y + height};
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
    if (rect != nullptr) MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

// Applies the move before the size, because the new right and bottom count from the new corner.
// Moving 10, 10, 60, 40 to (100, 100) gives 100, 100, 150, 130, and a size of 80 x 20 then makes
// it 100, 100, 180, 120. The window to insert after is ignored.
BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags) {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return FALSE;
    RECT r = w->rect;
    if ((flags & SWP_NOMOVE) == 0) {
        LONG width = r.right - r.left, height = r.bottom - r.top;
        r.left = x;
        r.top = y;
        r.right = x + width;
        r.bottom = y + height;
    }
    if ((flags & SWP_NOSIZE) == 0) {
        r.right = r.left + cx;
        r.bottom = r.top + cy;
    }
    w->rect = r;
    // Comes after the new rectangle is stored, so a WM_SHOWWINDOW handler sees the final position.
    if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(SW_SHOW);
    if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(SW_HIDE);
    return TRUE;
}

void CWnd::ScreenToClient(LPPOINT point) const {
    if (point == nullptr) return;
    // Without a live window the origin is (0, 0) and the point stays unchanged.
    POINT o = lvwnd::ClientOrigin(lvwnd::Record(m_hWnd));
    point->x -= o.x;
    point->y -= o.y;
}

void CWnd::ScreenToClient(LPRECT rect) const {
    if (rect == nullptr) return;
    POINT o = lvwnd::ClientOrigin(lvwnd::Record(m_hWnd));
    rect->left -= o.x;
    rect->right -= o.x;
    rect->top -= o.y;
    rect->bottom -= o.y;
}

void CWnd::ClientToScreen(LPPOINT point) const {
    if (point == nullptr) return;
    POINT o = lvwnd::ClientOrigin(lvwnd::Record(m_hWnd));
    point->x += o.x;
    point->y += o.y;
}

void CWnd::ClientToScreen(LPRECT rect) const {
    if (rect == nullptr) return;
    POINT o = lvwnd::ClientOrigin(lvwnd::Record(m_hWnd));
    rect->left += o.x;
    rect->right += o.x;
    rect->top += o.y;
    rect->bottom += o.y;
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr || w->parent != nullptr) return;
    // Over the owner when it is one of ours, else over a 1920 x 1080 screen.
    RECT area{0, 0, 1920, 1080};
    LVWindow* over = alternateOwner != nullptr ? lvwnd::Record(alternateOwner->m_hWnd) : w->owner;
    if (over != nullptr) {
        CWnd* o = lvwnd::ObjectOf(over);
        o->GetWindowRect(&area);
    }
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    // Half of the free space on each side: 400 x 300 on the default screen lands at (760, 390).
    LONG x = (area.left + area.right - width) / 2, y = (area.top + area.bottom - height) / 2;
    w->rect = RECT{x, y, x + width, y + height};
}

// Moves the focus without sending focus messages. A call without a live window changes nothing but
// still returns the present holder.
CWnd* CWnd::SetFocus() {
    LVWindow* before = lvwnd::Focus();
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w != nullptr) lvwnd::SetFocus(w);
    return before != nullptr ? lvwnd::ObjectOf(before) : nullptr;
}

CWnd* CWnd::GetFocus() {
    LVWindow* f = lvwnd::Focus();
    return f != nullptr ? lvwnd::ObjectOf(f) : nullptr;
}

CWnd* CWnd::GetActiveWindow() { return FromHandlePermanent(QueryActive()); }

// Nothing is noted for later painting; WM_PAINT is sent at once by UpdateWindow, or by
// RedrawWindow with RDW_UPDATENOW.
void CWnd::Invalidate(BOOL) {}
void CWnd::InvalidateRect(LPCRECT, BOOL) {}
void CWnd::UpdateWindow() { SendMessage(WM_PAINT); }
BOOL CWnd::RedrawWindow(LPCRECT, void*, UINT flags) {
    if (lvwnd::Record(m_hWnd) == nullptr) return FALSE;
    if ((flags & RDW_UPDATENOW) != 0) SendMessage(WM_PAINT);
    return TRUE;
}

// Gives a memory DC that draws on a bitmap kept with the window. The bitmap outlives the paint, so
// earlier drawing is still there next time and AfxWindowSurface can hand it out. Each call needs
// its EndPaint, which deletes the DC.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    LVWindow* w = lvwnd::Record(window);
    if (w == nullptr || paint == nullptr) return nullptr;
    RECT client{};
    lvwnd::ObjectOf(w)->GetClientRect(&client);
    // At least one pixel each way, so that an empty client area still gets a valid bitmap.
    const int width = std::max(1, static_cast<int>(client.right)),
              height = std::max(1, static_cast<int>(client.bottom));
    BITMAP bm{};
    // A surface that no longer fits the client area is thrown away together with its drawing.
    if (w->surface != nullptr &&
        (GetObjectA(w->surface, sizeof bm, &bm) == 0 || bm.bmWidth != width || bm.bmHeight != height)) {
        DeleteObject(w->surface);
        w->surface = nullptr;
    }
    if (w->surface == nullptr) {
        w->surface = CreateCompatibleBitmap(nullptr, width, height);
        HDC fill = CreateCompatibleDC(nullptr);
        SelectObject(fill, w->surface);
        RECT all{0, 0, width, height};
        // A new surface starts out white; later paints do not clear it.
        FillRect(fill, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        DeleteDC(fill);
    }
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, w->surface);
    SelectObject(dc, w->font != nullptr ? w->font : AfxGetDialogFont());
    paint->hdc = dc;
    paint->fErase = FALSE;
    paint->rcPaint = RECT{0, 0, width, height};
    return dc;
}
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) { return paint != nullptr && DeleteDC(paint->hdc); }
HBITMAP AfxWindowSurface(HWND window) {
    LVWindow* w = lvwnd::Record(window);
    return w != nullptr ? w->surface : nullptr;
}

namespace {
// The deepest visible window whose rectangle holds the screen point (newest windows first).
LVWindow* WindowAt(LVWindow* w, POINT p) {
    if (w == nullptr || (w->style & WS_VISIBLE) == 0) return nullptr;
    RECT r{};
    lvwnd::ObjectOf(w)->GetWindowRect(&r);
    if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return nullptr;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if (LVWindow* c = WindowAt(it->get(), p)) return c;
    return w;
}
} // namespace

// Plays one pointer move: finds the window under the point, tells the window being left, then
// sends WM_SETCURSOR and WM_MOUSEMOVE to the new one. Top-level windows are tried newest first.
void AfxMovePointer(POINT screen) {
    LVSetCursorPos(screen);
    LVWindow* under = nullptr;
    auto& tops = Windows().topLevel;
    for (auto it = tops.rbegin(); it != tops.rend() && under == nullptr; ++it)
        under = WindowAt(it->get(), screen);
    HWND tracked = LVLeaveTracking();
    if (tracked != nullptr && tracked != lvwnd::Handle(under)) {
        // The tracking request is used up before the message is posted, so one request yields one
        // WM_MOUSELEAVE.
        LVTakeLeaveTracking();
        PostMessageA(tracked, WM_MOUSELEAVE, 0, 0);
    }
    if (under != nullptr) {
        CWnd* obj = lvwnd::ObjectOf(under);
        POINT client = screen;
        obj->ScreenToClient(&client);
        obj->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(lvwnd::Handle(under)),
                         MAKELONG(HTCLIENT, WM_MOUSEMOVE));
        // The WM_SETCURSOR handler may have destroyed the window, and obj with it, so the handle
        // is checked again.
        if (lvwnd::Record(lvwnd::Handle(under)) != nullptr)
            obj->SendMessage(WM_MOUSEMOVE, 0, MAKELONG(client.x, client.y));
    }
    LVUIPumpMessages();
}

void CWnd::SetFont(CFont* font, BOOL) {
    if (LVWindow* w = lvwnd::Record(m_hWnd)) w->font = font != nullptr ? static_cast<HFONT>(font->m_hObject) : nullptr;
}

CFont* CWnd::GetFont() const {
    LVWindow* w = lvwnd::Record(m_hWnd);
    if (w == nullptr) return nullptr;
    return CFont::FromHandle(w->font != nullptr ? w->font : AfxGetDialogFont());
}

// Runs the handler before returning. An object without a live window of this layer gets 0 and no
// handler is called.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (lvwnd::Record(m_hWnd) == nullptr) return 0;
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::CreateEx(DWORD, LPCTSTR, LPCTSTR windowName, DWORD style, int x, int y, int width, int height, HWND,
                    UINT_PTR, void*) {
    if (m_hWnd != nullptr) return FALSE;
    LVWindow* w = lvwnd::NewWindow(LVWindowClass::Custom, nullptr);
    // The window is always made top-level whatever parent was passed, so the child style is taken
    // away to match.
    w->style = style & ~WS_CHILD;
    w->text = windowName != nullptr ? windowName : "";
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->wnd = this;
    m_hWnd = lvwnd::Handle(w);
    // The handler may already use the window, so record and object must be linked both ways before
    // this.
    SendMessage(WM_CREATE);
    return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void* callback) { return ::SetTimer(m_hWnd, id, elapse, callback); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

// Needs a live window; the callback is ignored, and each tick arrives as WM_TIMER with the id in
// wParam. The id is kept in timers, which DeliverQueued checks before passing a tick on.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void*) {
    LVWindow* w = lvwnd::Record(window);
    if (w == nullptr) return 0;
    w->timers.insert(id);
    lvwnd::Hookup().Use(window);
    LVUISetTimer(window, id, elapse);
    return id;
}
BOOL KillTimer(HWND window, UINT_PTR id) {
    LVWindow* w = lvwnd::Record(window);
    if (w == nullptr) return FALSE;
    LVUIKillTimer(window, id);
    // Removing the id also stops a tick that is already waiting in the queue. The result tells
    // whether the timer existed.
    return w->timers.erase(id) != 0;
}
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (lvwnd::Record(window) == nullptr) return FALSE;
    // Notes the handle, so that destroying the window also drops what is still queued for it.
    lvwnd::Hookup().Use(window);
    LVUIPostMessage(window, message, static_cast<unsigned long>(wParam), static_cast<long>(lParam));
    return TRUE;
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) { return MessageBoxA(m_hWnd, text, caption, type); }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Runs the data exchange in the given direction. A CUserException from DoDataExchange ends it and
// becomes FALSE; other exceptions pass on to the caller. Nothing here takes back fields exchanged
// before the failure.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    if (lvwnd::Record(m_hWnd) == nullptr) return FALSE;
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Returns whether a handler took the message; if not, WindowProc goes on to DefWindowProc.
// Commands and notifications go through the virtual OnCommand and OnNotify first, so derived
// classes can step in before the map is searched.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        if (result != nullptr) *result = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        if (!OnNotify(wParam, lParam, &r)) return FALSE;
        if (result != nullptr) *result = r;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(message, 0, 0);
    if (e == nullptr) return FALSE;
    CCmdTarget* self = this;
    const AfxMessageFunction& f = e->function;
    // nSig says which form of function pointer the entry holds and how wParam and lParam are to be
    // unpacked; the two must agree. An unlisted signature counts as not handled.
    switch (e->nSig) {
    case AfxSig_v:
        (self->*f.pfn)();
        break;
    case AfxSig_vw:
        (self->*f.pfnTimer)(static_cast<UINT_PTR>(wParam));
        break;
    case AfxSig_vbu:
        (self->*f.pfnShow)(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        break;
    // Each coordinate is 16 bits wide, and the cast to short restores the sign: -3 travels as
    // 65533 and arrives as -3 again.
    case AfxSig_vupt:
        (self->*f.pfnMouse)(static_cast<UINT>(wParam),
                            CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))));
        break;
    case AfxSig_vuuu:
        (self->*f.pfnKey)(static_cast<UINT>(wParam), static_cast<UINT>(LOWORD(lParam)),
                          static_cast<UINT>(HIWORD(lParam)));
        break;
    case AfxSig_lwl:
        r = (self->*f.pfnMessage)(wParam, lParam);
        break;
    default:
        return FALSE;
    }
    if (result != nullptr) *result = r;
    return TRUE;
}

// The low word of wParam is the control's id and the high word the notification code: 0x030003E9
// is code 0x300 from control 1001. lParam is the control's handle, or 0 when no control sent the
// command.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The control's own handler first (reflection).
    if (CWnd* control = lParam != 0 ? FromHandlePermanent(reinterpret_cast<HWND>(lParam)) : nullptr;
        control != nullptr && control != this) {
        if (const AFX_MSGMAP_ENTRY* r = control->FindEntry(WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0);
            r != nullptr && r->nSig == AfxSig_v) {
            CCmdTarget* target = control;
            (target->*r->function.pfn)();
            // A command that the control handled itself does not reach the parent's map.
            return TRUE;
        }
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_COMMAND, HIWORD(wParam), LOWORD(wParam));
    if (e == nullptr) return FALSE;
    CCmdTarget* self = this;
    if (e->nSig != AfxSig_v) return FALSE;
    (self->*e->function.pfn)();
    return TRUE;
}

// Code and id come from the NMHDR behind lParam. A handler that was found makes the answer TRUE
// whatever it writes; its own value goes back through result.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr == nullptr) return FALSE;
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_NOTIFY, hdr->code, static_cast<UINT>(hdr->idFrom));
    if (e == nullptr) return FALSE;
    CCmdTarget* self = this;
    LRESULT r = 0;
    if (e->nSig != AfxSig_vNMHDRpl) return FALSE;
    (self->*e->function.pfnNotify)(hdr, &r);
    if (result != nullptr) *result = r;
    return TRUE;
}

// The end of the line for unhandled messages: WM_CLOSE destroys the window, the rest answer 0.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow();
    return 0;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// The last call an attached object gets from Destroy; an override may delete the object here.
void CWnd::PostNcDestroy() {}

// Goes straight to the default procedure; sending WM_CLOSE again could lead back to this handler.
void CWnd::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }
