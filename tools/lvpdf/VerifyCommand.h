// The "verify" command of lvpdf: a thin driver over the PDF time-stamp library's verification.
#ifndef TOOLS_LVPDF_VERIFYCOMMAND_H
#define TOOLS_LVPDF_VERIFYCOMMAND_H

namespace lvtool {
class Tool;
}

// argv[1] is "verify". Exit status 0 when every stamp is 2501 or 2510, or 2509 with its later updates
// judged allowed; 1 otherwise (2511, a file without stamps, a library error); 2 for bad usage.
int RunVerifyCommand(const lvtool::Tool& tool, int argc, char** argv);

#endif
