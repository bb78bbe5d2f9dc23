// What lvpdf's writing commands leave behind: the published file's mode under the user's umask,
// and nothing but a message when a write runs past the file-size limit.
#include "CertStoreSandbox.h"
#include "LimitedChild.h"
#include "TestPki.h"
#include "TsaResponder.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lvtest::ShellQuote;

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
}

bool HasWorkFiles(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("LVP", 0) == 0) return true;
    return false;
}

// One writing command of lvpdf from IN to OUT, as a shell command line.
struct Command {
    const char* name;
    // `url`: a loopback authority whose tokens pass the signature-only check (--check 2).
    std::string (*line)(const fs::path& in, const fs::path& out, const fs::path& extra, const std::string& url);
    bool stampedSource = false; // IN must carry a time stamp
};
void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

std::string Lvpdf() { return lvtest::BuildTool("lvpdf"); }

const Command kCommands[] = {
    {"property",
     [](const fs::path& in, const fs::path& out, const fs::path&, const std::string&) {
         return Lvpdf() + " property " + ShellQuote(in) + " --set Operator=someone " + ShellQuote(out);
     }},
    {"attach",
     [](const fs::path& in, const fs::path& out, const fs::path& extra, const std::string&) {
         return Lvpdf() + " attach " + ShellQuote(in) + " " + ShellQuote(out) + " " + ShellQuote(extra);
     }},
    {"stamp",
     [](const fs::path& in, const fs::path& out, const fs::path&, const std::string& url) {
         return Lvpdf() + " stamp " + ShellQuote(in) + " " + ShellQuote(out) + " --url " + url + " --check 2";
     }},
    {"extend",
     [](const fs::path& in, const fs::path& out, const fs::path&, const std::string& url) {
         return Lvpdf() + " extend " + ShellQuote(in) + " " + ShellQuote(out) + " --url " + url + " --check 2";
     },
     true},
};

// The files of one run: IN (stamped when the command needs it), a file to attach, the temporary
// folder the tool is given; and the authority, trusted and made here, before a limited child could
// be asked to write its keys.
struct Files {
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    lvtest::StandardPki pki{dir.Path() / "pki", tsa.Http().BaseUrl()};
    fs::path in = dir.Path() / "in.pdf";
    fs::path extra = dir.Path() / "note.txt";
    fs::path tmp = dir.Path() / "tmp";
    explicit Files(const Command& command) {
        tsa.SetSigner(pki.tsa, {&pki.inter});
        tsa.ServeLists(pki);
        stores.Trust(pki);
        const fs::path base = dir.Path() / "base.pdf";
        lvtest::WriteFileText((command.stampedSource ? base : in).string(), lvtest::MakeBasePdf(1));
        lvtest::WriteFileText(extra.string(), "a note\n");
        fs::create_directory(tmp);
        std::string output;
        if (command.stampedSource) {
            EXPECT_EQ(lvtest::RunShell(kCommands[2].line(base, in, extra, tsa.Url()), output), 0) << output;
        }
    }
    std::string Run(const Command& c, const fs::path& out, const std::string& prefix, std::string& output) const {
        const std::string line = prefix + "TMPDIR=" + ShellQuote(tmp) + " " + c.line(in, out, extra, tsa.Url());
        return std::to_string(lvtest::RunShell(line, output));
    }
};

struct UmaskCase {
    const char* name;
    const char* umask;
    unsigned newFile;
};
void PrintTo(const UmaskCase& c, std::ostream* os) { *os << c.name; }

class OutputMode : public testing::TestWithParam<std::tuple<Command, UmaskCase>> {};

// A stamped file is the user's document: a new one gets what any new file gets under the umask
// (a web folder's server can read it under 022), an existing one keeps its own mode.
TEST_P(OutputMode, NewOutputFollowsTheUmaskAndAnExistingOneKeepsItsMode) {
    const auto& [command, mask] = GetParam();
    Files files(command);
    const fs::path fresh = files.dir.Path() / "new.pdf";
    const fs::path existing = files.dir.Path() / "existing.pdf";
    lvtest::WriteFileText(existing.string(), "an older result");
    ::chmod(existing.c_str(), 0640);
    for (const fs::path& out : {fresh, existing}) {
        std::string output;
        const std::string prefix = std::string("umask ") + mask.umask + "; ";
        EXPECT_EQ(files.Run(command, out, prefix, output), "0") << output;
    }
    EXPECT_EQ(ModeOf(fresh), mask.newFile);
    EXPECT_EQ(ModeOf(existing), 0640u);
    EXPECT_NE(lvtest::ReadFileText(existing.string()), "an older result");
    EXPECT_FALSE(HasWorkFiles(files.tmp));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OutputMode,
    testing::Combine(testing::ValuesIn(kCommands),
                     testing::Values(UmaskCase{"Umask022", "022", 0644}, UmaskCase{"Umask077", "077", 0600})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

class FileSizeLimit : public testing::TestWithParam<Command> {};

// Under a shell's file-size limit the write fails like on a full disk: a message and exit 1, the
// user's files as they were, no copy of the document left in the temporary folder.
TEST_P(FileSizeLimit, EndsWithAMessageAndLeavesNoWorkFile) {
    const Command& command = GetParam();
    Files files(command);
    const fs::path out = files.dir.Path() / "out.pdf";
    lvtest::WriteFileText(out.string(), "the user's own file");
    const fs::path errors = files.dir.Path() / "errors.txt";
    const std::string input = lvtest::ReadFileText(files.in.string());
    lvtest::ChildLimits limits;
    limits.maxFileSize = static_cast<std::int64_t>(input.size()) + 16;
    limits.keepFileSizeSignal = true;
    const int status = lvtest::RunLimitedChild(limits, [&] {
        std::string output;
        const std::string code = files.Run(command, out, "", output);
        lvtest::WriteFileText(errors.string(), output.substr(0, 200));
        return std::stoi(code);
    });
    ASSERT_NE(status, lvtest::kChildNotSetUp);
    const std::string message = lvtest::ReadFileText(errors.string());
    EXPECT_EQ(status, 1) << message;
    // The work file in the temporary folder is what grows: the message names that folder, not OUT.
    EXPECT_EQ(message.rfind("lvpdf: cannot write the work file in the temporary folder (File too large): " +
                                files.tmp.string() + " [",
                            0),
              0u)
        << message;
    EXPECT_EQ(lvtest::ReadFileText(out.string()), "the user's own file");
    EXPECT_EQ(lvtest::ReadFileText(files.in.string()), input);
    EXPECT_FALSE(HasWorkFiles(files.tmp));
}

INSTANTIATE_TEST_SUITE_P(Commands, FileSizeLimit, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<Command>& info) { return info.param.name; });

// A temporary folder that is not there: the work file cannot be made, the message says why and
// the user's file stays.
TEST(WorkFile, AMissingTemporaryFolderIsNamedAsTheReason) {
    Files files(kCommands[0]);
    const fs::path out = files.dir.Path() / "out.pdf";
    lvtest::WriteFileText(out.string(), "the user's own file");
    std::string output;
    const std::string line = "TMPDIR=" + ShellQuote(files.dir.Path() / "gone") + " " +
                             kCommands[0].line(files.in, out, files.extra, files.tsa.Url());
    EXPECT_EQ(lvtest::RunShell(line, output), 1) << output;
    EXPECT_EQ(output, "lvpdf: the work file cannot be created in the temporary folder (No such file or directory): " +
                          (files.dir.Path() / "gone").string() + " [3056]\n");
    EXPECT_EQ(lvtest::ReadFileText(out.string()), "the user's own file");
}

} // namespace
