// The one file replacement and the ini writer over it: every failing write leaves the old file
// byte for byte (and its mode), leaves no temporary file and is reported; fixed temporary names
// and links in the target's place are never written through.
#include "LimitedChild.h"
#include "Win32TestSupport.h"
#include "Win32Api.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Valid ini text, so that both writers can work on it. The second key shows whether content the
// write did not name survives.
const std::string kOld = "[A]\r\nK=1\r\nOther=keep\r\n";

// The function returns true when it reports success. Plain function pointers let one table drive
// the tests over both writers.
struct Writer {
    const char* name;
    bool (*write)(const std::string& path);
};

// The mode 0640 matches none of the file modes in the failure table, so a mode taken from a failed
// replacement would show.
bool ReplaceWhole(const std::string& path) { return lvwin32::ReplaceFileContents(path, std::string(200, 'n'), 0640); }
// This writer has to read the old file before it can write, which the whole replacement does not.
bool IniValue(const std::string& path) {
    return WritePrivateProfileStringA("A", "K", "a longer value", path.c_str()) != 0;
}

// GoogleTest finds this by argument lookup and prints the name instead of the bytes of the struct.
void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

const Writer kWriters[] = {{"Replace", &ReplaceWhole}, {"Ini", &IniValue}};

// `fileMode` is set before the write and is also the mode expected after it. `folderMode` applies
// to the folder that holds the file.
struct Failure {
    const char* name;
    lvtest::ChildLimits limits;
    unsigned folderMode;
    unsigned fileMode;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

// In the first row the file itself is open to writing by all, so a writer that went at it in place
// would succeed for a process that is not the owner, and the test would see the changed bytes. In
// the last row 0622 lets others write but not read, while the folder at 0777 takes new files: only
// the read can stop the write.
const Failure kFailures[] = {
    // The folder cannot take the temporary file.
    {"ReadOnlyFolder", {-1, true}, 0755, 0666},
    // A full disk: the new file's writes fail part way.
    {"FileSizeLimit", {8, false}, 0755, 0644},
    // The ini file can be written but not read: it is never rewritten from nothing.
    {"UnreadableFile", {-1, true}, 0777, 0622},
};

// The iterator gives no fixed order, so callers compare a single name or just the number of names.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

class FailingWrite : public ::testing::TestWithParam<std::tuple<Writer, Failure>> {};

TEST_P(FailingWrite, KeepsTheOldFileAndIsReported) {
    const auto& [writer, failure] = GetParam();
    if (std::string(failure.name) == "UnreadableFile" && std::string(writer.name) == "Replace")
        GTEST_SKIP() << "a whole replacement reads nothing";
    // An empty text means the limits can be applied here. Otherwise the case is skipped, as a
    // write without its limit would succeed and look like a defect.
    const std::string why = lvtest::LimitedChildUnavailable(failure.limits);
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    // A folder of its own lets the mode be tightened there while the parent stays open for the
    // path to be searched.
    const fs::path folder = fs::path(dir.Path()) / "f";
    fs::create_directory(folder);
    const std::string path = (folder / "a.ini").string();
    // The file must exist before the modes are set, since a tightened folder could refuse it.
    ASSERT_TRUE(WriteFileText(path, kOld));
    ::chmod(path.c_str(), failure.fileMode);
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(folder.c_str(), failure.folderMode);

    // The result is turned round: 0 means the writer reported failure, 1 means it claimed success.
    // The limits belong to the child, so the checks below run without them.
    const int status = lvtest::RunLimitedChild(failure.limits, [&] { return writer.write(path) ? 1 : 0; });
    if (status == lvtest::kChildNotSetUp) GTEST_SKIP() << "the child could not be set up";
    EXPECT_EQ(status, 0) << "the failure is reported";
    EXPECT_EQ(ReadFileText(path), kOld);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, failure.fileMode) << "the mode stays";
    EXPECT_EQ(Names(folder), std::vector<std::string>{"a.ini"}) << "no temporary file is left";
}

