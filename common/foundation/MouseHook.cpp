/*
 * Hooks the calling thread's mouse messages and keeps everything in one static state object.
 * HookProcedure stores the point of a left press and, on release, runs the handlers in the order
 * they were added. Reset has to come before AddButtonUpHandler and GetButtonDownPoint, as both
 * check the liveness word it sets.
 */
#include "MouseHook.h"

#include "LogDirector.h"

namespace {
struct HookState {
    HHOOK hook = nullptr;
    bool installed = false;
    unsigned liveness = 0;
    bool recorded = false;
    POINT point{0, 0};
    MouseHook::ButtonUpHandler handlers[MouseHook::kMaxHandlers] = {};
    int count = 0;
    void* owner = nullptr;
};
HookState& State() {
    static HookState state;
    return state;
}
} // namespace

void MouseHook::Reset() {
    HookState& s = State();
    s.liveness = kSingletonAlive;
    // Only the count is cleared; old handler entries stay in the array but are no longer reached.
    s.count = 0;
    s.owner = nullptr;
}

bool MouseHook::Install() {
    HookState& s = State();
    s.hook = SetWindowsHookExA(WH_MOUSE, &HookProcedure, nullptr, GetCurrentThreadId());
    s.installed = s.hook != nullptr;
    return s.installed;
}

void MouseHook::Uninstall() {
    HookState& s = State();
    // If unhooking fails, handle and flag are kept, so a later call can try again.
    if (s.installed && UnhookWindowsHookEx(s.hook) != FALSE) {
        s.installed = false;
        s.hook = nullptr;
    }
}

bool MouseHook::IsInstalled() { return State().installed; }

void MouseHook::AddButtonUpHandler(ButtonUpHandler handler) {
    HookState& s = State();
    if (s.liveness != kSingletonAlive || s.count >= kMaxHandlers) return;
    s.handlers[s.count++] = handler;
}

bool MouseHook::GetButtonDownPoint(LVPoint& out) {
    HookState& s = State();
    if (s.liveness != kSingletonAlive || !s.recorded) return false;
    out.x = s.point.x;
    out.y = s.point.y;
    return true;
}

void MouseHook::SetOwner(void* owner) { State().owner = owner; }

LRESULT MouseHook::HookProcedure(int code, WPARAM wParam, LPARAM lParam) {
    HookState& s = State();
    // Windows requires a negative code to be passed on without processing.
    if (code >= 0 && lParam != 0) {
        const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
        if (wParam == WM_LBUTTONDOWN && info->wHitTestCode != HTCAPTION) {
            s.recorded = true;
            s.point = info->pt;
        } else if (wParam == WM_LBUTTONUP) {
            for (int i = 0; i < s.count; ++i)
                if (s.handlers[i] != nullptr) s.handlers[i]();
        }
    }
    return CallNextHookEx(s.hook, code, wParam, lParam);
}
