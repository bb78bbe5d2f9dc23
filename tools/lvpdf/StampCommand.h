// The "stamp" command of lvpdf: a thin driver over the PDF time-stamp library's creation exports.
#ifndef TOOLS_LVPDF_STAMPCOMMAND_H
#define TOOLS_LVPDF_STAMPCOMMAND_H

namespace lvtool {
class Tool;
}

// argv[1] is "stamp". Exit status 0 (stamped; mode 0: every check passed), 1 (the library refused
// or failed: OUT is untouched), 2 (usage).
int RunStampCommand(const lvtool::Tool& tool, int argc, char** argv);

#endif