// Two writers by three failures give six cases, with names such as "Ini_FileSizeLimit". The test
// skips the one pair that cannot fail.
INSTANTIATE_TEST_SUITE_P(Table, FailingWrite,
                         ::testing::Combine(::testing::ValuesIn(kWriters), ::testing::ValuesIn(kFailures)),
                         [](const ::testing::TestParamInfo<std::tuple<Writer, Failure>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class SafeWrite : public ::testing::TestWithParam<Writer> {};

TEST_P(SafeWrite, FixedTemporaryNamesAndLinksAreNeverWrittenThrough) {
    TempDir dir;
    const std::string path = dir / "a.ini";
    const std::string elsewhere = dir / "elsewhere.txt";
    ASSERT_TRUE(WriteFileText(path, kOld));
    // These are names a writer with a fixed suffix would pick, the last being a mkstemp template
    // that was never filled in. They are taken beforehand, so using one would overwrite "not
    // mine".
    for (const char* suffix : {".part", ".tmp", ".XXXXXX"})
        ASSERT_TRUE(WriteFileText(path + suffix, "not mine"));
    ASSERT_TRUE(WriteFileText(elsewhere, "a file the link points to"));
    const std::string linked = dir / "linked.ini";
    ASSERT_EQ(::symlink(elsewhere.c_str(), linked.c_str()), 0);

    EXPECT_TRUE(GetParam().write(path));
    EXPECT_NE(ReadFileText(path), kOld);
    for (const char* suffix : {".part", ".tmp", ".XXXXXX"})
        EXPECT_EQ(ReadFileText(path + suffix), "not mine") << suffix;

    // A link in the target's place is replaced by the new file; what it pointed to stays.
    EXPECT_TRUE(GetParam().write(linked));
    EXPECT_EQ(ReadFileText(elsewhere), "a file the link points to");
    struct stat st {};
    // lstat looks at the link itself. stat would follow it and report a regular file even if the
    // link were still there.
    ASSERT_EQ(::lstat(linked.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The six are a.ini, its three suffixed neighbours, elsewhere.txt and linked.ini.
    EXPECT_EQ(Names(dir.Path()).size(), 6u) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Table, SafeWrite, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

TEST(FileReplace, ARefusedReadBackKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir / "zone.dat";
    ASSERT_TRUE(WriteFileText(path, "old"));
    std::string seen;
    // Starts at a value the call must overwrite, so the 0 below is known to have been set.
    int error = -1;
    // The callback gets the path of the new file while the old one is still in place. Returning
    // false gives the replacement up, and the error is 0 because no system call failed.
    EXPECT_FALSE(lvwin32::ReplaceFileContents(path, "new", 3, 0644, &error, [&](const std::string& written) {
        seen = ReadFileText(written);
        return false;
    }));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(seen, "new") << "the check reads the written file";
    EXPECT_EQ(ReadFileText(path), "old");
    EXPECT_EQ(Names(dir.Path()).size(), 1u);
}

TEST(FileReplace, AnIniThatCannotBeReadIsNeitherReadNorWritten) {
    // As root a folder in the file's place stands for a file that cannot be read.
    TempDir dir;
    const std::string ini = dir / "a.ini";
    fs::create_directory(ini);
    char buf[16];
    EXPECT_EQ(GetPrivateProfileStringA("A", "K", "dflt", buf, sizeof buf, ini.c_str()), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Taking the unreadable file for an empty one would replace its content with a single key, so
    // the write must fail as the read does.
    EXPECT_FALSE(WritePrivateProfileStringA("A", "K", "2", ini.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fs::is_directory(ini));
}

// `error` is the errno value expected, and 0 on success.
struct BoundedCase {
    const char* name;
    const char* path; // null: a file of `size` bytes in a temporary folder
    std::size_t size;
    bool ok;
    int error;
};

void PrintTo(const BoundedCase& c, std::ostream* os) { *os << c.name; }

class BoundedRead : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedRead, StopsAtTheCap) {
    const BoundedCase& c = GetParam();
    TempDir dir;
    std::string path = c.path != nullptr ? c.path : dir / "f";
    if (c.path == nullptr) {
        ASSERT_TRUE(WriteFileText(path, std::string(c.size, 'x')));
    }
    // The two bytes already there must go in every case: a failed read empties the vector, and a
    // good one replaces its content instead of adding to it.
    std::vector<std::uint8_t> out{1, 2};
    int error = -1;
    // The cap is inclusive: 1024 bytes are read, 1025 give EFBIG. For a device such as /dev/zero
    // the file size says nothing of its length, so the bytes read have to be counted.
    EXPECT_EQ(lvwin32::ReadFileBounded(path, 1024, out, &error), c.ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(out.size(), c.ok ? c.size : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, BoundedRead,
                         ::testing::Values(BoundedCase{"Empty", nullptr, 0, true, 0},
                                           BoundedCase{"AtTheCap", nullptr, 1024, true, 0},
                                           BoundedCase{"OneByteOver", nullptr, 1025, false, EFBIG},
                                           BoundedCase{"EndlessDevice", "/dev/zero", 0, false, EFBIG},
                                           BoundedCase{"Missing", "/nonexistent/f", 0, false, ENOENT},
                                           BoundedCase{"Folder", "/", 0, false, EISDIR}),
                         [](const ::testing::TestParamInfo<BoundedCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
