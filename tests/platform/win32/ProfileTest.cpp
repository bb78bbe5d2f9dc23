/*
 * Checks the ini calls, the settings folder and the basic file calls on real files in temporary
 * folders. Most ini tests put down the exact bytes, make the call and compare either the value
 * returned or the whole file afterwards. Readers may reuse what they parsed earlier in the same
 * process, so the order of writes and reads is itself under test. Errors are read from
 * GetLastError straight after the call that failed.
 */
#include "TestNames.h"
#include "Win32TestSupport.h"
#include "Win32Api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `expected` is unsigned like the result of the call, so a negative value is compared in its
// wrapped form: -5 is 4294967291.
struct IntCase {
    const char* fileText; // null: no file
    int defaultValue;
    UINT expected;
};

void PrintTo(const IntCase& c, std::ostream* os) {
    *os << (c.fileText ? lvtest::QuotedForTest(c.fileText) : "no file") << ", default " << c.defaultValue;
}

class ProfileIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ProfileIntTest, ReadsSignAndLeadingDigits) {
    TempDir dir;
    std::string ini = dir / "a.ini";
    // A null text leaves the path without a file, which is a different case from an empty file.
    if (GetParam().fileText) WriteFileText(ini, GetParam().fileText);
    EXPECT_EQ(GetPrivateProfileIntA("BASE", "NumMaxLog", GetParam().defaultValue, ini.c_str()), GetParam().expected)
        << (GetParam().fileText ? GetParam().fileText : "(no file)");
}

// The default stands in when the key is missing or its value is empty. A value that is there but
// has no leading digits gives 0: "abc" with default 3 reads as 0, and "0x10" stops at the x after
// its 0.
INSTANTIATE_TEST_SUITE_P(Table, ProfileIntTest,
                         ::testing::Values(IntCase{nullptr, 1000, 1000u},                               // no file
                                           IntCase{"[BASE]\r\nOther=5\r\n", 1000, 1000u},               // no key
                                           IntCase{"[Init]\r\nNumMaxLog=5\r\n", 7, 7u},                 // other section
                                           IntCase{"[BASE]\r\nNumMaxLog=99\r\n", 1000, 99u},            //
                                           IntCase{"[base]\r\n  numMAXlog  =  42  \r\n", 0, 42u},       // case, blanks
                                           IntCase{"[BASE]\nNumMaxLog=-5\n", 0, static_cast<UINT>(-5)}, // sign
                                           IntCase{"[BASE]\nNumMaxLog=+12\n", 0, 12u},                  //
                                           IntCase{"[BASE]\nNumMaxLog=10abc\n", 0, 10u},          // leading digits
                                           IntCase{"[BASE]\nNumMaxLog=abc\n", 3, 0u},             // no digits: 0
                                           IntCase{"[BASE]\nNumMaxLog=\n", 3, 3u},                // empty: default
                                           IntCase{"[BASE]\nNumMaxLog=\"77\"\n", 0, 77u},         // quoted
                                           IntCase{"[BASE]\nNumMaxLog=0x10\n", 5, 0u},            // decimal only
                                           IntCase{"[BASE]\nNumMaxLog=1\nNumMaxLog=2\n", 0, 1u}), // first wins
                         [](const ::testing::TestParamInfo<IntCase>& info) {
                             const IntCase& c = info.param;
                             const std::string file = c.fileText ? lvtest::TestNamePart(c.fileText) : "NoFile";
                             // The default is part of the name, as the names within a suite must
                             // differ.
                             return file + "_Default" + std::to_string(c.defaultValue);
                         });

