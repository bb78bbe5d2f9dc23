// Inside the headless window layer: the record behind a window handle. Not for product code.
//
// A record holds everything a window system would: class, id, style, text, position, its child
// windows and the state of its control kind. A CWnd object is attached to it (the product's own
// object after subclassing, else a wrapper of the control's class that the record owns). Records
// of top-level windows are owned by the registry, child records by their parent; destroying a
// record destroys its children. Handles are checked against the registry before use, so a stale
// or foreign handle is simply not a window.
#ifndef PLATFORM_MFC_WINDOWRECORD_H
#define PLATFORM_MFC_WINDOWRECORD_H

#include "DialogTemplate.h"
#include "Win32Window.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class CWnd;

struct LVListItem {
    std::string text;
    DWORD_PTR data = 0;
};

struct LVListColumn {
    std::string title;
    int width = 0;
    int format = 0;
};

struct LVWindow {
    static constexpr std::uint32_t kMagic = 0x4C56574E; // "LVWN"
    std::uint32_t magic = kMagic;
    LVWindowClass cls = LVWindowClass::Custom;
    int id = 0;
    DWORD style = 0;
    std::string text;
    RECT rect{}; // window rectangle: parent client coordinates for a child, screen for a top-level
    LVWindow* parent = nullptr;
    std::vector<std::unique_ptr<LVWindow>> children;
    CWnd* wnd = nullptr;                               // the attached object
    std::unique_ptr<CWnd> wrapper;                     // the object made for a control nobody subclassed
    std::vector<std::unique_ptr<CWnd>> formerWrappers; // kept until the window goes
    LVWindow* owner = nullptr;                         // a popup's owner
    bool destroying = false;

    // Dialogs.
    int defId = 1;
    // Buttons.
    int check = BST_UNCHECKED;
    // Combo boxes, list boxes, tab controls (items), list views (rows).
    std::vector<LVListItem> items;
    int curSel = -1;
    std::vector<LVListColumn> columns;
    std::vector<std::vector<std::string>> rows;
    // Edits.
    int selStart = 0, selEnd = 0;
    int limit = 0;
    // Up-down controls.
    int lower = 0, upper = 100, pos = 0;
    LVWindow* buddy = nullptr;
    // Pictures: the bitmap shown (resource id), 0 for none.
    int bitmapId = 0;
    HBITMAP bitmap = nullptr;
    HFONT font = nullptr;
    std::set<UINT_PTR> timers;
    // What the window painted (BeginPaint), client-sized; made on the first paint.
    HBITMAP surface = nullptr;
    // What the transcript last showed of this window.
    std::string recorded;
};

namespace lvwnd {

// The record of a live window, null for anything else.
LVWindow* Record(HWND h);
inline HWND Handle(LVWindow* w) { return reinterpret_cast<HWND>(w); }

// Makes a record; a null parent makes a top-level window owned by the registry.
LVWindow* NewWindow(LVWindowClass cls, LVWindow* parent);
// Destroys a window and its children: WM_DESTROY to each (parent first), then the objects are
// detached (PostNcDestroy) and the records freed.
void Destroy(LVWindow* w);

// The object for a record: the attached one, else a wrapper of the control's class.
CWnd* ObjectOf(LVWindow* w);

// The child control with this id, searched depth first (visible ones first when onlyShown).
LVWindow* FindControl(LVWindow* root, int id, bool onlyShown);
// Shown: the window and all its parents are visible.
bool IsShown(const LVWindow* w);
bool IsEnabled(const LVWindow* w);
LVWindow* TopLevel(LVWindow* w);
// Screen position of a window's client area.
POINT ClientOrigin(const LVWindow* w);
// Size of the non-client frame: left, top, right, bottom.
RECT Frame(const LVWindow* w);

LVWindow* Focus();
void SetFocus(LVWindow* w);
// The modal dialogs and property sheets now running, innermost last.
std::vector<LVWindow*>& ModalStack();

// One modal run of a dialog or property sheet (self is its record). While it lives the owner's
// top-level window is disabled (when it was enabled) and self stands on the modal stack. When it
// ends, however the handlers left, the window is destroyed, the owner enabled again and the
// former focus given back (each only if still there), and modal cleared.
class ModalSession {
public:
    ModalSession(CWnd* window, LVWindow* self, LVWindow* ownerTop, bool& modal);
    ~ModalSession();
    ModalSession(const ModalSession&) = delete;
    ModalSession& operator=(const ModalSession&) = delete;

private:
    CWnd* m_window;
    LVWindow* m_ownerTop;
    bool m_reenable;
    LVWindow* m_formerFocus;
    bool& m_modal;
};

} // namespace lvwnd

#endif
