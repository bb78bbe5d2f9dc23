/*
 * Starts child programs for tests in two ways: through a shell, with the output collected until
 * the command ends, and directly with posix_spawn for a server that runs beside the test. The
 * symbol listing is built on the shell runner and the quoting helper. The server object holds its
 * child's pid from constructor to destructor, and the address it offers comes from the child's
 * first line of output.
 */
#include "ToolProcess.h"

#include <sstream>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace lvtest {

std::filesystem::path BuildDir() {
    const char* build = std::getenv("LV_BUILD_DIR");
    return build != nullptr ? build : ".";
}

std::string BuildTool(const std::string& name) { return (BuildDir() / "bin" / name).string(); }

int RunShell(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr)
        output += buf;
    const int status = ::pclose(pipe);
    // A command that ends with exit 3 gives 3; a shell ended by a signal has no exit status and
    // gives -1, like a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellQuote(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

LocalTsaProcess::LocalTsaProcess(const std::filesystem::path& dir, int maxRequests, int lifetimeSeconds) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string bin = BuildTool("lvtsa"), folder = dir.string();
    const std::string requests = std::to_string(maxRequests), lifetime = std::to_string(lifetimeSeconds);
    const char* argv[] = {bin.c_str(),  folder.c_str(),   "--max-requests", requests.c_str(),
                          "--lifetime", lifetime.c_str(), nullptr};
    if (posix_spawn(&m_pid, bin.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
    // The parent's write end is closed next; while it stayed open, a child that exits early would
    // never bring end of file to the loop below.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The first line it prints is "url: http://127.0.0.1:PORT/tsa".
    std::string line;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    // Reading byte by byte stops exactly at the newline. The 20 seconds apply to each byte, not to
    // the whole line.
    while (m_pid > 0 && ::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(fds[0]);
    if (line.rfind("url: ", 0) == 0) m_url = line.substr(5);
}

LocalTsaProcess::~LocalTsaProcess() {
    // After a failed start m_pid is -1, and kill with -1 would signal every process the user may
    // signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::vector<std::string> DynamicExports(const std::filesystem::path& sharedObject) {
    std::string output;
    std::vector<std::string> names;
    if (RunShell("nm -D --defined-only " + ShellQuote(sharedObject) + " 2>/dev/null", output) != 0) return names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string address, kind, name;
        // A line needs all three fields: "0000000000001139 T Foo" gives Foo, and a shorter line is
        // skipped.
        if (in >> address >> kind >> name) names.push_back(name);
    }
    return names;
}

} // namespace lvtest
