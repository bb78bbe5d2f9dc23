// The tools' outputs (lvtoken's TOKEN, lvtzpack's OUTPUT) when the write fails or the names around
// them are taken: an old output stays byte for byte, the failure is reported with a non-zero exit,
// and neither a file of a fixed temporary name nor a link's target is ever written. Token files are
// read within their cap.
#include "LimitedChild.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lvtest::ShellQuote;

// Both tests put these bytes at the output path first. A failed run must leave them there, and a
// successful run must leave something else.
const std::string kOld = "an older output that is kept";
// The second row quotes a name that holds a comma, so the zone input has a field that cannot be
// split on commas alone.
const char kZones[] = "1,0,UTC,Coordinated Universal Time,0,0,,,,,,,,\n2,0,JST,\"Japan, Tokyo\",32400,0,,,,,,,,\n";

// One tool's write of `out`, with its input made in `folder`; `url` is the local TSA's.
struct Tool {
    const char* name;
    // Builds the shell line for one run. All commands share this signature so that the tests can
    // call them through the table, and a tool that needs no server ignores the url.
    std::string (*command)(const fs::path& input, const fs::path& out, const std::string& url);
    // When true, the test starts a local TSA and keeps it alive until the tool has finished.
    bool needsTsa;
};

void PrintTo(const Tool& t, std::ostream* os) { *os << t.name; }

std::string TokenRequest(const fs::path& input, const fs::path& out, const std::string& url) {
    return lvtest::BuildTool("lvtoken") + " request --url " + url + " " + ShellQuote(input) + " -o " + ShellQuote(out);
}
std::string ZonePack(const fs::path& input, const fs::path& out, const std::string&) {
    return lvtest::BuildTool("lvtzpack") + " " + ShellQuote(input) + " " + ShellQuote(out);
}

const Tool kTools[] = {{"lvtoken", &TokenRequest, true}, {"lvtzpack", &ZonePack, false}};

