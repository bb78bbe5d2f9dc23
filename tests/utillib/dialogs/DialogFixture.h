// Shared pieces of the dialog tests: the library and the UI broker as loaded, tokens from the test
// PKI's responder, and reading what the transcript shows.
#ifndef TESTS_UTILLIB_DIALOGS_DIALOGFIXTURE_H
#define TESTS_UTILLIB_DIALOGS_DIALOGFIXTURE_H

#include "AfxWin.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TsaResponder.h"
#include "UtilCertsFixture.h"

#include <optional>
#include <string>
#include <vector>

namespace dialogtests {

using lvtest::Bytes;

class DialogTest : public utilcerts::LibraryTest {
protected:
    lvtest::TempDir dir;
    lvtest::StandardPki pki{dir.Path() / "pki", "http://127.0.0.1:9"};
    const Bytes data = lvtest::ToBytes("a document under a time stamp\n");

    void SetUp() override {
        utilcerts::LibraryTest::SetUp();
        AfxSetCertificateViewerCommand(""); // the transcript shows what a viewer would
    }
    void TearDown() override {
        AfxSetDialogShownHook(nullptr);
        AfxSetCertificateViewerCommand(nullptr);
        EXPECT_EQ(CWnd::GetActiveWindow(), nullptr) << "a dialog outlived its export";
        utilcerts::LibraryTest::TearDown();
        lvui::ClearTranscript();
    }

    Bytes MakeToken(const lvtest::TsaOptions& options = {}, bool certReq = true) const {
        lvtest::TsaResponder responder(pki.tsa, {&pki.inter}, options);
        return responder.MakeToken(lvtest::TsaResponder::Digest(data, "sha256"), "sha256", certReq);
    }

    // The first showing of a dialog with this title, as the transcript recorded it.
    static std::optional<std::string> Shown(const std::string& caption, std::size_t which = 0) {
        for (const lvui::Entry& e : lvui::Transcript())
            if (e.kind == "Dialog" && e.caption == caption && which-- == 0) return e.text;
        return std::nullopt;
    }

    // The line of a control ("edit 1046: ...") as shown, or "" when it is not shown.
    static std::string Line(const std::string& text, const std::string& start) {
        std::size_t at = text.find(start);
        if (at == std::string::npos || (at != 0 && text[at - 1] != '\n')) return std::string();
        std::size_t end = text.find('\n', at);
        while (end != std::string::npos && text.compare(end + 1, 4, "    ") == 0)
            end = text.find('\n', end + 1);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
};

} // namespace dialogtests

#endif
