// Running the project's own tools and outside commands from tests.
#ifndef TESTKIT_TOOLPROCESS_H
#define TESTKIT_TOOLPROCESS_H

#include <filesystem>
#include <string>
#include <vector>
#include <sys/types.h>

namespace lvtest {

// The build folder: LV_BUILD_DIR, "." when it is not set.
std::filesystem::path BuildDir();
// Path of a tool built by this project: BuildDir()/bin/name.
std::string BuildTool(const std::string& name);

// Runs a command line through /bin/sh, collecting stdout and stderr; answers the exit status or -1.
// Quote every path with ShellQuote.
int RunShell(const std::string& command, std::string& output);
std::string ShellQuote(const std::filesystem::path& path);
// The names a shared object exports (defined dynamic symbols, as nm -D lists them); empty when nm
// cannot read it.
std::vector<std::string> DynamicExports(const std::filesystem::path& sharedObject);

// The local TSA (lvtsa) as a child process serving the folder it is given, bounded by its own
// request and lifetime limits and stopped with SIGTERM when the object goes. Url() is empty when it
// did not start.
class LocalTsaProcess {
public:
    explicit LocalTsaProcess(const std::filesystem::path& dir, int maxRequests = 20, int lifetimeSeconds = 60);
    ~LocalTsaProcess();
    LocalTsaProcess(const LocalTsaProcess&) = delete;
    LocalTsaProcess& operator=(const LocalTsaProcess&) = delete;
    const std::string& Url() const { return m_url; }

private:
    pid_t m_pid = -1;
    std::string m_url;
};

} // namespace lvtest

#endif
