// Windows of the headless framework: command targets with message maps, CWnd, fonts and bitmaps.
//
// There is no window system. A window is a record (see HeadlessUi.h for how a shown dialog meets
// the user through the UI broker); CWnd is the object attached to it, as in the framework: m_hWnd
// is the handle, null when no window is attached. Product code declares message maps with the
// usual macros; messages are dispatched synchronously (SendMessage), on the calling thread. All
// windows belong to the one UI thread.
//
// A CWnd that is destroyed while its window lives destroys the window (its own OnDestroy and
// PostNcDestroy are then not called, as in the framework). Pointers answered by GetDlgItem,
// FromHandle and GetFocus stay valid while their window lives.
#ifndef PLATFORM_MFC_CWND_H
#define PLATFORM_MFC_CWND_H

#include "CRect.h"
#include "CString.h"
#include "Collections.h"
#include "Win32Window.h"

class CWnd;
class CCmdTarget;
class CDataExchange;
class CFont;

// ---- message maps ----

typedef void (CCmdTarget::*AFX_PMSG)();

enum AfxSig : UINT {
    AfxSig_end = 0,
    AfxSig_v,        // void ()
    AfxSig_vNMHDRpl, // void (NMHDR*, LRESULT*)
    AfxSig_vw,       // void (UINT_PTR)
    AfxSig_vbu,      // void (BOOL, UINT)
    AfxSig_vupt,     // void (UINT, CPoint)
    AfxSig_vuuu,     // void (UINT, UINT, UINT)
    AfxSig_lwl,      // LRESULT (WPARAM, LPARAM)
};

// The handler of an entry; the member in use is the one its signature names.
union AfxMessageFunction {
    AFX_PMSG pfn;
    void (CCmdTarget::*pfnNotify)(NMHDR*, LRESULT*);
    void (CCmdTarget::*pfnTimer)(UINT_PTR);
    void (CCmdTarget::*pfnShow)(BOOL, UINT);
    void (CCmdTarget::*pfnMouse)(UINT, CPoint);
    void (CCmdTarget::*pfnKey)(UINT, UINT, UINT);
    LRESULT (CCmdTarget::*pfnMessage)(WPARAM, LPARAM);
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // WM_COMMAND, WM_NOTIFY or the window message
    UINT nCode;    // control notification (commands and notifications)
    UINT nID;      // first control id
    UINT nLastID;  // last control id
    UINT nSig;
    AfxMessageFunction function;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                         \
    {                                                                                             \
        0, 0, 0, 0, AfxSig_end, { nullptr }                                                       \
    }                                                                                             \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

#define LV_ENTRY(message, code, id, sig, member, type, fn)                                                         \
    {static_cast<UINT>(message),       static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), sig, \
     {.member = static_cast<type>(fn)}},

#define ON_COMMAND(id, fn) LV_ENTRY(WM_COMMAND, 0, id, AfxSig_v, pfn, void (CCmdTarget::*)(), fn)
#define ON_CONTROL(code, id, fn) LV_ENTRY(WM_COMMAND, code, id, AfxSig_v, pfn, void (CCmdTarget::*)(), fn)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
// A control's own handler of a notification it sends its parent (the parent's map comes second).
#define WM_REFLECT_BASE 0xBC00
#define ON_CONTROL_REFLECT(code, fn) \
    LV_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, AfxSig_v, pfn, void(CCmdTarget::*)(), fn)
#define ON_NOTIFY(code, id, fn) \
    LV_ENTRY(WM_NOTIFY, code, id, AfxSig_vNMHDRpl, pfnNotify, void (CCmdTarget::*)(NMHDR*, LRESULT*), fn)
#define ON_MESSAGE(message, fn) \
    LV_ENTRY(message, 0, 0, AfxSig_lwl, pfnMessage, LRESULT (CCmdTarget::*)(WPARAM, LPARAM), fn)
#define ON_WM_DESTROY() LV_ENTRY(WM_DESTROY, 0, 0, AfxSig_v, pfn, void (CCmdTarget::*)(), &ThisClass::OnDestroy)
#define ON_WM_CLOSE() LV_ENTRY(WM_CLOSE, 0, 0, AfxSig_v, pfn, void (CCmdTarget::*)(), &ThisClass::OnClose)
#define ON_WM_PAINT() LV_ENTRY(WM_PAINT, 0, 0, AfxSig_v, pfn, void (CCmdTarget::*)(), &ThisClass::OnPaint)
#define ON_WM_TIMER() LV_ENTRY(WM_TIMER, 0, 0, AfxSig_vw, pfnTimer, void (CCmdTarget::*)(UINT_PTR), &ThisClass::OnTimer)
#define ON_WM_SHOWWINDOW() \
    LV_ENTRY(WM_SHOWWINDOW, 0, 0, AfxSig_vbu, pfnShow, void (CCmdTarget::*)(BOOL, UINT), &ThisClass::OnShowWindow)
#define ON_WM_LBUTTONDOWN() \
    LV_ENTRY(WM_LBUTTONDOWN, 0, 0, AfxSig_vupt, pfnMouse, void (CCmdTarget::*)(UINT, CPoint), &ThisClass::OnLButtonDown)
#define ON_WM_LBUTTONUP() \
    LV_ENTRY(WM_LBUTTONUP, 0, 0, AfxSig_vupt, pfnMouse, void (CCmdTarget::*)(UINT, CPoint), &ThisClass::OnLButtonUp)
#define ON_WM_MOUSEMOVE() \
    LV_ENTRY(WM_MOUSEMOVE, 0, 0, AfxSig_vupt, pfnMouse, void (CCmdTarget::*)(UINT, CPoint), &ThisClass::OnMouseMove)
