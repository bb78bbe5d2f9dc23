// Logs whose writes fail or whose file cannot be read: the old file stays byte for byte and the
// failure is reported; entries are single lines cut to the limit in every mode.
#include "HashLogDirector.h"
#include "LimitedChild.h"
#include "LogDirector.h"
#include "TempDir.h"
#include "UiBroker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The old file: three entries well under any limit below.
const std::string kOld = "old 1\r\nold 2\r\nold 3\r\n";

enum class Mode { Append, Bounded, Stamp, ErrorLog };

// Adds one entry through the director of the mode: 1 when the addition claims success, 0 when the
// failure was reported (an answer of false, or a message shown to the user).
int AddOne(Mode mode, const std::string& path) {
    lvui::ClearTranscript();
    switch (mode) {
    case Mode::Append:
    case Mode::Bounded: {
        LogDirector log;
        log.SetPath(path.c_str());
        log.SetMaxLines(mode == Mode::Append ? 0 : 50);
        return log.Add("a new entry that is long enough to pass the size limit") ? 1 : 0;
    }
    case Mode::Stamp: {
        HashLogDirector log;
        log.SetPath(path.c_str());
        log.SetMaxLines(50);
        const bool ok = log.Add("a new entry");
        return ok && lvui::Transcript().empty() ? 1 : 0;
    }
    case Mode::ErrorLog: {
        SystemLogDirector log;
        log.SetPath(path.c_str());
        log.SetMaxLines(50);
        log.WriteError("a new error", 1);
        return lvui::Transcript().empty() ? 1 : 0;
    }
    }
    return 1;
}

struct Case {
    const char* name;
    Mode mode;
    lvtest::ChildLimits limits;
    unsigned folderMode;
    unsigned fileMode;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FailingLogWrite : public ::testing::TestWithParam<Case> {};

TEST_P(FailingLogWrite, KeepsTheOldFileAndIsReported) {
    const Case& c = GetParam();
    const std::string why = lvtest::LimitedChildUnavailable(c.limits);
    if (!why.empty()) GTEST_SKIP() << why;
    lvtest::TempDir dir;
    const fs::path folder = dir.Path() / "log";
    fs::create_directory(folder);
    const std::string path = (folder / "log.txt").string();
    ASSERT_TRUE(lvtest::WriteFileText(path, kOld));
    if (c.mode == Mode::Stamp) {
        // A sound time-stamping log, so that nothing is taken for damage.
        ASSERT_TRUE(lvtest::WriteFileText(path, ""));
        ASSERT_EQ(AddOne(Mode::Stamp, path), 1);
    }
    const std::string old = lvtest::ReadFileText(path);
    ::chmod(path.c_str(), c.fileMode);
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(folder.c_str(), c.folderMode);

    const int status = lvtest::RunLimitedChild(c.limits, [&] { return AddOne(c.mode, path); });
    if (status == lvtest::kChildNotSetUp) GTEST_SKIP() << "the child could not be set up";
    EXPECT_EQ(status, 0) << "the failure is reported";
    EXPECT_EQ(lvtest::ReadFileText(path), old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file";
}

constexpr lvtest::ChildLimits kNobody{-1, true};
constexpr lvtest::ChildLimits kFull{static_cast<std::int64_t>(20), false}; // below the old file's size

INSTANTIATE_TEST_SUITE_P(Table, FailingLogWrite,
                         ::testing::Values(
                             // A full disk: the new file (or the appended line) cannot be written.
                             Case{"AppendFileSizeLimit", Mode::Append, kFull, 0755, 0644},
                             Case{"BoundedFileSizeLimit", Mode::Bounded, kFull, 0755, 0644},
                             Case{"StampFileSizeLimit", Mode::Stamp, kFull, 0755, 0644},
                             // A folder that cannot take the new file.
                             Case{"BoundedReadOnlyFolder", Mode::Bounded, kNobody, 0755, 0666},
                             Case{"StampReadOnlyFolder", Mode::Stamp, kNobody, 0755, 0666},
                             // A file that can be replaced but not read is never rewritten from nothing.
                             Case{"BoundedUnreadable", Mode::Bounded, kNobody, 0777, 0622},
                             Case{"StampUnreadable", Mode::Stamp, kNobody, 0777, 0622},
                             Case{"ErrorLogUnreadable", Mode::ErrorLog, kNobody, 0777, 0622}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(LogLines, ALineThatCannotBeReadKeepsTheErrorLog) {
    // As root a folder in the log's place stands for a file that cannot be read.
    lvtest::TempDir dir;
    const std::string path = dir.File("ErrorLog.txt");
    fs::create_directory(path);
    lvui::ClearTranscript();
    SystemLogDirector log;
    log.SetPath(path.c_str());
    log.SetMaxLines(50);
    log.WriteError("x", 1);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(lvui::Transcript().size(), 1u) << "the failure is shown";
    LogDirector plain;
    plain.SetPath(path.c_str());
    plain.SetMaxLines(5);
    EXPECT_THROW(plain.Load(), LogReadError);
    EXPECT_FALSE(plain.Add("x"));
}

TEST(LogLines, AnOverLongLineFromElsewhereKeepsTheErrorLog) {
    lvtest::TempDir dir;
    const std::string path = dir.File("ErrorLog.txt");
    const std::string old = "first\r\n" + std::string(4100, 'x') + "\r\nlast\r\n";
    ASSERT_TRUE(lvtest::WriteFileText(path, old));
    lvui::ClearTranscript();
    SystemLogDirector log;
    log.SetPath(path.c_str());
    log.SetMaxLines(50);
    log.WriteError("x", 1);
    EXPECT_EQ(lvtest::ReadFileText(path), old);
    EXPECT_EQ(lvui::Transcript().size(), 1u);
}

struct EntryCase {
    const char* name;
    int maxLines;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class LogEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LogEntries, AreSingleLinesCutToTheLimit) {
    lvtest::TempDir dir;
    const std::string path = dir.File("log.txt");
    LogDirector log;
    log.SetPath(path.c_str());
    log.SetMaxLines(GetParam().maxLines);
    // 4,100 characters, the last of them a two-byte character across the cut.
    const std::string longEntry = std::string(3998, 'a') + "\xC3\xA9" + std::string(100, 'b');
    for (const std::string& entry : {std::string("first"), longEntry, std::string(), std::string("two\r\n\r\nlines"),
                                     std::string("\n"), std::string("last")})
        EXPECT_TRUE(log.Add(entry.c_str())) << entry.size();

    LogDirector reader;
    reader.SetPath(path.c_str());
    ASSERT_EQ(reader.Load(), 6) << "no entry ends the readable part";
    const CStringList& lines = reader.GetLines();
    POSITION pos = lines.GetHeadPosition();
    EXPECT_EQ(std::string(lines.GetNext(pos).GetString()), "first");
    EXPECT_EQ(std::string(lines.GetNext(pos).GetString()), std::string(3998, 'a')) << "cut before the character";
    EXPECT_EQ(std::string(lines.GetNext(pos).GetString()), " ");
    EXPECT_EQ(std::string(lines.GetNext(pos).GetString()), "two    lines");
    lines.GetNext(pos);
    EXPECT_EQ(std::string(lines.GetNext(pos).GetString()), "last");
}

INSTANTIATE_TEST_SUITE_P(Modes, LogEntries, ::testing::Values(EntryCase{"Append", 0}, EntryCase{"Bounded", 50}),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

} // namespace
