// Test-only helpers around outside tools (qpdf): run a program without a shell and collect what it
// prints.
#ifndef TESTKIT_PDF_TOOLRUNNER_H
#define TESTKIT_PDF_TOOLRUNNER_H

#include "TempDir.h"

#include <string>
#include <vector>

namespace lvtest {

struct ToolResult {
    int exitCode = -1;  // -1 when the program could not be started or was killed
    std::string output; // stdout and stderr together; stdout only when stderr is kept apart
    std::string errors; // stderr when kept apart
};

struct ToolRunOptions {
    bool stderrApart = false; // stderr into `errors`, not into `output`
    std::string workDir;      // the folder the program starts in (default: this process's)
};

// argv[0] is looked up in PATH. Never goes through a shell.
ToolResult RunTool(const std::vector<std::string>& argv, const ToolRunOptions& options = {});

// The share of dark pixels (below half grey) in the box [left, right) x [bottom, top) of PDF units
// of pdf's first page as pdftoppm renders its crop box (72 dpi, grey: one pixel a point) into prefix.pgm; -1
// when it cannot be rendered.
double PageDarkShare(const std::string& pdf, const std::string& prefix, double left, double bottom, double right,
                     double top, const std::string& userPassword = "");

} // namespace lvtest

#endif
