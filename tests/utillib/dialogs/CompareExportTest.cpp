// Comparing the verified token with a token file and exporting it, through the tabbed result's
// third page.
#include "CDlgCompareTST.h"
#include "CDlgVerifiedPropEx.h"
#include "DialogFixture.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace dialogtests {
namespace {

class CompareExport : public DialogTest {
protected:
    // These members depend on their order: t is made from token, context points to t, and item
    // points to context. Members are initialised as declared, so moving one up would make it use
    // another that isn't ready.
    const Bytes token = MakeToken();
    TimeStampToken t = utilcerts::Token(token);
    SignaturePropertiesContext context{&t, nullptr};
    SignaturePropertiesItem item{2501, {1, 2513, 2515}, &context, nullptr};

    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = dir.File(name);
        lvtest::WriteFileBytes(path, bytes);
        return path;
    }
    // Chooses the file on the third page, then compares it.
    void Compare(const std::string& path) {
        // Each answer is used up by the step before it: clicking 6034 asks for a file and takes
        // the FILE line, and 6035 then compares with that choice.
        Script({"TAB 2", "CLICK 6034", ("FILE " + path).c_str(), "CLICK 6035", "OK"});
        ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1);
    }
    // A window that was not shown yields a fallback text, so the test fails on its expectation
    // instead of throwing.
    std::string ResultShown() const { return Shown("Comparison Result of Time-Stamp Token").value_or(""); }
};

TEST_F(CompareExport, IdenticalFileMatches) {
    Compare(Write("same.tst", token));
    const std::string s = ResultShown();
    EXPECT_EQ(Line(s, "edit 6037:"),
              "edit 6037: Verified time-stamp token has been matched with chosen time-stamp token.");
    // Each outcome has a picture control of its own: 1048 for a match, 1049 for a difference, 1050
    // for a file that can't be opened.
    EXPECT_TRUE(Has(s, "picture 1048: bitmap 1003"));
    EXPECT_FALSE(Has(s, "picture 1049"));
    // The chosen path is shown and Compare is on.
    const std::string page = Shown("Signature Properties", 2).value_or("");
    EXPECT_EQ(Line(page, "edit 6033:"), "edit 6033: " + dir.File("same.tst"));
    EXPECT_EQ(Line(page, "button 6035:"), "button 6035: Compare Time-Stamp Token (C)");
}

TEST_F(CompareExport, DifferentFilesDoNotMatch) {
    // The variants separate length from content: one is a prefix of the token, one has the token
    // as its prefix, and one has equal length with a single bit flipped. An empty file counts as
    // different, not as unreadable.
    Bytes shorter(token.begin(), token.end() - 1);
    Bytes longer = token;
    longer.push_back(0x00);
    Bytes changed = token;
    changed[changed.size() / 2] ^= 0x01;
    for (const auto& [name, bytes] : {std::pair<const char*, Bytes>{"short.tst", shorter},
                                      {"long.tst", longer},
                                      {"changed.tst", changed},
                                      {"empty.tst", Bytes{}}}) {
        // Without clearing, ResultShown could find the window of the previous round and let a
        // wrong result pass.
        lvui::ClearTranscript();
        lvui::ClearScript();
        Compare(Write(name, bytes));
        const std::string s = ResultShown();
        EXPECT_EQ(Line(s, "edit 6037:"),
                  "edit 6037: Verified time-stamp token has not been matched with chosen time-stamp token.")
            << name;
        EXPECT_TRUE(Has(s, "picture 1049: bitmap 1004")) << name;
    }
}

TEST_F(CompareExport, VanishedFileCannotBeOpened) {
    // The dialog is driven step by step, so that the file can go between choosing and comparing.
    const std::string path = Write("gone.tst", token);
    CDlgVerifiedPropEx dialog(2501, &t, nullptr, &item.check, nullptr);
    ASSERT_TRUE(dialog.Create(CDlgVerifiedPropEx::IDD));
    dialog.ShowWindow(SW_SHOW);
    ASSERT_TRUE(AfxDoUserAction(&dialog, "TAB 2"));
    // Scripts just the file choice, because the clicks are made directly on the dialog here.
    Script({("FILE " + path).c_str()});
    ASSERT_TRUE(AfxDoUserAction(&dialog, "CLICK 6034"));
    std::filesystem::remove(path);
    ASSERT_TRUE(AfxDoUserAction(&dialog, "CLICK 6035"));
    dialog.DestroyWindow();
    const std::string s = ResultShown();
    EXPECT_EQ(Line(s, "edit 6037:"), "edit 6037: Cannot open the time-stamp token file to compare.");
    EXPECT_TRUE(Has(s, "picture 1050: bitmap 1005"));
}

