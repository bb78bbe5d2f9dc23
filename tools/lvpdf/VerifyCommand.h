// The "verify" command of lvpdf: a thin driver over the PDF time-stamp library's verification.
#ifndef TOOLS_LVPDF_VERIFYCOMMAND_H
#define TOOLS_LVPDF_VERIFYCOMMAND_H

namespace lvtool {
class Tool;
}

// argv[1] is "verify". Exit status 0 when every stamp is 2501, 2510 or 2511; 1 otherwise (also for a
// file without stamps or a library error); 2 for bad usage.
int RunVerifyCommand(const lvtool::Tool& tool, int argc, char** argv);

#endif
