// The tools under hostile conditions: an OUT that is a FIFO or a device node is written through and
// stays what it was (a FIFO nobody reads is refused), and a tool ended by a signal while it waits
// for an authority leaves neither a work file nor an OUT, and ends by that same signal.
#include "CertStoreSandbox.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lvtest::ShellQuote;

const char kZones[] = "1,0,UTC,Coordinated Universal Time,0,0,,,,,,,,\n2,0,JST,\"Japan, Tokyo\",32400,0,,,,,,,,\n";

// The inputs every tool's write needs: a PDF, a zone table, a trusted local authority.
struct Inputs {
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    lvtest::StandardPki pki{dir.Path() / "pki", tsa.Http().BaseUrl()};
    fs::path pdf = dir.Path() / "in.pdf";
    fs::path zones = dir.Path() / "zones.csv";
    fs::path tmp = dir.Path() / "tmp";
    Inputs() {
        tsa.SetSigner(pki.tsa, {&pki.inter});
        tsa.ServeLists(pki);
        stores.Trust(pki);
        lvtest::WriteFileText(pdf.string(), lvtest::MakeBasePdf(1));
        lvtest::WriteFileText(zones.string(), kZones);
        fs::create_directory(tmp);
    }
};

Inputs& SharedInputs() {
    static Inputs inputs;
    return inputs;
}

// One tool's write of OUT, as a shell command line, and how its output begins.
struct Writer {
    const char* name;
    std::string (*line)(const Inputs& in, const fs::path& out);
    const char* begins;
};
void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

const Writer kWriters[] = {
    {"lvpdf_property",
     [](const Inputs& in, const fs::path& out) {
         return lvtest::BuildTool("lvpdf") + " property " + ShellQuote(in.pdf) + " --set Operator=x " + ShellQuote(out);
     },
     "%PDF-"},
    {"lvpdf_stamp",
     [](const Inputs& in, const fs::path& out) {
         return lvtest::BuildTool("lvpdf") + " stamp " + ShellQuote(in.pdf) + " " + ShellQuote(out) + " --url " +
                in.tsa.Url() + " --check 2";
     },
     "%PDF-"},
    {"lvtoken_request",
     [](const Inputs& in, const fs::path& out) {
         return lvtest::BuildTool("lvtoken") + " request --url " + in.tsa.Url() + " " + ShellQuote(in.zones) + " -o " +
                ShellQuote(out);
     },
     "\x30"},
    {"lvtzpack",
     [](const Inputs& in, const fs::path& out) {
         return lvtest::BuildTool("lvtzpack") + " " + ShellQuote(in.zones) + " " + ShellQuote(out);
     },
     ""},
    {"lvdemopdf_sample",
     [](const Inputs&, const fs::path& out) { return lvtest::BuildTool("lvdemopdf") + " sample " + ShellQuote(out); },
     "%PDF-"},
};

bool HasWorkFiles(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("LV", 0) == 0) return true;
    return false;
}

// Everything in `folder` but the names given.
std::vector<std::string> OtherEntries(const fs::path& folder, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        bool listed = false;
        for (const std::string& k : known)
            listed = listed || k == name;
        if (!listed) others.push_back(name);
    }
    return others;
}

std::string WithTmp(const Inputs& in, const std::string& line) { return "TMPDIR=" + ShellQuote(in.tmp) + " " + line; }

class WriteThrough : public testing::TestWithParam<Writer> {};

// Written through a FIFO, the bytes reach its reader and the FIFO is still a FIFO.
TEST_P(WriteThrough, AFifoWithAReaderGetsTheOutputAndStays) {
    const Writer& w = GetParam();
    Inputs& in = SharedInputs();
    lvtest::TempDir dir;
    const fs::path fifo = dir.Path() / "out.fifo", got = dir.Path() / "got";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string output;
    const std::string line = "cat " + ShellQuote(fifo) + " > " + ShellQuote(got) + " & reader=$!; " +
                             WithTmp(in, w.line(in, fifo)) +
                             // A writer that comes and goes: the reader ends even when the tool wrote nothing.
                             "; rc=$?; exec 3<> " + ShellQuote(fifo) + "; exec 3>&-; wait $reader; exit $rc";
    EXPECT_EQ(lvtest::RunShell(line, output), 0) << output;
    EXPECT_TRUE(fs::is_fifo(fifo));
    const std::string bytes = lvtest::ReadFileText(got.string());
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.rfind(w.begins, 0), 0u);
    EXPECT_EQ(OtherEntries(dir.Path(), {"out.fifo", "got"}), std::vector<std::string>{});
    EXPECT_FALSE(HasWorkFiles(in.tmp));
}