TEST_F(CompareExport, ComparisonRulesDirectly) {
    // The function has three results: 1 for identical bytes, 0 for different ones and 2 when the
    // file can't be read. The dialog turns these into its three messages.
    EXPECT_EQ(keldorutil::CompareTokenFile(Write("a.tst", token).c_str(), t), 1);
    Bytes longer = token;
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_EQ(keldorutil::CompareTokenFile(Write("b.tst", longer).c_str(), t), 0);
    EXPECT_EQ(keldorutil::CompareTokenFile(dir.File("missing.tst").c_str(), t), 2);
    EXPECT_EQ(keldorutil::CompareTokenFile(dir.Path().c_str(), t), 2); // a folder cannot be read
    EXPECT_EQ(keldorutil::CompareTokenFile("", t), 2);
}

TEST_F(CompareExport, ExportWritesTheTokenAndOpensItsFolder) {
    // The name is given without an extension; the export adds ".tst", as the path read back below
    // shows.
    Script({"TAB 2", "CLICK 6036", ("FILE " + dir.File("exported")).c_str(), "OK"});
    ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1);
    EXPECT_EQ(lvtest::ReadFileBytes(dir.File("exported.tst")), token);
    EXPECT_EQ(Line(Shown("Export Result of Time-Stamp Token").value_or(""), "edit 6038:"),
              "edit 6038: Time-stamp token file has been exported.");
    auto shell = Entries("Shell");
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].caption, "open");
    // Opens the folder with a trailing slash, not the exported file itself.
    EXPECT_EQ(shell[0].text, "EXPLORER.EXE " + dir.Path().string() + "/");
}

TEST_F(CompareExport, ExportToAReadOnlyFolderFailsAndKeepsWhatWasThere) {
    const std::filesystem::path locked = dir.Path() / "locked";
    std::filesystem::create_directory(locked);
    std::string target = (locked / "old.tst").string();
    lvtest::WriteFileBytes(target, lvtest::ToBytes("the user's old token"));
    ::chmod(locked.c_str(), 0555);
    // Asks the system instead of relying on the mode, since a privileged user can write in spite
    // of 0555.
    const bool permissionsHold = ::access(locked.c_str(), W_OK) != 0;
    if (!permissionsHold) target = "/proc/exported.tst"; // rights that ignore modes: a folder nobody can write
    // The old file already exists in the locked folder, so YES is there to agree to replacing it;
    // the failure must come from the writing.
    Script({"TAB 2", "CLICK 6036", ("FILE " + target).c_str(), "YES", "OK"});
    ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(Line(Shown("Export Result of Time-Stamp Token").value_or(""), "edit 6038:"),
              "edit 6038: Failed to export the time-stamp token file.");
    EXPECT_TRUE(Entries("Shell").empty()); // no folder window
    // Reads the old file by its own path, because target may have been switched to the other
    // folder.
    EXPECT_EQ(lvtest::ReadFileBytes(locked / "old.tst"), lvtest::ToBytes("the user's old token"));
}

TEST_F(CompareExport, AFailedReplaceLeavesTheTargetAsItWas) {
    // A folder where the file should go: the rename fails, and the folder and its contents stay.
    const std::filesystem::path folder = dir.Path() / "taken.tst";
    std::filesystem::create_directory(folder);
    lvtest::WriteFileBytes(folder / "inside", lvtest::ToBytes("kept"));
    EXPECT_FALSE(keldorutil::ExportTokenFile(folder.c_str(), t));
    EXPECT_EQ(lvtest::ReadFileBytes(folder / "inside"), lvtest::ToBytes("kept"));
    // Looks for the target's name followed by a further dot, which the folder "taken.tst" itself
    // doesn't match.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find("taken.tst."), std::string::npos) << "a temporary file was left";
}

TEST_F(CompareExport, ExportOverAReadOnlyFileFails) {
    const std::string existing = Write("readonly.tst", lvtest::ToBytes("keep me"));
    ::chmod(existing.c_str(), 0444);
    if (::access(existing.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore file permissions";
    // On POSIX a rename needs write access to the folder, not to the file it replaces. A plain
    // replace would therefore succeed here, so the export has to respect the file's own mode.
    EXPECT_FALSE(keldorutil::ExportTokenFile(existing.c_str(), t));
    EXPECT_EQ(lvtest::ReadFileBytes(existing), lvtest::ToBytes("keep me"));
    // A new name in the same folder works, which rules out the folder as the cause of the refusal.
    EXPECT_TRUE(keldorutil::ExportTokenFile(dir.File("fresh.tst").c_str(), t));
    EXPECT_EQ(lvtest::ReadFileBytes(dir.File("fresh.tst")), token);
}

TEST_F(CompareExport, CancelledExportDoesNothing) {
    // CANCEL answers the file choice, and the last OK closes the properties window. The call still
    // returns 1, so a caller can't tell from it that nothing was exported.
    Script({"TAB 2", "CLICK 6036", "CANCEL", "OK"});
    ASSERT_EQ(KELDORUPRVShowSignaturePropEx3(nullptr, &item, 1), 1);
    EXPECT_FALSE(Shown("Export Result of Time-Stamp Token"));
    EXPECT_TRUE(Entries("Shell").empty());
}

} // namespace
} // namespace dialogtests
