#include "TestNames.h"
#include "Win32TestSupport.h"
#include "Win32Api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    if (GetParam().fileText) WriteFileText(ini, GetParam().fileText);
    EXPECT_EQ(GetPrivateProfileIntA("BASE", "NumMaxLog", GetParam().defaultValue, ini.c_str()), GetParam().expected)
        << (GetParam().fileText ? GetParam().fileText : "(no file)");
}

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
                             return file + "_Default" + std::to_string(c.defaultValue);
                         });

TEST(Profile, StringDefaultsAndTruncation) {
    TempDir dir;
    std::string ini = dir / "a.ini";
    WriteFileText(ini, "[Action]\r\nTSServer=http://tsa.example/quenbrook/TSRequest\r\nProtocol=10\r\n");
    char buf[256];
    EXPECT_EQ(GetPrivateProfileStringA("Action", "TSServer", "x", buf, sizeof buf, ini.c_str()), 38u);
    EXPECT_STREQ(buf, "http://tsa.example/quenbrook/TSRequest");
    // A 2-byte buffer keeps one character.
    char two[2];
    EXPECT_EQ(GetPrivateProfileStringA("Action", "Protocol", "0", two, sizeof two, ini.c_str()), 1u);
    EXPECT_STREQ(two, "1");
    // Missing key: the default with its trailing blanks removed.
    EXPECT_EQ(GetPrivateProfileStringA("Action", "Missing", "dflt  ", buf, sizeof buf, ini.c_str()), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(GetPrivateProfileStringA("Action", "Missing", nullptr, buf, sizeof buf, ini.c_str()), 0u);
    EXPECT_STREQ(buf, "");
}

TEST(Profile, ListsSectionsAndKeys) {
    TempDir dir;
    std::string ini = dir / "a.ini";
    WriteFileText(ini, "[One]\nA=1\nB=2\n[Two]\nC=3\n");
    char buf[64];
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf, n), std::string("One\0Two\0", 8));
    n = GetPrivateProfileStringA("One", nullptr, "", buf, sizeof buf, ini.c_str());
    EXPECT_EQ(std::string(buf, n), std::string("A\0B\0", 4));
    char small[4];
    EXPECT_EQ(GetPrivateProfileStringA("One", nullptr, "", small, sizeof small, ini.c_str()), 2u); // size - 2
    EXPECT_EQ(std::string(small, 4), std::string("A\0\0\0", 4));
}

TEST(Profile, CutListAfterAnItemThatFilledTheBuffer) {
    // The first name and its NUL take all but the last byte; the next name is cut to nothing.
    TempDir dir;
    std::string ini = dir / "a.ini";
    WriteFileText(ini, "[One]\nAB=1\nC=2\n[Two]\n");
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
    ASSERT_TRUE(WritePrivateProfileStringA("base", "SaveOverWrite", "1", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("TimeFormat", "DateFormatNo", "3", ini.c_str()));
    EXPECT_EQ(ReadFileText(ini),
              "; comment\r\n[BASE]\r\nReadOnly=0\r\nNumMaxLog=200\r\nSaveOverWrite=1\r\n\r\n"
              "[Other]\r\nX=y\r\n\r\n[TimeFormat]\r\nDateFormatNo=3\r\n");
    // Removing a key and a section.
    ASSERT_TRUE(WritePrivateProfileStringA("BASE", "ReadOnly", nullptr, ini.c_str()));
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
    EXPECT_FALSE(WritePrivateProfileStringA("Init", "FirstInit", "0", deep.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Profile, ReadOnlyFileIsLeftAlone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    TempDir dir;
    std::string ini = dir / "ro.ini";
    WriteFileText(ini, "[A]\r\nK=1\r\n");
    ::chmod(ini.c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileStringA("A", "K", "2", ini.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadFileText(ini), "[A]\r\nK=1\r\n");
}

TEST(Folders, AppDataFollowsXdgThenHome) {
    std::string savedXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    char path[MAX_PATH];
    ::setenv("XDG_CONFIG_HOME", "/x/conf/", 1);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_STREQ(path, "/x/conf");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/u", 1);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_STREQ(path, "/home/u/.config");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_TRUE(FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)));
    EXPECT_STREQ(path, "");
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
    EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadFileText(b), "one");
    ASSERT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE)); // overwrites
    EXPECT_EQ(ReadFileText(b), "two");
    EXPECT_FALSE(CopyFileA((dir / "none").c_str(), b.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
    ASSERT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetFileAttributesA(a.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(DeleteFileA(b.c_str()));
    EXPECT_FALSE(DeleteFileA(b.c_str()));

    ASSERT_TRUE(CreateDirectoryA((dir / "log").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA((dir / "log").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryA((dir / "x/y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(GetFileAttributesA((dir / "log").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    char name[MAX_PATH];
    UINT n = GetTempFileNameA(dir.Path().c_str(), "lvpdf", 0, name);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(std::string(name).rfind(dir.Path() + "/lvp", 0), 0u);
    EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES); // created
    char again[MAX_PATH];
    UINT m = GetTempFileNameA(dir.Path().c_str(), "lvpdf", 0, again);
    EXPECT_NE(m, n);
}

} // namespace
