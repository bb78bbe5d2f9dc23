// File dialogs: the chosen path, the checks the Windows dialogs make before they accept it.
#include "DialogTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Each test works in a directory of its own, so a name like missing.tst is certain to be missing
// and files left by one test cannot change the checks of another.
class FileDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "lvfiledlgXXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and is the real path only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure instead of throwing, so the base
        // TearDown still runs and resets the hook, script and transcript.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        DialogTest::TearDown();
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // The unnamed stream is closed at the end of the statement, so the one-byte file is complete
    // before the dialog looks for it.
    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }

    std::string m_dir;
};

const char* const kFilter = "Time-Stamp Token Files (*.tst)|*.tst|All Files (*.*)|*.*||";

TEST_F(FileDialogTest, OpenInsistsOnAnExistingFile) {
    Touch(Path("token.tst"));
    // One DoModal uses up both answers: the first path is refused with a message box, then the
    // dialog asks again and takes the second.
    Script({("FILE " + Path("missing.tst")).c_str(), ("FILE " + Path("token.tst")).c_str()});
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, kFilter);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), Path("token.tst").c_str());
    EXPECT_EQ(dlg.GetFileName(), "token.tst");
    EXPECT_EQ(dlg.GetFileExt(), "tst");
    auto t = lvui::Transcript();
    ASSERT_GE(t.size(), 1u);
    EXPECT_EQ(t[0].kind, "FileDialog");
    EXPECT_EQ(t[0].caption, "Open");
    EXPECT_EQ(t[0].text, "File name: \nFiles of type: Time-Stamp Token Files (*.tst); All Files (*.*)");
    auto boxes = Entries("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Has(boxes[0].text, "missing.tst\nFile not found."));
}

TEST_F(FileDialogTest, NoAnswerCancels) {
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, kFilter);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(dlg.GetPathName().IsEmpty());
}

TEST_F(FileDialogTest, SaveAddsTheDefaultExtensionAndAsksBeforeReplacing) {
    struct Case {
        bool exists;
        int answer; // to the replace question; 0: none scripted
        INT_PTR result;
    };
    // With export.tst present, leaving the replace question unanswered cancels just as No does;
    // only Yes lets the save through.
    const Case cases[] = {{false, 0, IDOK}, {true, 0, IDCANCEL}, {true, IDNO, IDCANCEL}, {true, IDYES, IDOK}};
    for (const Case& c : cases) {
        // SetUp runs once for the whole loop, so each case clears the script and transcript
        // itself; otherwise the box count below would include boxes of earlier cases.
        lvui::ClearScript();
        lvui::ClearTranscript();
        std::filesystem::remove(Path("export.tst"));
        if (c.exists) Touch(Path("export.tst"));
        // The scripted name has no extension. The dialog adds "tst" first and then looks for
        // export.tst, which is why that name appears in the question.
        Script({("FILE " + Path("export")).c_str()});
        if (c.answer != 0) lvui::ScriptAnswer(c.answer, "already exists");
        CFileDialog dlg(FALSE, "tst", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, kFilter);
        EXPECT_EQ(dlg.DoModal(), c.result) << c.exists << " " << c.answer;
        if (c.result == IDOK) {
            EXPECT_EQ(dlg.GetPathName(), Path("export.tst").c_str());
        }
        auto boxes = Entries("MessageBox");
        EXPECT_EQ(boxes.size(), c.exists ? 1u : 0u);
        if (c.exists && !boxes.empty()) {
            EXPECT_EQ(boxes[0].text, "export.tst already exists.\nDo you want to replace it?");
            EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        }
    }
}

TEST_F(FileDialogTest, SaveIntoAMissingFolderIsRefused) {
    // No second path is scripted, so after the refusal the dialog runs out of answers and ends as
    // cancelled.
    Script({("FILE " + Path("no/such/folder/x.tst")).c_str()});
    CFileDialog dlg(FALSE, "tst", nullptr, OFN_OVERWRITEPROMPT, kFilter);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    auto boxes = Entries("MessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Has(boxes[0].text, "Path does not exist."));
}

TEST_F(FileDialogTest, RelativePathsCountFromTheCurrentFolder) {
    Touch(Path("rel.tst"));
    auto before = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    Script({"FILE rel.tst"});
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, kFilter);
    INT_PTR result = dlg.DoModal();
    // The current folder belongs to the whole process. It is restored before the ASSERT, which
    // returns at once on failure and would leave later tests in a deleted directory.
    std::filesystem::current_path(before);
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(std::filesystem::equivalent(dlg.GetPathName().GetString(), Path("rel.tst")), true);
}

} // namespace
