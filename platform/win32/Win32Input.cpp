/*
 * Keeps input state for the whole process: an open flag per window, a chain of mouse hooks and one
 * record of the pointer. LVRunMouseHooks enters the chain at the newest hook, and an older one
 * runs only when a procedure calls CallNextHookEx. The LV functions set the pointer position and
 * collect the leave requests that TrackMouseEvent stores. There is no locking.
 */
#include "Win32Input.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

struct LVInputContext {
    bool open = false;
};
struct LVHook {
    HOOKPROC procedure;
};

namespace {
std::map<HWND, std::unique_ptr<LVInputContext>>& Contexts() {
    static std::map<HWND, std::unique_ptr<LVInputContext>> contexts;
    return contexts;
}
// Oldest first; the newest runs first.
std::vector<std::unique_ptr<LVHook>>& Hooks() {
    // Held by pointer, so a hook's handle stays valid when the vector grows.
    static std::vector<std::unique_ptr<LVHook>> hooks;
    return hooks;
}
} // namespace

// Created on first request and then kept, so the open status survives ImmReleaseContext, which
// frees nothing.
HIMC ImmGetContext(HWND window) {
    if (window == nullptr) return nullptr;
    auto& slot = Contexts()[window];
    if (slot == nullptr) slot = std::make_unique<LVInputContext>();
    return slot.get();
}
BOOL ImmReleaseContext(HWND window, HIMC context) { return window != nullptr && context != nullptr ? TRUE : FALSE; }
BOOL ImmGetOpenStatus(HIMC context) { return context != nullptr && context->open ? TRUE : FALSE; }
BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
    if (context == nullptr) return FALSE;
    context->open = open != FALSE;
    return TRUE;
}

DWORD GetCurrentThreadId() { return 1; }

HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE, DWORD) {
    if (kind != WH_MOUSE || procedure == nullptr) return nullptr;
    Hooks().push_back(std::make_unique<LVHook>(LVHook{procedure}));
    return Hooks().back().get();
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto& hooks = Hooks();
    auto it = std::find_if(hooks.begin(), hooks.end(), [&](const auto& h) { return h.get() == hook; });
    if (it == hooks.end()) return FALSE;
    hooks.erase(it);
    return TRUE;
}

// Takes the caller's own handle and runs the hook installed just before it. With A, B and C
// installed in that order, C reaches B, B reaches A, and A gets 0.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto& hooks = Hooks();
    auto it = std::find_if(hooks.begin(), hooks.end(), [&](const auto& h) { return h.get() == hook; });
    if (it == hooks.end() || it == hooks.begin()) return 0;
    LVHook* next = std::prev(it)->get();
    return next->procedure(code, wParam, lParam);
}

LRESULT LVRunMouseHooks(UINT message, const MOUSEHOOKSTRUCT& info) {
    auto& hooks = Hooks();
    if (hooks.empty()) return 0;
    // Hooks receive a writable address, so they get a copy that lasts for this call only.
    MOUSEHOOKSTRUCT copy = info;
    return hooks.back()->procedure(HC_ACTION, message, reinterpret_cast<LPARAM>(&copy));
}

namespace {
struct Pointer {
    POINT position{0, 0};
    HCURSOR cursor = nullptr;
    HWND leaveWindow = nullptr;
};
Pointer& ThePointer() {
    static Pointer p;
    return p;
}
} // namespace

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (track == nullptr || track->hwndTrack == nullptr) return FALSE;
    Pointer& p = ThePointer();
    if ((track->dwFlags & TME_CANCEL) != 0) {
        // Cancelling for a window other than the tracked one leaves the request in place.
        if ((track->dwFlags & TME_LEAVE) != 0 && p.leaveWindow == track->hwndTrack) p.leaveWindow = nullptr;
        return TRUE;
    }
    // There is one slot, so a new request replaces that of another window.
    if ((track->dwFlags & TME_LEAVE) != 0) p.leaveWindow = track->hwndTrack;
    return TRUE;
}
BOOL GetCursorPos(LPPOINT point) {
    if (point == nullptr) return FALSE;
    *point = ThePointer().position;
    return TRUE;
}
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR former = ThePointer().cursor;
    ThePointer().cursor = cursor;
    return former;
}
HCURSOR GetCursor() { return ThePointer().cursor; }
void LVSetCursorPos(POINT point) { ThePointer().position = point; }
// Clears the request, so it is reported once; LVLeaveTracking only looks.
HWND LVTakeLeaveTracking() {
    HWND w = ThePointer().leaveWindow;
    ThePointer().leaveWindow = nullptr;
    return w;
}
HWND LVLeaveTracking() { return ThePointer().leaveWindow; }
