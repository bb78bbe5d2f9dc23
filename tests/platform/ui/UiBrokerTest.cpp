/*
 * Drives message boxes, dialogs and scripted actions through one broker and checks what comes
 * back. Queued answers and actions go in, the button or action text comes out, and a transcript
 * records what was shown. The queue and the transcript are reached through free functions, not
 * through the fixture, so a test queues its entries first, shows the element next and reads the
 * transcript last.
 */
#include "Win32TestSupport.h"
#include "UiBroker.h"
#include "Win32Api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// An answer left in the queue would be taken by the next test's box, so both stores are emptied
// before and after each test.
class Broker : public ::testing::Test {
protected:
    void SetUp() override {
        lvui::ClearScript();
        lvui::ClearTranscript();
    }
    void TearDown() override {
        lvui::ClearScript();
        lvui::ClearTranscript();
    }
};

TEST_F(Broker, DefaultButtonAnswersWithoutScript) {
    EXPECT_EQ(MessageBoxA(nullptr, "a", "T", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "b", "T", MB_YESNO | MB_ICONQUESTION), IDYES);
    // The flag counts buttons in the order of the box: the second of Yes and No is No, the third
    // of Yes, No and Cancel is Cancel. A flag past the last button falls back to the first.
    EXPECT_EQ(MessageBoxA(nullptr, "c", "T", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "d", "T", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "e", "T", MB_OKCANCEL | MB_DEFBUTTON4), IDOK); // no 4th button
    auto t = lvui::Transcript();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[1].kind, "MessageBox");
    EXPECT_EQ(t[1].caption, "T");
    EXPECT_EQ(t[1].text, "b");
    EXPECT_EQ(t[1].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_FALSE(t[1].scripted);
}

TEST_F(Broker, ScriptedAnswersByOrderAndByText) {
    // Queued ahead of the plain answer but not blocking it: an entry whose text does not occur in
    // the box waits for a later one.
    lvui::ScriptAnswer(IDNO, "cancel");
    lvui::ScriptAnswer(IDCANCEL);
    // The first box does not mention "cancel": it takes the unmatched answer.
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", "T", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "Do you wish to cancel?", "T", MB_YESNO), IDNO);
    EXPECT_EQ(LVUIPendingAnswers(), 0u);
    // An answer the box has no button for is not taken.
    lvui::ScriptAnswer(IDRETRY);
    EXPECT_EQ(MessageBoxA(nullptr, "x", "T", MB_OK), IDOK);
    auto t = lvui::Transcript();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(t[0].scripted);
    EXPECT_FALSE(t[2].scripted);
}

TEST_F(Broker, ScriptFileAndTranscriptFile) {
    TempDir dir;
    // Only two of the five lines count: the comment and the blank line are passed over. The part
    // after the bar is the text to match, and the answer word is read in either case.
    WriteFileText(dir / "answers.txt", "# answers\nNO|damaged\n\nok\n");
    ASSERT_EQ(LVUILoadScriptFile((dir / "answers.txt").c_str()), 2);
    LVUISetTranscriptFile((dir / "transcript.txt").c_str());
    EXPECT_EQ(MessageBoxA(nullptr, "Log damaged\nsecond line", "Cap", MB_YESNO), IDNO);
    // The default button here is Cancel, so OK can only have come from the script.
    EXPECT_EQ(MessageBoxA(nullptr, "fine", "Cap", MB_OKCANCEL | MB_DEFBUTTON2), IDOK);
    LVUISetTranscriptFile(nullptr);
    // 7 is IDNO and 1 is IDOK. A line break in the text is written as a backslash and an n, which
    // keeps each box on one line.
    EXPECT_EQ(ReadFileText(dir / "transcript.txt"),
              "[MessageBox] Cap: Log damaged\\nsecond line -> 7 (scripted)\n[MessageBox] Cap: fine -> 1 (scripted)\n");
    // A file that cannot be opened gives -1, which a caller can tell from a count of entries.
    EXPECT_EQ(LVUILoadScriptFile((dir / "none.txt").c_str()), -1);
}

