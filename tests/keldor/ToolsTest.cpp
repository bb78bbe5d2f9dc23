// lvtsa and lvtoken end to end: a token from the local TSA passes openssl ts -verify and the core.
#include "KeldorFixture.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Runs the built tools as real processes and checks the token they produce with openssl and with
// the core verifier. LocalTsa starts the server and waits in its constructor for the address line,
// so a request may follow at once; its destructor stops the server and waits for it to end. Shell
// runs the client and openssl, and its collected output is what the tests search for fields and
// error codes. The server's folder outlives each LocalTsa, which lets the files in it serve the
// verifiers later and lets a second run start from them.
extern char** environ;

using namespace keldortest;

namespace {

// With LV_BUILD_DIR set to /b, the tool lvtsa becomes /b/bin/lvtsa; without the variable the path
// is relative to the current directory.
std::string Bin(const std::string& tool) {
    const char* build = std::getenv("LV_BUILD_DIR");
    return std::string(build != nullptr ? build : ".") + "/bin/" + tool;
}

int Shell(const std::string& command, std::string& output) {
    output.clear();
    // Error output is merged in because the failure test looks for codes such as (1202) in this
    // text.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// lvtsa as a child process, bounded by its own limits and stopped with SIGTERM.
class LocalTsa {
public:
    // Reports no error itself: a pipe, spawn or start-up failure leaves the address empty, and the
    // caller has to check Url() before using it.
    explicit LocalTsa(const std::filesystem::path& dir) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, which is how its address line
        // reaches this process.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string bin = Bin("lvtsa");
        const std::string folder = dir.string();
        // The array borrows the characters of bin and folder, so both strings must live until the
        // spawn call returns. The list has to end with a null pointer.
        const char* argv[] = {bin.c_str(), folder.c_str(), "--max-requests", "20", "--lifetime", "60", nullptr};
        // posix_spawn returns an error number and may leave the pid unspecified on failure, so it
        // is set back to -1 for the read loop and the destructor.
        if (posix_spawn(&m_pid, bin.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Read byte by byte up to the first newline. The 20-second wait applies to each byte, not
        // to the whole line, and a child that exits early ends the loop through end of file.
        std::string line;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        while (m_pid > 0 && ::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        // The prefix is five characters long, so the rest of the line is the address; a line that
        // starts otherwise leaves it empty.
        if (line.rfind("url: ", 0) == 0) m_url = line.substr(5);
    }
    ~LocalTsa() {
        // The guard matters because kill with 0 or -1 would signal a whole group of processes.
        // Waiting afterwards means the server is gone, and its port released, before a later
        // instance starts.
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

std::string Q(const std::filesystem::path& p) {
    std::string quoted = "'";
    quoted += p.string();
    quoted += '\'';
    return quoted;
}

}  // namespace

TEST(Tools, TokenFromTheLocalTsaPassesOpensslAndTheCore) {
    lvtest::TempDir dir;
    const std::filesystem::path folder = dir.Path() / "tsa";
    const std::filesystem::path file = dir.Path() / "doc.txt";
    const std::filesystem::path token = dir.Path() / "doc.tst";
    const Bytes content = lvtest::ToBytes("a document to stamp\n");
    lvtest::WriteFileBytes(file, content);
    // Both are declared outside the block because the second run compares with this address after
    // the first server has stopped.
    std::string url;
    std::string out;
    {
        // The block ends the server's life before any verification, so the checks below work from
        // files alone.
        LocalTsa tsa(folder);
        ASSERT_EQ(tsa.Url().rfind("http://127.0.0.1:", 0), 0u) << tsa.Url();
        url = tsa.Url();
        for (const char* name : {"root.pem", "tsa.pem", "tsa.key", "root.crl"})
            EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
        // SHA-384 is asked for explicitly; the OID ending in 4.2.2 in the info output and the
        // digest given to the core must both match it.
        ASSERT_EQ(Shell(Bin("lvtoken") + " request --url " + url + " --hash sha384 " + Q(file) + " -o " + Q(token), out), 0)
            << out;
    }
    ASSERT_EQ(Shell("openssl ts -verify -data " + Q(file) + " -in " + Q(token) + " -token_in -CAfile " +
                        Q(folder / "root.pem"),
                    out),
              0)
        << out;

    ASSERT_EQ(Shell(Bin("lvtoken") + " info " + Q(token), out), 0) << out;
    // Each text may stand anywhere in the output. The time is checked only as far as the century,
    // since the rest changes with every run.
    for (const char* line : {"policy: 1.2.3.4.1\n", "digest-oid: 2.16.840.1.101.3.4.2.2\n", "gentime: 20", "serial: ",
                             "tsa: CN=tsa,O=LV Local TSA\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;

    const Bytes tokenBytes = lvtest::ReadFileBytes(token);
    const TimeStampToken t = Token(tokenBytes);
    const DigestRecord digest = Digest(content, KELDOR_HASH_SHA384);
    Store store;
    store.Ca(lvtest::ReadFileBytes(folder / "root.pem")).Crl(lvtest::ReadFileBytes(folder / "root.crl"));
    EXPECT_EQ(KELDORVerifyTimeStampTokenEx(&t, &digest, nullptr, store.Get()), 1);
    // A single changed bit in the sixth byte must be enough for a refusal; any result from 2001 to
    // 2005 is accepted as one.
    DigestRecord flipped = digest;
    flipped.digest[5] ^= 0x04;
    const int rc = KELDORVerifyTimeStampTokenEx(&t, &flipped, nullptr, store.Get());
    EXPECT_TRUE(rc >= 2001 && rc <= 2005) << rc;

    // A second run keeps the authority and its address.
    const Bytes root = lvtest::ReadFileBytes(folder / "root.pem");
    {
        // The first server has already been waited for, so this one can take the same folder and
        // port again.
        LocalTsa again(folder);
        EXPECT_EQ(again.Url(), url);
        const std::filesystem::path second = dir.Path() / "second.tst";
        // No hash is named here, so this request also covers the tool's default digest.
        ASSERT_EQ(Shell(Bin("lvtoken") + " request --url " + url + " " + Q(file) + " -o " + Q(second), out), 0) << out;
        EXPECT_EQ(Shell("openssl ts -verify -data " + Q(file) + " -in " + Q(second) + " -token_in -CAfile " +
                            Q(folder / "root.pem"),
                        out),
                  0)
            << out;
    }
    // Compared byte for byte with the copy taken before the restart, so a newly made root would be
    // noticed.
    EXPECT_EQ(lvtest::ReadFileBytes(folder / "root.pem"), root);
}

TEST(Tools, FailedRequestLeavesNoTokenFile) {
    lvtest::TempDir dir;
    const std::filesystem::path file = dir.Path() / "doc.txt";
    const std::filesystem::path token = dir.Path() / "doc.tst";
    lvtest::WriteFileBytes(file, lvtest::ToBytes("x"));
    // The output path already holds a file, so a failed request that truncated or replaced it
    // would show up below.
    lvtest::WriteFileBytes(token, lvtest::ToBytes("an older token"));
    // Nothing listens on this port, so the request fails at the connection.
    const std::string url = "http://127.0.0.1:" + std::to_string(lvtest::UnusedLoopbackPort()) + "/tsa";
    std::string out;
    EXPECT_NE(Shell(Bin("lvtoken") + " request --url " + url + " " + Q(file) + " -o " + Q(token), out), 0);
    EXPECT_NE(out.find("(1202)"), std::string::npos) << out;
    EXPECT_EQ(lvtest::ReadFileBytes(token), lvtest::ToBytes("an older token")) << "kept as it was";
    // The one-byte text document stands in as input that is not a token.
    EXPECT_NE(Shell(Bin("lvtoken") + " info " + Q(file), out), 0);
    EXPECT_NE(out.find("(2001)"), std::string::npos) << out;
}
