// Scripting the UI broker's answers and reading its transcript in tests. Header only: a test
// program that includes it links the UI broker (lvui) and GoogleTest. A fixture derives from
// TranscriptReader so that the helpers read as its own.
#ifndef TESTKIT_TRANSCRIPTREADER_H
#define TESTKIT_TRANSCRIPTREADER_H

#include "UiBroker.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace lvtest {

struct TranscriptReader {
    // Queues each action for the window whose caption or text holds match; the test fails on an
    // action the broker does not take.
    static void Script(std::initializer_list<const char*> actions, const std::string& match = std::string()) {
        for (const char* a : actions)
            ASSERT_TRUE(lvui::ScriptAction(a, match)) << a;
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

} // namespace lvtest

#endif
