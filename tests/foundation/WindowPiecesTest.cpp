// The input-method switch and the thread mouse hook.
#include "IMEControler.h"
#include "MouseHook.h"

#include <gtest/gtest.h>

namespace {

// The base keeps the handle non-null, and the same tag gives the same handle again.
HWND FakeWindow(int tag) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000 + tag)); }

TEST(IMEControler, TheOpenStateBelongsToTheWindowsInputContext) {
    {
        // The scope ends this controller before the next one is made for the same handle, so the
        // open state seen there must have outlived the object.
        IMEControler ime(FakeWindow(1));
        EXPECT_FALSE(ime.IsOpen());
        ime.SetOpen(true);
        EXPECT_TRUE(ime.IsOpen());
    }
    IMEControler again(FakeWindow(1));
    EXPECT_TRUE(again.IsOpen());
    again.SetOpen(false);
    EXPECT_FALSE(IMEControler(FakeWindow(1)).IsOpen());
    IMEControler none(nullptr); // no window, no context: closed, and setting does nothing
    none.SetOpen(true);
    EXPECT_FALSE(none.IsOpen());
}

// Counts add up for the life of the process; the test relies on them starting at zero.
int gCalls[7] = {};
// Each N yields a separate function with its own address, so plain function pointers can be told
// apart by their counter.
template <int N>
void Handler() {
    ++gCalls[N];
}

void Mouse(UINT message, int x, int y, UINT hitTest) {
    MOUSEHOOKSTRUCT info{};
    info.pt.x = x;
    info.pt.y = y;
    info.wHitTestCode = hitTest;
    LVRunMouseHooks(message, info);
}

TEST(MouseHook, RecordsButtonDownsOffTheCaptionAndRunsFiveHandlersOnButtonUp) {
    // The hook state is static, so anything left from earlier use has to go before handlers are
    // added.
    MouseHook::Reset();
    ASSERT_TRUE(MouseHook::Install());
    MouseHook::AddButtonUpHandler(&Handler<0>);
    MouseHook::AddButtonUpHandler(&Handler<1>);
    MouseHook::AddButtonUpHandler(&Handler<2>);
    MouseHook::AddButtonUpHandler(&Handler<3>);
    MouseHook::AddButtonUpHandler(&Handler<4>);
    MouseHook::AddButtonUpHandler(&Handler<5>); // a sixth is never registered
    LVPoint at;
    EXPECT_FALSE(MouseHook::GetButtonDownPoint(at));
    // A press on the caption leaves no point behind, so the query still answers false.
    Mouse(WM_LBUTTONDOWN, 10, 20, HTCAPTION);
    EXPECT_FALSE(MouseHook::GetButtonDownPoint(at));
    Mouse(WM_LBUTTONDOWN, 30, 40, 1);
    ASSERT_TRUE(MouseHook::GetButtonDownPoint(at));
    EXPECT_EQ(at.x, 30);
    EXPECT_EQ(at.y, 40);
    Mouse(WM_LBUTTONUP, 30, 40, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(gCalls[i], 1) << i;
    EXPECT_EQ(gCalls[5], 0);
    MouseHook::Uninstall();
    EXPECT_FALSE(MouseHook::IsInstalled());
    Mouse(WM_LBUTTONUP, 0, 0, 1);
    EXPECT_EQ(gCalls[0], 1); // no longer hooked
}

} // namespace
