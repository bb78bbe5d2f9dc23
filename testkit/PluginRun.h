// One acrohost run over a folder of plug-ins, as the plug-in suites start it: the answers and the
// script are written into the test's folder, the per-user settings live under it (a settings file
// with FirstInit=0 unless the run is a first run), and what acrohost printed is read back.
#ifndef TESTKIT_PLUGINRUN_H
#define TESTKIT_PLUGINRUN_H

#include "TempDir.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace lvtest {

struct PluginRunOutcome {
    int exitCode = -1;
    std::string text;   // the transcript as printed (a text with line breaks spans lines)
    std::string output; // everything, for failure messages
    std::size_t Count(const std::string& part) const;
    // The whole transcript line that starts with `prefix`; empty when none does.
    std::string Line(const std::string& prefix) const;
};

struct PluginRunRequest {
    std::filesystem::path plugins;     // the folder acrohost loads
    std::string hostVersion;           // --host-version, empty for the host's own
    bool firstRun = false;             // no settings file yet
    std::vector<std::string> withheld; // --without-table
    std::vector<std::string> answers;  // the UI broker's script
    std::vector<std::string> script;   // acrohost's script
    std::string snapshot;              // --snapshot 0 FILE: the active document's first page as PNG
};

// Puts `target` into `folder` under `name` as a hard link (a symbolic link would make a plug-in look
// for its libraries beside the link's target), or as a copy.
void PlacePlugin(const std::filesystem::path& target, const std::filesystem::path& folder, const std::string& name);
// The signing plug-in into `folder` with what it loads from beside it: its image library and its
// zone file (an empty path leaves that one out).
void PlaceDigSig(const std::filesystem::path& folder, const std::filesystem::path& plugin,
                 const std::filesystem::path& images, const std::filesystem::path& zones);
// A new folder for one run's plug-ins under the test's folder: "plugins<N>", N counting the runs.
std::filesystem::path NewPluginFolder(const TempDir& dir, int& runs);
// The per-user settings folder of a reader host of that major version under the test's folder.
std::filesystem::path PluginSettingsFolder(const TempDir& dir, int major);
// Runs `program` (acrohost) as the request says; XDG_CONFIG_HOME and LV_UI_ANSWERS point into dir.
PluginRunOutcome RunPlugins(const TempDir& dir, const std::string& program, const PluginRunRequest& request);
// Starts it the same way without waiting, its output into dir's "acrohost.out": the child's
// process id (-1 when it could not start). The caller ends it (a signal) and reaps it (waitpid).
int StartPlugins(const TempDir& dir, const std::string& program, const PluginRunRequest& request);

} // namespace lvtest

#endif
