// lvtoken verify end to end: a token from the local TSA, checked through the exported function.
#include "TempDir.h"
#include "TestCertificates.h"
#include "TestPki.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace {

// Without LV_BUILD_DIR the tools are looked for in bin under the current directory.
std::string Bin(const std::string& tool) {
    const char* build = std::getenv("LV_BUILD_DIR");
    return std::string(build != nullptr ? build : ".") + "/bin/" + tool;
}

// Gives the command's exit status, or -1 when it could not be started or did not exit normally.
// Error output is merged into the text, so a test that compares the whole output also notices a
// stray message.
int Shell(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr)
        output += buf;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and dollar signs in a path from being interpreted by the shell.
std::string Q(const std::filesystem::path& p) {
    std::string quoted = "'";
    quoted += p.string();
    quoted += '\'';
    return quoted;
}

// lvtsa as a child process, bounded by its own limits and stopped with SIGTERM.
class LocalTsa {
public:
    // Returns once the child has printed its first line. Whatever goes wrong on the way leaves the
    // URL empty, which the test checks before it goes on.
    explicit LocalTsa(const std::filesystem::path& dir) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string bin = Bin("lvtsa"), folder = dir.string();
        const char* argv[] = {bin.c_str(),  folder.c_str(), "--max-requests", "20",
                              "--lifetime", "60",           nullptr};
        // After a failed spawn the pid is not to be relied on; -1 keeps the read loop and the
        // destructor away from it.
        if (posix_spawn(&m_pid, bin.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string line;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        // Reading byte by byte stops exactly at the newline. Each byte may take up to 20 seconds,
        // and a child that exits early ends the loop through end of file, because the parent's own
        // write end is closed by now.
        while (m_pid > 0 && ::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(fds[0]);
        if (line.rfind("url: ", 0) == 0)
            m_url = line.substr(5);
    }
    ~LocalTsa() {
        // The guard matters: kill with -1 would signal every process this user may signal. The
        // wait afterwards reaps the child.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    const std::string& Url() const { return m_url; }

private:
    pid_t m_pid = -1;
    std::string m_url;
};

TEST(LvtokenVerify, TokenOfTheLocalTsa) {
    lvtest::TempDir dir;
    testcerts::CertStoreSandbox stores; // lvtoken inherits LV_CERTSTORE_DIR
    const auto folder = dir.Path() / "tsa", file = dir.Path() / "doc.txt", other = dir.Path() / "other.txt",
               token = dir.Path() / "doc.tst";
    lvtest::WriteFileBytes(file, lvtest::ToBytes("a document to stamp\n"));
    lvtest::WriteFileBytes(other, lvtest::ToBytes("another document\n"));
    // Declared after the temporary folder and so destroyed before it: the server has stopped when
    // its folder is removed.
    LocalTsa tsa(folder);
    ASSERT_EQ(tsa.Url().rfind("http://127.0.0.1:", 0), 0u) << tsa.Url();
    std::string out;
    ASSERT_EQ(Shell(Bin("lvtoken") + " request --url " + tsa.Url() + " " + Q(file) + " -o " + Q(token), out),
              0)
        << out;
    const std::string verify = Bin("lvtoken") + " verify " + Q(token);

    // The exit code says only that the check could be made; the verdict is in the output. That is
    // why an untrusted token still exits with 0.
    EXPECT_EQ(Shell(verify + " --file " + Q(file), out), 0);
    EXPECT_EQ(out, "status: 2507\n") << "ROOT is empty";

    // Installing the root is the one change between the two calls, so the step from 2507 to 2501
    // shows that trust comes from the ROOT folder.
    testcerts::WriteFile(stores.Dir() / "ROOT" / "root.pem", lvtest::ReadFileBytes(folder / "root.pem"));
    EXPECT_EQ(Shell(verify + " --file " + Q(file), out), 0);
    EXPECT_EQ(out, "status: 2501\n");
    EXPECT_EQ(Shell(verify + " --file " + Q(other), out), 0);
    EXPECT_EQ(out, "status: 2508\n");

    std::string hex;
    ASSERT_EQ(Shell("sha256sum " + Q(file) + " | cut -c1-64", hex), 0);
    // Drops the newline that cut adds after the 64 hex digits, which would otherwise split the
    // next command in two.
    hex.pop_back();
    EXPECT_EQ(Shell(verify + " --digest " + hex + " --hash sha256 --policy 2", out), 0);
    EXPECT_EQ(out, "status: 2501\n");
    EXPECT_EQ(Shell(verify + " --digest " + hex + " --hash sha1", out), 0);
    EXPECT_EQ(out, "status: 1401\n") << "a SHA-256 digest named SHA-1";
    // These are well-formed numbers, so the call is made and the refusal arrives as a status. The
    // word "one" further down is not a number and makes the command itself fail.
    for (const char* policy : {"4", "0", "1000"}) {
        EXPECT_EQ(Shell(verify + " --file " + Q(file) + " --policy " + policy, out), 0);
        EXPECT_EQ(out, "status: 1001\n") << policy;
    }

    // Calls that cannot be made.
    EXPECT_NE(Shell(verify + " --digest 12XY --hash sha256", out), 0);
    EXPECT_NE(Shell(verify + " --file " + Q(dir.Path() / "missing"), out), 0);
    // Neither a file nor a digest is given, so there is nothing to compare the token with.
    EXPECT_NE(Shell(verify, out), 0);
    EXPECT_NE(Shell(verify + " --file " + Q(file) + " --policy one", out), 0);
    EXPECT_NE(Shell(Bin("lvtoken") + " verify " + Q(dir.Path() / "missing.tst") + " --file " + Q(file), out),
              0);
}

} // namespace
