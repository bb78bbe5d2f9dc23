// The "list" command of lvpdf: a thin driver over the PDF time-stamp library's exported face.
#ifndef TOOLS_LVPDF_LISTCOMMAND_H
#define TOOLS_LVPDF_LISTCOMMAND_H

namespace lvtool {
class Tool;
}

// argv[1] is "list". Exit status 0 (stamps listed or none), 1 (a library error), 2 (usage); every
// report goes through `tool`.
int RunListCommand(const lvtool::Tool& tool, int argc, char** argv);

#endif