#define ON_WM_KEYDOWN() \
    LV_ENTRY(WM_KEYDOWN, 0, 0, AfxSig_vuuu, pfnKey, void (CCmdTarget::*)(UINT, UINT, UINT), &ThisClass::OnKeyDown)

class CCmdTarget : public CObject {
public:
    ~CCmdTarget() override;

protected:
    CCmdTarget() = default;
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The first entry of this object's maps (most derived first) for the message; null when none.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id) const;
};

// ---- fonts and bitmaps ----

class CGdiObject : public CObject {
public:
    ~CGdiObject() override;
    HGDIOBJ m_hObject = nullptr;
    operator HGDIOBJ() const { return m_hObject; } // NOLINT
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL DeleteObject();

protected:
    CGdiObject() = default;
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* logFont);
    BOOL CreatePointFont(int pointSize, LPCTSTR faceName);
    int GetLogFont(LOGFONT* logFont) const;
    operator HFONT() const { return static_cast<HFONT>(m_hObject); } // NOLINT
    // A font object for a handle; the object lives as long as the font (the dialog font: always).
    static CFont* FromHandle(HFONT font);
};

class CBitmap : public CGdiObject {
public:
    // Bitmap id of the current resource module; FALSE when the module has no such bitmap.
    BOOL LoadBitmap(UINT id);
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); } // NOLINT
};

// The dialog font every dialog starts with (MS Shell Dlg, height -11).
HFONT AfxGetDialogFont();
// The resource id a bitmap handle was loaded from; 0 for none.
UINT AfxBitmapResourceId(HBITMAP bitmap);

// ---- windows ----

// The Windows entry points of hidden windows, over the UI broker's queue (FALSE or 0 for a
// handle that is not a live window of this layer).
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void* callback);
BOOL KillTimer(HWND window, UINT_PTR id);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Painting: a window paints into a client-sized bitmap of its own (kept while the window lives),
// which tests read. BeginPaint answers a memory context over it with the window's font selected;
// EndPaint releases the context. Null or FALSE for a window that is not ours.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// The window's painted bitmap; null before its first paint.
HBITMAP AfxWindowSurface(HWND window);

// The user's pointer moves to a screen point: a window that asked for WM_MOUSELEAVE and is not
// under the point hears it; the visible window under the point gets WM_SETCURSOR (HTCLIENT) and
// WM_MOUSEMOVE in its client coordinates. Posted messages are then pumped.
void AfxMovePointer(POINT screen);

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; } // NOLINT
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object of a window (for a foreign handle a temporary object that lives until
    // DeleteTempMap); null for a null handle.
    static CWnd* FromHandle(HWND hwnd);
    // The object of one of our windows; null for anything else.
    static CWnd* FromHandlePermanent(HWND hwnd);
    static void DeleteTempMap();

    // Attaches this object to a window (the control's former object stays valid until the window
    // goes). FALSE when the window is not ours or this object already has one.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    virtual BOOL DestroyWindow();
    // A top-level window of no class (hidden unless WS_VISIBLE), such as a message window; the
    // parent, menu and parameter are not used. WM_CREATE reaches it before this returns.
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, UINT_PTR menu, void* param = nullptr);

    // Text.
    void SetWindowText(LPCTSTR text);
    int GetWindowText(LPTSTR buffer, int size) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;

    // Children.
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    void SetDlgItemText(int id, LPCTSTR text);
    int GetDlgItemText(int id, CString& text) const;
    int GetDlgItemText(int id, LPTSTR buffer, int size) const;
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    int GetCheckedRadioButton(int firstId, int lastId) const;
    CWnd* GetWindow(UINT cmd) const; // GW_CHILD, GW_HWNDNEXT
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    void SetOwner(CWnd* owner);
    CWnd* GetTopLevelParent() const;

    // State.
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    DWORD GetStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);

    // Geometry (pixels).
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // Focus.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    static CWnd* GetActiveWindow();

    // Painting: UpdateWindow, and RedrawWindow with RDW_UPDATENOW, paint at once (WM_PAINT).
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT rect = nullptr, void* region = nullptr, UINT flags = RDW_INVALIDATE);

    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;

    // Messages go straight to the window's procedure.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Timers and posted messages go through the UI broker's queue: they reach the window's
    // message map when the virtual clock moves (timers) or the queue is pumped (posts).
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* callback);
    BOOL KillTimer(UINT_PTR id);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // A message box through the UI broker (caption null: the product caption is the caller's).
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);

    // Offered to every window from the focus up to its top-level window before a key is handled;
    // TRUE when handled.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Moves data between the members and the controls (FALSE when validation failed).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // The window procedure: message map first, then the default handling.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    DECLARE_MESSAGE_MAP()

    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void DoDataExchange(CDataExchange* dx);
    virtual void PostNcDestroy();

    afx_msg void OnDestroy() {}
    afx_msg void OnClose();
    afx_msg void OnPaint() {}
    afx_msg void OnTimer(UINT_PTR) {}
    afx_msg void OnShowWindow(BOOL, UINT) {}
    afx_msg void OnLButtonDown(UINT, CPoint) {}
    afx_msg void OnLButtonUp(UINT, CPoint) {}
    afx_msg void OnMouseMove(UINT, CPoint) {}
    afx_msg void OnKeyDown(UINT, UINT, UINT) {}

    friend struct LVWindowAccess;
};

#define GW_HWNDNEXT 2
#define GW_CHILD 5

#endif