TEST(Profile, StringDefaultsAndTruncation) {
    TempDir dir;
    std::string ini = dir / "a.ini";
    WriteFileText(ini, "[Action]\r\nTSServer=http://tsa.example/quenbrook/TSRequest\r\nProtocol=10\r\n");
    char buf[256];
    // The result is the length of the value without its NUL, 38 characters here.
    EXPECT_EQ(GetPrivateProfileStringA("Action", "TSServer", "x", buf, sizeof buf, ini.c_str()), 38u);
    EXPECT_STREQ(buf, "http://tsa.example/quenbrook/TSRequest");
    // A 2-byte buffer keeps one character.
    char two[2];
    EXPECT_EQ(GetPrivateProfileStringA("Action", "Protocol", "0", two, sizeof two, ini.c_str()), 1u);
    EXPECT_STREQ(two, "1");
    // Missing key: the default with its trailing blanks removed.
    EXPECT_EQ(GetPrivateProfileStringA("Action", "Missing", "dflt  ", buf, sizeof buf, ini.c_str()), 4u);
    EXPECT_STREQ(buf, "dflt");
    // A null default counts as an empty one.
    EXPECT_EQ(GetPrivateProfileStringA("Action", "Missing", nullptr, buf, sizeof buf, ini.c_str()), 0u);
    EXPECT_STREQ(buf, "");
}

TEST(Profile, ListsSectionsAndKeys) {
    TempDir dir;
    std::string ini = dir / "a.ini";
    WriteFileText(ini, "[One]\nA=1\nB=2\n[Two]\nC=3\n");
    char buf[64];
    // A null section lists the section names, each with its own NUL, and one more NUL closes the
    // list. The count takes in the NUL of each name but not the closing one: "One" and "Two" give
    // 4 + 4 = 8.
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf, n), std::string("One\0Two\0", 8));
    // A null key lists the keys of the section in the same form.
    n = GetPrivateProfileStringA("One", nullptr, "", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf, n), std::string("A\0B\0", 4));
    char small[4];
    // "A" and its NUL take two of the four bytes, and the other two must close the list, so
    // nothing of "B" fits. A result of size - 2 is how a caller learns that the list was cut.
    EXPECT_EQ(GetPrivateProfileStringA("One", nullptr, "", small, sizeof small, ini.c_str()), 2u); // size - 2
    EXPECT_EQ(std::string(small, 4), std::string("A\0\0\0", 4));
}

TEST(Profile, CutListAfterAnItemThatFilledTheBuffer) {
    // The first name and its NUL take all but the last byte; the next name is cut to nothing.
    TempDir dir;
    std::string ini = dir / "a.ini";
    WriteFileText(ini, "[One]\nAB=1\nC=2\n[Two]\n");
    // In the first case "One" and its NUL fill four of five bytes and the fifth closes the list,
    // yet the result is 3 and not 4, since the list was cut. In the second "AB" and its NUL fill
    // three of four and the result is 2. The expected strings are built with a length because they
    // contain NULs.
    struct Case {
        const char* section;
        DWORD size;
        std::string expected;
    } cases[] = {{nullptr, 5, std::string("One\0\0", 5)}, {"One", 4, std::string("AB\0\0", 4)}};
    for (const Case& c : cases) {
        std::vector<char> buffer(c.size, 'x'); // exactly the size given, so a write past it is caught
        EXPECT_EQ(GetPrivateProfileStringA(c.section, nullptr, "", buffer.data(), c.size, ini.c_str()), c.size - 2)
            << (c.section ? c.section : "(sections)");
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), c.expected);
    }
}

