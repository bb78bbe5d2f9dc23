// Test-only helpers around outside tools (qpdf): run a program without a shell and collect what it
// prints.
#ifndef TESTKIT_PDF_TOOLRUNNER_H
#define TESTKIT_PDF_TOOLRUNNER_H

#include "TempDir.h"

#include <string>
#include <vector>

namespace lvtest {

struct ToolResult {
    int exitCode = -1; // -1 when the program could not be started or was killed
    std::string output; // stdout and stderr together
};

// argv[0] is looked up in PATH. Never goes through a shell.
ToolResult RunTool(const std::vector<std::string>& argv);


} // namespace lvtest

#endif
