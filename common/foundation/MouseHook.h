// A thread mouse hook: records where the left button went down (not on a caption) and calls up
// to five registered procedures when it goes up. All state is process-wide (one per plug-in);
// Reset makes it alive and empty; the getters answer nothing unless it is alive.
#ifndef COMMON_FOUNDATION_MOUSEHOOK_H
#define COMMON_FOUNDATION_MOUSEHOOK_H

#include "LVPoint.h"
#include "Win32Input.h"

class MouseHook {
public:
    using ButtonUpHandler = void (*)();
    static constexpr int kMaxHandlers = 5;

    static void Reset();
    // False when the host refuses the hook (the Stamper's init then fails).
    static bool Install();
    static void Uninstall();
    static bool IsInstalled();
    // A sixth and later handlers are ignored.
    static void AddButtonUpHandler(ButtonUpHandler handler);
    // False until a button-down was recorded; then the last recorded screen point.
    static bool GetButtonDownPoint(LVPoint& out);
    static void SetOwner(void* owner);

    static LRESULT HookProcedure(int code, WPARAM wParam, LPARAM lParam);
};

#endif