TEST(Profile, WriteKeepsOtherContentAndAddsSections) {
    TempDir dir;
    std::string ini = dir / "a.ini";
    WriteFileText(ini, "; comment\r\n[BASE]\r\nReadOnly=0\r\nNumMaxLog=1000\r\n\r\n[Other]\r\nX=y\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("BASE", "NumMaxLog", "200", ini.c_str()));
    // The section is found in another case and keeps its own spelling. The new key goes behind the
    // last key, before the blank line that parts the section from the next.
    ASSERT_TRUE(WritePrivateProfileStringA("base", "SaveOverWrite", "1", ini.c_str()));
    // A section the file does not have is added at the end, after a blank line.
    ASSERT_TRUE(WritePrivateProfileStringA("TimeFormat", "DateFormatNo", "3", ini.c_str()));
    EXPECT_EQ(ReadFileText(ini),
              "; comment\r\n[BASE]\r\nReadOnly=0\r\nNumMaxLog=200\r\nSaveOverWrite=1\r\n\r\n"
              "[Other]\r\nX=y\r\n\r\n[TimeFormat]\r\nDateFormatNo=3\r\n");
    // Removing a key and a section.
    ASSERT_TRUE(WritePrivateProfileStringA("BASE", "ReadOnly", nullptr, ini.c_str()));
    // A null value removes one key, a null key the whole section. The reads below get their
    // default for what is gone, while the last section is still there.
    ASSERT_TRUE(WritePrivateProfileStringA("Other", nullptr, nullptr, ini.c_str()));
    EXPECT_EQ(GetPrivateProfileIntA("BASE", "ReadOnly", 9, ini.c_str()), 9u);
    EXPECT_EQ(GetPrivateProfileIntA("Other", "X", 9, ini.c_str()), 9u);
    EXPECT_EQ(GetPrivateProfileIntA("TimeFormat", "DateFormatNo", 9, ini.c_str()), 3u);
}

TEST(Profile, WriteCreatesFileButNotFolder) {
    TempDir dir;
    std::string ini = dir / "new.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("Init", "FirstInit", "0", ini.c_str()));
    EXPECT_EQ(ReadFileText(ini), "[Init]\r\nFirstInit=0\r\n");
    std::string deep = dir / "missing/sub.ini";
    // Only the file is made, not the folder above it, and the error names the path as the cause.
    EXPECT_FALSE(WritePrivateProfileStringA("Init", "FirstInit", "0", deep.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Profile, ReadOnlyFileIsLeftAlone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    TempDir dir;
    std::string ini = dir / "ro.ini";
    WriteFileText(ini, "[A]\r\nK=1\r\n");
    ::chmod(ini.c_str(), 0444);
    // The folder is writable, and renaming a new file over an old one does not ask for the old
    // file's mode. The refusal therefore has to come from the mode of the file itself.
    EXPECT_FALSE(WritePrivateProfileStringA("A", "K", "2", ini.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadFileText(ini), "[A]\r\nK=1\r\n");
}

// A write keeps the line ends the file has: rewriting an LF file with CR LF would grow it past
// what the readers take. New lines get the ends of the file's first line.
TEST(Profile, WriteKeepsTheFilesLineEnds) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    // Each case gets the same three writes: change a key, add a key, add a section. An open last
    // line must be ended before a line is added behind it. In the mixed file the changed line
    // keeps its own LF, while the added lines take CR LF from the first line.
    const Case cases[] = {
        {"LF", "[BASE]\nReadOnly=0\n", "[BASE]\nReadOnly=1\nNumMaxLog=200\n\n[Init]\nFirstInit=0\n"},
        {"CR LF", "[BASE]\r\nReadOnly=0\r\n", "[BASE]\r\nReadOnly=1\r\nNumMaxLog=200\r\n\r\n[Init]\r\nFirstInit=0\r\n"},
        {"LF, last line open", "[BASE]\nReadOnly=0", "[BASE]\nReadOnly=1\nNumMaxLog=200\n\n[Init]\nFirstInit=0\n"},
        {"mixed", "[BASE]\r\nReadOnly=0\n; note\r\n",
         "[BASE]\r\nReadOnly=1\n; note\r\nNumMaxLog=200\r\n\r\n[Init]\r\nFirstInit=0\r\n"},
    };
    for (const Case& c : cases) {
        // The cases share one test, so the trace tells which of them failed.
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string ini = dir / "a.ini";
        WriteFileText(ini, c.before);
        ASSERT_TRUE(WritePrivateProfileStringA("BASE", "ReadOnly", "1", ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("BASE", "NumMaxLog", "200", ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("Init", "FirstInit", "0", ini.c_str()));
        EXPECT_EQ(ReadFileText(ini), c.after);
    }
}

// Settings of many sections, LF ends, `size` bytes long: a "[BASE]" section first, then filler.
std::string LargeIni(std::size_t size) {
    // These 21 bytes and the 12 fixed bytes of the last section make 33 the smallest `size` that
    // works. Below that the length of the padding would wrap round.
    std::string text = "[BASE]\nNumMaxLog=500\n";
    // A block is added only while more than 64 bytes are free. With a six-digit number it takes
    // 47, so at least 18 remain for the 12 fixed bytes of the last section and its padding.
    for (int i = 0; text.size() + 64 < size; ++i)
        text += "[Filler" + std::to_string(i) + "]\nKey=value of the filler section\n";
    text += "[Last]\n";
    // The 5 stands for "Pad=" and the line end. The padding takes up what is left, so the text
    // comes out at exactly `size` bytes.
    text += "Pad=" + std::string(size - text.size() - 5, 'x') + "\n";
    return text;
}

// What the readers take (16 MiB) is what a write may leave: a change that would make the file
// larger is refused and the file stays as it was; one that fits is made and reads back.
TEST(Profile, AWriteTheReadersWouldRefuseIsNotMade) {
    constexpr std::size_t kCap = 16u << 20;
    TempDir dir;
    const std::string ini = dir / "big.ini";
    // Four bytes below the cap of 16777216, so that the writes below can go just over it, stay
    // level or land on it.
    const std::string full = LargeIni(kCap - 4);
    WriteFileText(ini, full);
    // The first entry is the access time, the second the modification time.
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ini.c_str(), anHourAgo, 0), 0); // a settings file of earlier runs
    EXPECT_EQ(GetPrivateProfileIntA("BASE", "NumMaxLog", 0, ini.c_str()), 500u);
    // Cleared so that the error checked below must come from the refused write.
    SetLastError(ERROR_SUCCESS);
    // The line "SaveOverWrite=1" with its LF needs 16 bytes where 4 are free.
    EXPECT_FALSE(WritePrivateProfileStringA("BASE", "SaveOverWrite", "1", ini.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 16 MiB.
    EXPECT_TRUE(ReadFileText(ini) == full) << "the refused write left the file as it was";
    // The same length, and four bytes more, still fit.
    ASSERT_TRUE(WritePrivateProfileStringA("BASE", "NumMaxLog", "700", ini.c_str()));
    // Seven digits in place of three use up the four free bytes. The file is then exactly as large
    // as the cap, which is still allowed.
    ASSERT_TRUE(WritePrivateProfileStringA("BASE", "NumMaxLog", "7000000", ini.c_str()));
    // Its many LF lines stayed LF: CR LF ends would have pushed it far past the cap.
    const std::string written = ReadFileText(ini);
    EXPECT_EQ(written.size(), kCap);
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_EQ(GetPrivateProfileIntA("BASE", "NumMaxLog", 0, ini.c_str()), 7000000u);
    // The key is missing from the last section, so the default is what must come back, from the
    // far end of the file.
    EXPECT_EQ(GetPrivateProfileIntA("Last", "Missing", 9, ini.c_str()), 9u);
}

// The readers keep what they parsed only while the file is unchanged: every change is seen at
// once, also one that keeps the file's size, made right after a read or a write.
TEST(Profile, EveryChangeOfTheFileIsSeen) {
    TempDir dir;
    const std::string ini = dir / "a.ini";
    WriteFileText(ini, "[A]\nK=1\n");
    for (int round = 0; round < 20; ++round) {
        // One digit in each round keeps the file at the same size, so a change cannot be noticed
        // by size alone.
        const std::string value = std::to_string(round % 10);
        WriteFileText(ini, "[A]\nK=" + value + "\n"); // in place, same size
        EXPECT_EQ(GetPrivateProfileIntA("A", "K", -1, ini.c_str()), static_cast<UINT>(round % 10)) << round;
        // The digit differs from the one just read, 9 being followed by 0, so a stale value would
        // fail the read that follows.
        ASSERT_TRUE(WritePrivateProfileStringA("A", "K", std::to_string((round + 1) % 10).c_str(), ini.c_str()));
        EXPECT_EQ(GetPrivateProfileIntA("A", "K", -1, ini.c_str()), static_cast<UINT>((round + 1) % 10)) << round;
    }
    // Another file between two reads of the first.
    const std::string other = dir / "b.ini";
    WriteFileText(other, "[A]\nK=5\n");
    // Must give the value of the second file and not what was kept of the first.
    EXPECT_EQ(GetPrivateProfileIntA("A", "K", -1, other.c_str()), 5u);
    // The rounds left 0 in this file, so 3 can come only from a new read of it.
    WriteFileText(ini, "[A]\nK=3\n");
    EXPECT_EQ(GetPrivateProfileIntA("A", "K", -1, ini.c_str()), 3u);
    ASSERT_EQ(::unlink(ini.c_str()), 0);
    // What was parsed must not outlive the file: once it is deleted the default comes back.
    EXPECT_EQ(GetPrivateProfileIntA("A", "K", -1, ini.c_str()), static_cast<UINT>(-1));
}

TEST(Folders, AppDataFollowsXdgThenHome) {
    // Copied into strings at once, since changing the environment may invalidate what getenv
    // returned.
    std::string savedXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    char path[MAX_PATH];
    ::setenv("XDG_CONFIG_HOME", "/x/conf/", 1);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    // The slash at the end is dropped, so callers can add one of their own.
    EXPECT_STREQ(path, "/x/conf");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/u", 1);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    // A relative path in XDG_CONFIG_HOME does not count, and the folder under HOME is used
    // instead.
    EXPECT_STREQ(path, "/home/u/.config");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // With neither variable there is no folder to name. The buffer still holds the path from
    // before, so the failure must empty it too.
    EXPECT_TRUE(FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)));
    EXPECT_STREQ(path, "");
    // The variable was unset above, so an empty saved value needs nothing done.
    if (!savedXdg.empty()) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(Files, CopyDeleteMoveAndTempNames) {
    TempDir dir;
    std::string a = dir / "a.txt", b = dir / "b.txt";
    WriteFileText(a, "one");
    ASSERT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE));
    EXPECT_EQ(ReadFileText(b), "one");
    WriteFileText(a, "two");
    // TRUE forbids overwriting. The changed source shows that the copy was left as it was.
    EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadFileText(b), "one");
    ASSERT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE)); // overwrites
    EXPECT_EQ(ReadFileText(b), "two");
    EXPECT_FALSE(CopyFileA((dir / "none").c_str(), b.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Without the flag an existing target stops the move, and the source is still there for the
    // next call.
    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
    ASSERT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetFileAttributesA(a.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(DeleteFileA(b.c_str()));
    // The first call removed the file, so the second must report failure.
    EXPECT_FALSE(DeleteFileA(b.c_str()));

    ASSERT_TRUE(CreateDirectoryA((dir / "log").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA((dir / "log").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last folder of a path is made. With "x" missing the error is about the path, unlike
    // the one for a folder that is already there.
    EXPECT_FALSE(CreateDirectoryA((dir / "x/y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(GetFileAttributesA((dir / "log").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    char name[MAX_PATH];
    // A zero number asks the call to choose one and to create the file, which reserves the name.
    UINT n = GetTempFileNameA(dir.Path().c_str(), "lvpdf", 0, name);
    ASSERT_NE(n, 0u);
    // Of the prefix only the first three characters are used, "lvp" from "lvpdf".
    EXPECT_EQ(std::string(name).rfind(dir.Path() + "/lvp", 0), 0u);
    EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES); // created
    char again[MAX_PATH];
    UINT m = GetTempFileNameA(dir.Path().c_str(), "lvpdf", 0, again);
    // The first file still exists, so the second call has to move on to another number.
    EXPECT_NE(m, n);
}

} // namespace
