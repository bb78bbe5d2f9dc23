// lvpdf's commands run the libraries on the tool's own thread: each command, under the thread log,
// starts no thread, from stamping (with the full check's CRL downloads) over verification, listing
// and long-term verification to the extension of a chain.
#include "CertStoreSandbox.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ThreadLogRun.h"
#include "ToolProcess.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lvtest::ShellQuote;

TEST(ToolThreads, NoLvpdfCommandStartsAThread) {
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    lvtest::StandardPki pki{dir.Path() / "pki", tsa.Http().BaseUrl()};
    tsa.SetSigner(pki.tsa, {&pki.inter});
    tsa.ServeLists(pki);
    stores.Trust(pki);
    const fs::path in = dir.Path() / "in.pdf", one = dir.Path() / "one.pdf", two = dir.Path() / "two.pdf",
                   extended = dir.Path() / "extended.pdf";
    lvtest::WriteFileText(in.string(), lvtest::MakeBasePdf(2));
    const std::string lvpdf = lvtest::BuildTool("lvpdf");
    const std::string url = " --url " + tsa.Url();
    const struct {
        const char* name;
        std::string line;
    } commands[] = {
        {"stamp", lvpdf + " stamp " + ShellQuote(in) + " " + ShellQuote(one) + url},
        {"second stamp", lvpdf + " stamp " + ShellQuote(one) + " " + ShellQuote(two) + url},
        {"verify", lvpdf + " verify " + ShellQuote(two)},
        {"verify --ltv", lvpdf + " verify --ltv " + ShellQuote(two)},
        {"list", lvpdf + " list " + ShellQuote(two)},
        {"stamps", lvpdf + " stamps " + ShellQuote(two)},
        {"extend", lvpdf + " extend " + ShellQuote(two) + " " + ShellQuote(extended) + url},
        {"verify --ltv of the extension", lvpdf + " verify --ltv " + ShellQuote(extended)},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        const lvtest::ThreadLogRun log(THREAD_LOG_SHIM, dir.Path());
        std::string output;
        EXPECT_EQ(lvtest::RunShell(command.line, output), 0) << output;
        EXPECT_EQ(log.Threads(), std::vector<std::string>{}) << output;
    }
}

// Whether `host` resolves to the loopback address the test's servers listen on.
bool ResolvesToLoopback(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    bool loopback = false;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
        loopback |= reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    freeaddrinfo(found);
    return loopback;
}

// A TSA named by a host name (not an address, not "localhost", which the HTTP library answers
// itself) is looked up on the tool's thread: the HTTP library's own resolver would start one.
TEST(ToolThreads, AStampFromATsaNamedByItsHostNameStartsNoThread) {
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    const std::string host = name;
    if (host.empty() || host == "localhost" || !ResolvesToLoopback(host))
        GTEST_SKIP() << "this machine's name does not resolve to 127.0.0.1: " << host;
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    lvtest::StandardPki pki{dir.Path() / "pki", tsa.Http().BaseUrl()};
    tsa.SetSigner(pki.tsa, {&pki.inter});
    tsa.ServeLists(pki);
    stores.Trust(pki);
    const fs::path in = dir.Path() / "in.pdf", out = dir.Path() / "out.pdf";
    lvtest::WriteFileText(in.string(), lvtest::MakeBasePdf(1));
    std::string url = tsa.Url();
    url.replace(url.find("127.0.0.1"), 9, host);
    const lvtest::ThreadLogRun log(THREAD_LOG_SHIM, dir.Path());
    std::string output;
    EXPECT_EQ(lvtest::RunShell(lvtest::BuildTool("lvpdf") + " stamp " + ShellQuote(in) + " " + ShellQuote(out) +
                                   " --url " + ShellQuote(url),
                               output),
              0)
        << output;
    EXPECT_EQ(log.Threads(), std::vector<std::string>{}) << output;
}

// The log itself sees a thread: a program that starts one is listed.
TEST(ToolThreads, TheLogSeesAThreadStarted) {
    lvtest::TempDir dir;
    const lvtest::ThreadLogRun log(THREAD_LOG_SHIM, dir.Path());
    std::string output;
    ASSERT_EQ(lvtest::RunShell(ShellQuote(THREAD_STARTER) + " 2>&1", output), 0) << output;
    ASSERT_EQ(log.Threads().size(), 1u) << output;
    EXPECT_NE(log.Threads()[0].find("ThreadStarter"), std::string::npos);
}

} // namespace
