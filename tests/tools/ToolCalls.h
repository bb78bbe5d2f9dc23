// Running the built tools on a shared set of awkward arguments: a missing file, a folder, a file
// that cannot be opened, an empty file, a text, PDFs good and bad. Arguments and expected messages
// name them as "@dir", "@missing", ...; Expand puts in the paths.
#ifndef TESTS_TOOLS_TOOLCALLS_H
#define TESTS_TOOLS_TOOLCALLS_H

#include "TempDir.h"
#include "ToolRunner.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tooltest {

// A bad call of a tool and what it must answer: the exit status and the first line on stderr.
struct BadCall {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
};

// The files of this test process, made on first use:
//   @dir folder, @missing nothing (also nothing below it), @sock a socket (open fails even for
//   root), @empty empty, @text a short text, @pdf a one-page PDF, @cut its startxref pointing
//   into the middle, @junk no PDF at all, @enc @pdf encrypted (user "user", owner "owner"),
//   @out a path no call may create, @url a loopback URL nobody answers, @granting a loopback TSA
//   whose root no store trusts, @refusing one that refuses every request.
const std::filesystem::path& FilesDir();
std::string Expand(const std::string& text);

// Runs bin/<tool> with the expanded arguments, stderr apart, in a fresh empty folder (`workDir`).
lvtest::ToolResult Run(const std::string& tool, const std::vector<std::string>& args,
                       const std::filesystem::path& workDir);

// The first line of a text (without its end).
std::string FirstLine(const std::string& text);

// The checks every bad call gets: exit status, message, nothing on stdout, the usage after a
// usage error, nothing created in the work folder, at @out or below @missing.
void ExpectRefused(const std::string& tool, const BadCall& call);

// A case shows as its name (in test lists and failures), never as bytes.
inline void PrintTo(const BadCall& call, std::ostream* os) { *os << call.name; }

// Test names from the table's names.
struct BadCallName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};

} // namespace tooltest

#endif