TEST_F(Broker, OtherElementsAreRecorded) {
    // With nothing queued the last argument comes back as the answer. The scripted text below
    // matches the caption, as the text passed is empty.
    EXPECT_EQ(LVUIShow("Dialog", "Preferences", "", IDOK), IDOK);
    lvui::ScriptAnswer(IDCANCEL, "Preferences");
    EXPECT_EQ(LVUIShow("Dialog", "Preferences", "", IDOK), IDCANCEL);
    auto t = lvui::Transcript();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].kind, "Dialog");
}

} // namespace

namespace {

// The scripted actions, with the same clean broker.
class BrokerActions : public Broker {};

// The action is first in the queue, yet the box takes the No behind it. An action is handed out
// once, with its command word in capitals.
TEST_F(BrokerActions, MessageBoxesPassOverDialogActions) {
    ASSERT_TRUE(lvui::ScriptAction("click 6015"));
    lvui::ScriptAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Replace?", "T", MB_YESNO), IDNO);
    std::string action;
    ASSERT_TRUE(lvui::TakeAction("Signature Properties", "", action));
    EXPECT_EQ(action, "CLICK 6015");
    EXPECT_FALSE(lvui::TakeAction("Signature Properties", "", action));
}

// The mismatch leaves the answer queued. The second dialog matches by its caption and gets
// IDCANCEL as the digits "2".
TEST_F(BrokerActions, DialogsTakePlainAnswersAsNumbers) {
    lvui::ScriptAnswer(IDCANCEL, "Comparison");
    std::string action;
    EXPECT_FALSE(lvui::TakeAction("Signature Properties", "edit 1046: valid", action));
    ASSERT_TRUE(lvui::TakeAction("Comparison Result", "", action));
    EXPECT_EQ(action, "2");
}

TEST_F(BrokerActions, UnknownTextsAreNotQueued) {
    EXPECT_FALSE(lvui::ScriptAction("DANCE 3"));
    EXPECT_FALSE(lvui::ScriptAction(""));
    EXPECT_EQ(LVUIPendingAnswers(), 0u);
    EXPECT_TRUE(lvui::ScriptAction("yes")); // a plain answer
    // The default is No, so Yes shows that the word was queued as an answer.
    EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "T", MB_YESNO | MB_DEFBUTTON2), IDYES);
}

TEST_F(BrokerActions, ASmallBufferTakesNothing) {
    ASSERT_TRUE(lvui::ScriptAction("FILE /tmp/some folder/token.tst"));
    char small[8];
    // The result is the full length without the NUL, not the number of bytes copied, so a caller
    // can come back with a larger buffer. Had the entry been dropped here, the action would be
    // lost.
    long n = LVUITakeAction("Open", "", small, sizeof small);
    EXPECT_EQ(n, static_cast<long>(std::strlen("FILE /tmp/some folder/token.tst")));
    EXPECT_EQ(LVUIPendingAnswers(), 1u);
    std::string action;
    ASSERT_TRUE(lvui::TakeAction("Open", "", action));
    EXPECT_EQ(action, "FILE /tmp/some folder/token.tst");
}

TEST_F(BrokerActions, ScriptFilesMixAnswersAndActionsAndTheTranscriptFileShowsDialogs) {
    TempDir dir;
    WriteFileText(dir / "answers.txt", "TAB 2|Signature\ntext 1010  250 \nNO\nnonsense\n");
    // The unknown last line is left out of the count and does not stop the load.
    ASSERT_EQ(LVUILoadScriptFile((dir / "answers.txt").c_str()), 3);
    std::string action;
    ASSERT_TRUE(lvui::TakeAction("Signature Properties", "", action));
    EXPECT_EQ(action, "TAB 2");
    ASSERT_TRUE(lvui::TakeAction("Preferences", "", action));
    EXPECT_EQ(action, "TEXT 1010  250 "); // a typed text keeps its blanks
    LVUISetTranscriptFile((dir / "transcript.txt").c_str());
    // A dialog's text goes on lines of its own, each moved in by four blanks, so "    two" ends up
    // behind eight. An action stays on one line with its result.
    LVUIRecord("Dialog", "Settings", "button 1: OK\nedit 1046: one\n    two", 0, 0);
    LVUIRecord("Action", "Settings", "CLICK 1", 1, 0);
    LVUISetTranscriptFile(nullptr);
    EXPECT_EQ(
        ReadFileText(dir / "transcript.txt"),
        "[Dialog] Settings\n    button 1: OK\n    edit 1046: one\n        two\n[Action] Settings: CLICK 1 -> 1\n");
}

} // namespace