// One way to make the write fail: the limits are applied to the child that runs the tool, the mode
// to the output folder.
struct Failure {
    const char* name;
    lvtest::ChildLimits limits;
    // 0755 still lets the folder's owner write, so the read-only row gets its refusal from the
    // child's limits, not from this mode.
    unsigned folderMode;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

const Failure kFailures[] = {
    // A full disk: a token (a few KiB) or a zone file cannot be written whole.
    {"FileSizeLimit", {16, false}, 0755},
    // A folder that cannot take the new file.
    {"ReadOnlyFolder", {-1, true}, 0755},
};

// The input the tool reads, in a folder anybody may read.
fs::path MakeInput(const fs::path& root) {
    const fs::path in = root / "in";
    fs::create_directory(in);
    const fs::path input = in / "input.csv";
    // The modes are set outright after this write, because the umask may have narrowed those the
    // folder and file were created with.
    lvtest::WriteFileText(input.string(), kZones);
    ::chmod(in.c_str(), 0755);
    ::chmod(input.c_str(), 0644);
    return input;
}

class ToolWriteFails : public ::testing::TestWithParam<std::tuple<Tool, Failure>> {};

// Runs once for each pair of tool and failure, so two tools and two failures give four cases.
TEST_P(ToolWriteFails, KeepsTheOldOutputAndExitsNonZero) {
    const auto& [tool, failure] = GetParam();
    const std::string why = lvtest::LimitedChildUnavailable(failure.limits);
    if (!why.empty()) GTEST_SKIP() << why;
    lvtest::TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const fs::path input = MakeInput(dir.Path());
    const fs::path folder = dir.Path() / "out";
    fs::create_directory(folder);
    const fs::path out = folder / "result";
    // The old output is made writable for everybody. A tool that opened it in place could
    // therefore change it even where the folder takes no new file, and the comparison with kOld
    // would show that.
    ASSERT_TRUE(lvtest::WriteFileText(out.string(), kOld));
    ::chmod(out.c_str(), 0666);
    ::chmod(folder.c_str(), failure.folderMode);

    std::unique_ptr<lvtest::LocalTsaProcess> tsa;
    // Stands in for a tool that contacts no server; its command drops the value.
    std::string url = "http://127.0.0.1:1/unused";
    if (tool.needsTsa) {
        // Started outside the limited child, so the limits do not hit the server's own files. Its
        // folder lies beside "out", not in it, which keeps the count of entries below at one.
        tsa = std::make_unique<lvtest::LocalTsaProcess>(dir.Path() / "tsa");
        ASSERT_FALSE(tsa->Url().empty());
        url = tsa->Url();
    }
    std::string output;
    // Any non-zero exit of the tool is folded to 1, so that 0 means an unexpected success and
    // kChildNotSetUp can be told apart as a failure of the set-up.
    const int status = lvtest::RunLimitedChild(failure.limits, [&] {
        const int rc = lvtest::RunShell(tool.command(input, out, url), output);
        return rc == 0 ? 0 : 1;
    });
    if (status == lvtest::kChildNotSetUp) GTEST_SKIP() << "the child could not be set up";
    EXPECT_EQ(status, 1) << "the tool reports the failure";
    EXPECT_EQ(lvtest::ReadFileText(out.string()), kOld);
    // The old result is the single entry expected; a second one would be a temporary file left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Table, ToolWriteFails,
                         ::testing::Combine(::testing::ValuesIn(kTools), ::testing::ValuesIn(kFailures)),
                         [](const ::testing::TestParamInfo<std::tuple<Tool, Failure>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class ToolWriteNames : public ::testing::TestWithParam<Tool> {};

// Puts files at two likely temporary names and a link at a second output path, then lets the tool
// succeed on both paths. The bystanders must keep their bytes.
TEST_P(ToolWriteNames, FixedTemporaryNamesAndLinksAreNeverWritten) {
    lvtest::TempDir dir;
    const fs::path input = MakeInput(dir.Path());
    const fs::path out = dir.Path() / "result";
    const fs::path elsewhere = dir.Path() / "elsewhere";
    ASSERT_TRUE(lvtest::WriteFileText(out.string(), kOld));
    for (const char* suffix : {".part", ".tmp"})
        ASSERT_TRUE(lvtest::WriteFileText(out.string() + suffix, "not mine"));
    ASSERT_TRUE(lvtest::WriteFileText(elsewhere.string(), "the link's target"));
    const fs::path linked = dir.Path() / "linked";
    fs::create_symlink(elsewhere, linked);

    std::unique_ptr<lvtest::LocalTsaProcess> tsa;
    std::string url;
    if (GetParam().needsTsa) {
        tsa = std::make_unique<lvtest::LocalTsaProcess>(dir.Path() / "tsa");
        ASSERT_FALSE(tsa->Url().empty());
        url = tsa->Url();
    }
    std::string output;
    ASSERT_EQ(lvtest::RunShell(GetParam().command(input, out, url), output), 0) << output;
    EXPECT_NE(lvtest::ReadFileText(out.string()), kOld);
    for (const char* suffix : {".part", ".tmp"})
        EXPECT_EQ(lvtest::ReadFileText(out.string() + suffix), "not mine") << suffix;

    // Writing to the link has to replace the link itself. symlink_status does not follow links, so
    // the last check holds only if the name is now a regular file.
    ASSERT_EQ(lvtest::RunShell(GetParam().command(input, linked, url), output), 0) << output;
    EXPECT_EQ(lvtest::ReadFileText(elsewhere.string()), "the link's target");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(linked)));
}

INSTANTIATE_TEST_SUITE_P(Table, ToolWriteNames, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<Tool>& info) { return std::string(info.param.name); });

// /dev/zero never reports an end, so a reader without a cap would not return. The cap in the
// message is 1024 * 1024 = 1048576 bytes.
TEST(ToolReads, AnEndlessTokenIsRefusedAtItsCap) {
    lvtest::TempDir dir;
    std::string output;
    EXPECT_EQ(lvtest::RunShell(lvtest::BuildTool("lvtoken") + " info /dev/zero", output), 1);
    EXPECT_NE(output.find("larger than 1048576 bytes: /dev/zero"), std::string::npos) << output;
    const fs::path file = dir.Path() / "doc.txt";
    // The document to verify exists and is small, which leaves the token as the input that is too
    // large.
    ASSERT_TRUE(lvtest::WriteFileText(file.string(), "x"));
    EXPECT_EQ(lvtest::RunShell(lvtest::BuildTool("lvtoken") + " verify /dev/zero --file " + ShellQuote(file), output),
              1);
    EXPECT_NE(output.find("larger than 1048576 bytes"), std::string::npos) << output;
}

} // namespace
