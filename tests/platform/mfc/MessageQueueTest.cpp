// Hidden windows get their timers and posted messages through the UI broker's queue: timers when
// the virtual clock moves, posts when the queue is pumped; nothing reaches a window once it is
// destroyed, and windows of other layers still reach the broker's own dispatcher.
#include "Afx.h"
#include "AfxWin.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Window handlers and the broker's dispatcher write to this one list, so its order is the order of
// delivery across both.
std::vector<std::string> gHeard;

class MessageWindow : public CWnd {
public:
    afx_msg void OnTimer(UINT_PTR id) { gHeard.push_back("timer " + std::to_string(id)); }
    afx_msg LRESULT OnDeferred(WPARAM w, LPARAM l) {
        gHeard.push_back("0x500 " + std::to_string(w) + " " + std::to_string(l));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
// Timer messages go to OnTimer and 0x500 to OnDeferred; the rest is left to CWnd.
BEGIN_MESSAGE_MAP(MessageWindow, CWnd)
ON_WM_TIMER()
ON_MESSAGE(0x500, &MessageWindow::OnDeferred)
END_MESSAGE_MAP()

void Other(void* window, unsigned message, unsigned long wParam, long) {
    gHeard.push_back("other " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) + " " +
                     std::to_string(message) + " " + std::to_string(wParam));
}

class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list outlives each test, so it must be emptied before the next one counts entries.
        gHeard.clear();
        LVUISetDispatcher(&Other);
        ASSERT_TRUE(window_.CreateEx(0, nullptr, "LVMessageWindow", 0, 0, 0, 0, 0, nullptr, 0));
    }
    void TearDown() override {
        // One test destroys the window itself, so the handle is checked before destroying it here.
        if (window_.m_hWnd != nullptr) window_.DestroyWindow();
        LVUISetDispatcher(nullptr);
    }
    MessageWindow window_;
};

TEST_F(MessageQueueTest, ATimerFiresOnTheVirtualClockUntilKilled) {
    ASSERT_EQ(window_.SetTimer(150, 1000, nullptr), 150u);
    // At 999 of 1000 milliseconds nothing is due. One more completes the first period and another
    // 1000 the second, hence two entries.
    LVUIAdvanceClock(999);
    EXPECT_TRUE(gHeard.empty());
    LVUIAdvanceClock(1);
    LVUIAdvanceClock(1000);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"timer 150", "timer 150"}));
    EXPECT_TRUE(window_.KillTimer(150));
    // Five periods pass here, so a timer that survived KillTimer would show up in the list.
    LVUIAdvanceClock(5000);
    EXPECT_EQ(gHeard.size(), 2u);
    EXPECT_FALSE(window_.KillTimer(150));
}

TEST_F(MessageQueueTest, APostedMessageArrivesWhenTheQueueIsPumped) {
    ASSERT_TRUE(PostMessageA(window_.m_hWnd, 0x500, 7, 9));
    EXPECT_TRUE(gHeard.empty()) << "posting does not deliver";
    EXPECT_EQ(LVUIPumpMessages(), 1u);
    EXPECT_EQ(gHeard, std::vector<std::string>{"0x500 7 9"});
}

TEST_F(MessageQueueTest, NothingReachesADestroyedWindow) {
    // A timer and a post are both outstanding when the window goes. The 100 milliseconds would
    // cover ten periods of the timer.
    window_.SetTimer(3, 10, nullptr);
    window_.PostMessage(0x500, 1, 2);
    window_.DestroyWindow();
    LVUIAdvanceClock(100);
    EXPECT_TRUE(gHeard.empty()) << ::testing::PrintToString(gHeard);
    EXPECT_FALSE(PostMessageA(window_.m_hWnd, 0x500, 0, 0));
}

TEST_F(MessageQueueTest, WindowsOfOtherLayersStillReachTheDispatcher) {
    // The address of a local int stands in for a window that no CWnd owns. Other only prints the
    // address and never reads through it.
    int foreign = 0;
    LVUIPostMessage(&foreign, 0x400, 5, 0);
    window_.PostMessage(0x500, 1, 2);
    LVUIPumpMessages();
    ASSERT_EQ(gHeard.size(), 2u);
    // 0x400 is printed in decimal as 1024. The two entries keep the order of posting although they
    // take different routes.
    EXPECT_EQ(gHeard[0], "other " + std::to_string(reinterpret_cast<std::uintptr_t>(&foreign)) + " 1024 5");
    EXPECT_EQ(gHeard[1], "0x500 1 2");
}

} // namespace