// Nothing waits for a reader that never comes: the call fails at once with a message, the FIFO
// stays, no work file is left.
TEST_P(WriteThrough, AFifoNobodyReadsIsRefused) {
    const Writer& w = GetParam();
    Inputs& in = SharedInputs();
    lvtest::TempDir dir;
    const fs::path fifo = dir.Path() / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string output;
    EXPECT_EQ(lvtest::RunShell(WithTmp(in, w.line(in, fifo)), output), 1) << output;
    EXPECT_NE(output.find("nothing reads it: a FIFO without a reader, or a socket): " + fifo.string()),
              std::string::npos)
        << output;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(OtherEntries(dir.Path(), {"out.fifo"}), std::vector<std::string>{});
    EXPECT_FALSE(HasWorkFiles(in.tmp));
}

// A device node (a null device made here, never the machine's own) takes the bytes and stays a
// device: nothing is renamed over it.
TEST_P(WriteThrough, ADeviceNodeStaysADevice) {
    const Writer& w = GetParam();
    Inputs& in = SharedInputs();
    lvtest::TempDir dir;
    const fs::path device = dir.Path() / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    std::string output;
    EXPECT_EQ(lvtest::RunShell(WithTmp(in, w.line(in, device)), output), 0) << output;
    EXPECT_TRUE(fs::is_character_file(device));
    EXPECT_EQ(OtherEntries(dir.Path(), {"null"}), std::vector<std::string>{});
    EXPECT_FALSE(HasWorkFiles(in.tmp));
}

INSTANTIATE_TEST_SUITE_P(Tools, WriteThrough, testing::ValuesIn(kWriters),
                         [](const testing::TestParamInfo<Writer>& info) { return info.param.name; });

// A link OUT keeps its rule: the link is replaced by the new file, its target is never written.
TEST(WriteThroughLink, ALinkToAFifoIsReplacedNotFollowed) {
    Inputs& in = SharedInputs();
    lvtest::TempDir dir;
    const fs::path fifo = dir.Path() / "out.fifo", link = dir.Path() / "out.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink(fifo, link);
    std::string output;
    EXPECT_EQ(lvtest::RunShell(WithTmp(in, kWriters[0].line(in, link)), output), 0) << output;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
}

// A loopback authority that takes the connection and never answers: a tool asking it waits.
class SilentAuthority {
public:
    SilentAuthority() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            m_url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/tsa";
    }
    ~SilentAuthority() {
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentAuthority(const SilentAuthority&) = delete;
    SilentAuthority& operator=(const SilentAuthority&) = delete;
    const std::string& Url() const { return m_url; }

private:
    int m_fd = -1;
    std::string m_url;
};

struct SignalCase {
    const char* name;
    int signal;
    const char* command;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// The tool's process, started without a shell (the signal reaches the tool itself), with TMPDIR
// set and its output thrown away.
pid_t Start(const std::vector<std::string>& args, const fs::path& tmp) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // SIGQUIT would leave a core file where the test runs.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

class EndingSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignal, LeavesNoWorkFileAndNoOutput) {
    const SignalCase& c = GetParam();
    Inputs& in = SharedInputs();
    SilentAuthority silent;
    ASSERT_FALSE(silent.Url().empty());
    lvtest::TempDir dir;
    const fs::path tmp = dir.Path() / "tmp", out = dir.Path() / "out.pdf";
    fs::create_directory(tmp);
    const pid_t pid =
        Start({lvtest::BuildTool("lvpdf"), c.command, in.pdf.string(), out.string(), "--url", silent.Url()}, tmp);
    ASSERT_GT(pid, 0);
    // The copy of IN is made before the authority is asked; the tool then waits on it.
    for (int i = 0; i < 3000 && !HasWorkFiles(tmp); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(HasWorkFiles(tmp)) << "the tool never made its work file";
    ASSERT_EQ(::kill(pid, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    EXPECT_FALSE(HasWorkFiles(tmp));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(OtherEntries(dir.Path(), {"tmp"}), std::vector<std::string>{});
}

const SignalCase kSignals[] = {
    {"stamp_SIGTERM", SIGTERM, "stamp"}, {"stamp_SIGHUP", SIGHUP, "stamp"},   {"stamp_SIGINT", SIGINT, "stamp"},
    {"stamp_SIGQUIT", SIGQUIT, "stamp"}, {"stamp_SIGPIPE", SIGPIPE, "stamp"},
};

INSTANTIATE_TEST_SUITE_P(Lvpdf, EndingSignal, testing::ValuesIn(kSignals),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

} // namespace
