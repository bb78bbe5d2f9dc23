// Input-method contexts and thread mouse hooks of the headless window system.
//
// An input context belongs to one window and carries only its open state (initially closed);
// ImmGetContext answers the window's context (made on first use), ImmReleaseContext keeps it.
// A thread mouse hook (WH_MOUSE) is a procedure in a process-wide chain: the window layer hands
// every mouse message to LVRunMouseHooks before the window sees it; CallNextHookEx passes it on.
// The pointer: a screen position (moved by the window layer's pointer driver), the cursor shown,
// and one window that asked for WM_MOUSELEAVE (TrackMouseEvent with TME_LEAVE); the window layer
// tells that window when the pointer goes elsewhere and the request then ends, as on Windows.
// Everything runs on the one user-interface thread.
#ifndef PLATFORM_WIN32_WIN32INPUT_H
#define PLATFORM_WIN32_WIN32INPUT_H

#include "Win32Types.h"
#include "Win32Window.h"

struct LVInputContext;
typedef LVInputContext* HIMC;
struct LVHook;
typedef LVHook* HHOOK;
typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

#define WH_MOUSE 7
#define HC_ACTION 0
#ifndef HTCAPTION
#define HTCAPTION 2
#endif
#define HTCLIENT 1
#define TME_LEAVE 0x00000002u
#define TME_CANCEL 0x80000000u

struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
typedef TRACKMOUSEEVENT* LPTRACKMOUSEEVENT;

// What a WH_MOUSE procedure receives through lParam.
struct MOUSEHOOKSTRUCT {
    POINT pt; // screen coordinates
    HWND hwnd;
    UINT wHitTestCode;
    ULONG_PTR dwExtraInfo;
};

HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);

DWORD GetCurrentThreadId();
// Null for a null procedure or another hook kind than WH_MOUSE.
HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// Passes the message to the next hook of the chain (0 at its end).
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// TME_LEAVE: hwndTrack hears WM_MOUSELEAVE when the pointer leaves it (replacing an earlier
// request); with TME_CANCEL the request of that window ends. FALSE for a null record or window.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
BOOL GetCursorPos(LPPOINT point);
// The cursor shown (null: none); answers the former one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// For the window layer: the pointer's new screen position, and the window that asked for a leave
// notification (null when none); taking it ends the request.
void LVSetCursorPos(POINT point);
HWND LVTakeLeaveTracking();
HWND LVLeaveTracking();
// For the window layer: runs the chain, newest hook first, for one mouse message.
LRESULT LVRunMouseHooks(UINT message, const MOUSEHOOKSTRUCT& info);

#endif
