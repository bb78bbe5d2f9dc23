// Shared pieces of the dialog tests: a fixture that starts each test with an empty script and
// transcript, with the transcript helpers of testkit.
#ifndef TESTS_MFC_DIALOGS_DIALOGTESTSUPPORT_H
#define TESTS_MFC_DIALOGS_DIALOGTESTSUPPORT_H

#include "AfxWin.h"
#include "TranscriptReader.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class DialogTest : public ::testing::Test, protected lvtest::TranscriptReader {
protected:
    void SetUp() override {
        lvui::ClearScript();
        lvui::ClearTranscript();
    }
    void TearDown() override {
        AfxSetDialogShownHook(nullptr);
        lvui::ClearScript();
        lvui::ClearTranscript();
        EXPECT_EQ(CWnd::GetActiveWindow(), nullptr) << "a modal window outlived its DoModal";
    }
};

#endif
