/*
 * Prepares a run of a plug-in host program in a test's folder and starts it in one of two ways.
 * PrepareRun writes the answers and script files, seeds the settings file, sets two environment
 * variables and builds the command line, so it has to come before the start. RunPlugins then waits
 * and returns what was printed, while StartPlugins spawns the child and returns its process id at
 * once. The environment variables are set in the test process itself, from where the child
 * inherits them, and they stay set after the run.
 */
#include "PluginRun.h"

#include "ToolProcess.h"
#include "ToolRunner.h"

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sstream>

namespace lvtest {

namespace fs = std::filesystem;

std::size_t PluginRunOutcome::Count(const std::string& part) const {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string PluginRunOutcome::Line(const std::string& prefix) const {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, prefix.size(), prefix) == 0) return l;
    return {};
}

void PlacePlugin(const fs::path& target, const fs::path& folder, const std::string& name) {
    std::error_code ec;
    // Linking fails, for example, across file systems, and then the file is copied. If `name`
    // already exists in the folder, the copy fails too and throws.
    fs::create_hard_link(target, folder / name, ec);
    if (ec) fs::copy_file(target, folder / name);
}

void PlaceDigSig(const fs::path& folder, const fs::path& plugin, const fs::path& images, const fs::path& zones) {
    PlacePlugin(plugin, folder, "lumivane_KAVELMOR_DigSig.so");
    if (!images.empty()) PlacePlugin(images, folder, "libkeldorpimprt.so");
    if (!zones.empty()) PlacePlugin(zones, folder, "LVTZ.dat");
}

fs::path NewPluginFolder(const TempDir& dir, int& runs) {
    // The counter goes up before it is used: with `runs` at 0 the first folder is "plugins1" and
    // the caller's counter becomes 1.
    const fs::path folder = dir.Path() / ("plugins" + std::to_string(++runs));
    fs::create_directories(folder);
    return folder;
}

fs::path PluginSettingsFolder(const TempDir& dir, int major) {
    return dir.Path() / "cfg" / "VESKO lumivane" / "Stellquist" / ("Reader" + std::to_string(major));
}

namespace {

// Writes the answers, the script and the settings the request needs; the command line to run.
std::vector<std::string> PrepareRun(const TempDir& dir, const std::string& program, const PluginRunRequest& request) {
    // atoi stops at the first character that is not a digit, so "11.0.23" gives 11 and the
    // settings go under "Reader11".
    const int major = request.hostVersion.empty() ? 20 : std::atoi(request.hostVersion.c_str());
    const fs::path settings = PluginSettingsFolder(dir, major);
    // An existing settings file is kept, so runs that share a folder and a major version also
    // share what an earlier run left there.
    if (!request.firstRun && !fs::exists(settings / "lumivane_KAVELMOR.ini")) {
        fs::create_directories(settings);
        WriteFileText((settings / "lumivane_KAVELMOR.ini").string(), "[Init]\nFirstInit=0\n");
    }
    std::string answers;
    for (const std::string& a : request.answers)
        answers += a + "\n";
    WriteFileText(dir.File("answers"), answers);
    std::string script;
    for (const std::string& s : request.script)
        script += s + "\n";
    WriteFileText(dir.File("script"), script);

    ::setenv("XDG_CONFIG_HOME", (dir.Path() / "cfg").c_str(), 1);
    ::setenv("LV_UI_ANSWERS", dir.File("answers").c_str(), 1);
    std::vector<std::string> argv{program, "--plugins", request.plugins.string(), "--script", dir.File("script")};
    if (!request.hostVersion.empty()) argv.insert(argv.end(), {"--host-version", request.hostVersion});
    for (const std::string& t : request.withheld)
        argv.insert(argv.end(), {"--without-table", t});
    if (!request.snapshot.empty()) argv.insert(argv.end(), {"--snapshot", "0", request.snapshot});
    return argv;
}

} // namespace

PluginRunOutcome RunPlugins(const TempDir& dir, const std::string& program, const PluginRunRequest& request) {
    const std::vector<std::string> argv = PrepareRun(dir, program, request);
    ToolRunOptions options;
    options.stderrApart = true;
    const ToolResult r = RunTool(argv, options);
    PluginRunOutcome out;
    out.exitCode = r.exitCode;
    out.text = r.output;
    // Standard error follows the whole of standard output here; the two are not interleaved in the
    // order they were printed.
    out.output = r.output + r.errors;
    return out;
}

int StartPlugins(const TempDir& dir, const std::string& program, const PluginRunRequest& request) {
    const std::vector<std::string> argv = PrepareRun(dir, program, request);
    std::vector<char*> args;
    // The pointers refer to the strings in `argv`, which must stay alive and unchanged until
    // posix_spawn has returned.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir.File("acrohost.out");
    // Descriptor 1 must be opened on the file before it is duplicated onto 2; the other way round,
    // errors would go to the parent's standard output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? static_cast<int>(pid) : -1;
}

} // namespace lvtest
