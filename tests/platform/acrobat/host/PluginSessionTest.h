// What the host suites with plug-ins share: a session over an empty script and transcript, the
// test plug-ins loaded from their folder and started, and everything ended after each test.
#ifndef TESTS_PLATFORM_ACROBAT_HOST_PLUGINSESSIONTEST_H
#define TESTS_PLATFORM_ACROBAT_HOST_PLUGINSESSIONTEST_H

#include "Acrohost.h"
#include "TempDir.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <memory>

class PluginSessionTest : public ::testing::Test {
protected:
    // dispatch stands in for the window layer.
    void StartSession(LVUIDispatchProc dispatch) {
        lvui::ClearScript();
        lvui::ClearTranscript();
        LVUISetDispatcher(dispatch);
        session_ = std::make_unique<acrohost::Session>();
        plugins_.LoadFolder(ACROHOST_TEST_PLUGINS);
        plugins_.Start();
    }
    void TearDown() override {
        session_->Finish();
        plugins_.Unload();
        lvui::ClearScript();
    }

    lvtest::TempDir dir_;
    std::unique_ptr<acrohost::Session> session_;
    acrohost::PluginSet plugins_;
};

#endif
