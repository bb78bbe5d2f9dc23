// Shared pieces of the dialog tests: a fixture that starts each test with an empty script and
// transcript, and transcript helpers.
#ifndef TESTS_MFC_DIALOGS_DIALOGTESTSUPPORT_H
#define TESTS_MFC_DIALOGS_DIALOGTESTSUPPORT_H

#include "AfxWin.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class DialogTest : public ::testing::Test {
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

    static void Script(std::initializer_list<const char*> actions, const std::string& match = std::string()) {
        for (const char* a : actions) ASSERT_TRUE(lvui::ScriptAction(a, match)) << a;
    }

    // The transcript entries of one kind, in order.
    static std::vector<lvui::Entry> Entries(const std::string& kind) {
        std::vector<lvui::Entry> out;
        for (const lvui::Entry& e : lvui::Transcript())
            if (e.kind == kind) out.push_back(e);
        return out;
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

#endif
