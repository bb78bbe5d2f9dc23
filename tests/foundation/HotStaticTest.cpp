// The hyperlink control drawn through the drawing layer, driven by the pointer and clicks.
#include "CHotStatic.h"
#include "HeadlessUi.h"
#include "UiBroker.h"
#include "Win32Gdi.h"
#include "Win32Input.h"

#include <gtest/gtest.h>

namespace {

enum class Hue { Blue, Red, Purple };

// Pixels of the painted text clearly of that hue (the glyphs' edges blend into the white).
int CountHue(HWND window, Hue hue) {
    // A window without a surface counts as 0 pixels. A check for "none of this hue" would then
    // pass too, so the tests pair it with a check that another hue is present.
    HBITMAP surface = AfxWindowSurface(window);
    if (surface == nullptr) return 0;
    BITMAP bm{};
    GetObjectA(surface, sizeof bm, &bm);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, surface);
    int n = 0;
    for (int y = 0; y < bm.bmHeight; ++y)
        for (int x = 0; x < bm.bmWidth; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            // A COLORREF keeps red in the low byte and blue in the third.
            const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            // The margin of 100 drops pale edge pixels: (200, 200, 255) differs by only 55 and is
            // not counted, while pure blue differs by 255.
            if (hue == Hue::Blue && b - r > 100 && b - g > 100) ++n;
            if (hue == Hue::Red && r - b > 100 && r - g > 100) ++n;
            // Purple needs red and blue nearly equal and green well below them, as in (128, 0,
            // 128). The bounds on red keep out white and near-black pixels.
            if (hue == Hue::Purple && r < 200 && r > 60 && std::abs(r - b) < 20 && g < r - 40) ++n;
        }
    DeleteDC(dc);
    return n;
}

class HotStatic : public ::testing::Test {
protected:
    // The order matters: the dialog must exist before its item can be subclassed, and the link is
    // painted before a test counts pixels. Clearing the transcript first keeps entries of earlier
    // tests out of Shells.
    void SetUp() override {
        lvui::ClearTranscript();
        ASSERT_TRUE(dialog_.Create(900));
        ASSERT_TRUE(link_.SubclassDlgItem(1001, &dialog_));
        link_.UpdateWindow();
        link_.GetWindowRect(&rect_);
    }
    void TearDown() override { dialog_.DestroyWindow(); }
    void MoveTo(int x, int y) { AfxMovePointer(POINT{x, y}); }
    // The number of shell calls recorded since SetUp.
    int Shells() const {
        int n = 0;
        for (const lvui::Entry& e : lvui::Transcript())
            n += e.kind == "Shell" ? 1 : 0;
        return n;
    }
    CDialog dialog_;
    CHotStatic link_;
    RECT rect_{};
};

TEST_F(HotStatic, TurnsRedWhileThePointerIsOverTheTextAndBlueWhenItLeaves) {
    // The pointer positions below are derived from the text width, so a width of zero would make
    // them meaningless.
    ASSERT_GT(link_.GetTextWidth(), 0);
    EXPECT_GT(CountHue(link_, Hue::Blue), 0);
    EXPECT_EQ(CountHue(link_, Hue::Red), 0);
    EXPECT_EQ(link_.GetStyle() & SS_NOTIFY, SS_NOTIFY);

    MoveTo(rect_.left + 2, rect_.top + 5);
    EXPECT_TRUE(link_.IsHovering());
    EXPECT_GT(CountHue(link_, Hue::Red), 0);
    EXPECT_EQ(CountHue(link_, Hue::Blue), 0);

    MoveTo(rect_.left + 2, rect_.bottom + 40); // off the control: the leave notification
    EXPECT_FALSE(link_.IsHovering());
    EXPECT_GT(CountHue(link_, Hue::Blue), 0);
    EXPECT_EQ(CountHue(link_, Hue::Red), 0);

    MoveTo(rect_.left + 2, rect_.top + 5);
    ASSERT_TRUE(link_.IsHovering());
    // Hovering depends on the width of the text, not on the control's rectangle, so leaving the
    // text is enough to end it.
    MoveTo(rect_.left + link_.GetTextWidth() + 3, rect_.top + 5); // right of the text, still inside
    EXPECT_FALSE(link_.IsHovering());
    EXPECT_EQ(CountHue(link_, Hue::Red), 0);
}

TEST_F(HotStatic, OnlyAClickOnTheTextOpensItsTextAndTheLinkTurnsPurple) {
    MoveTo(rect_.left + link_.GetTextWidth() + 3, rect_.top + 5);
    // The click itself is delivered, yet it opens nothing because the pointer is beside the text.
    ASSERT_TRUE(lvmfc::ClickControl(&link_));
    EXPECT_EQ(Shells(), 0);
    EXPECT_FALSE(link_.IsVisited());

    MoveTo(rect_.left + 2, rect_.top + 5);
    ASSERT_TRUE(lvmfc::ClickControl(&link_));
    ASSERT_EQ(Shells(), 1);
    for (const lvui::Entry& e : lvui::Transcript())
        if (e.kind == "Shell") {
            EXPECT_EQ(e.caption, "open");
            EXPECT_EQ(e.text, "example.test/help");
        }
    EXPECT_TRUE(link_.IsVisited());
    // The pointer leaves first, so that the colour is counted without the hover state.
    MoveTo(rect_.left + 2, rect_.bottom + 40);
    EXPECT_GT(CountHue(link_, Hue::Purple), 0);
    EXPECT_EQ(CountHue(link_, Hue::Blue), 0);
}

TEST_F(HotStatic, TheLinkCursorShowsOnlyWhileHovering) {
    // The address of a local serves as a unique cursor handle; the test only compares it and never
    // reads through it.
    int cursor = 0;
    HCURSOR hand = &cursor;
    link_.SetLinkCursor(hand);
    // Starting from no cursor shows that a move beside the text does not set the link cursor.
    SetCursor(nullptr);
    MoveTo(rect_.left + link_.GetTextWidth() + 3, rect_.top + 5);
    EXPECT_EQ(GetCursor(), nullptr);
    MoveTo(rect_.left + 2, rect_.top + 5); // the first move starts the hover, the next shows it
    MoveTo(rect_.left + 3, rect_.top + 5);
    EXPECT_EQ(GetCursor(), hand);
}

} // namespace
