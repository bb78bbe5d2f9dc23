// The "extend", "attach" and "property --set" commands of lvpdf: thin drivers over the PDF
// time-stamp library's writing exports. OUT is written only when the library succeeds.
#ifndef TOOLS_LVPDF_DOCUMENTCOMMAND_H
#define TOOLS_LVPDF_DOCUMENTCOMMAND_H

#include <string>

namespace lvtool {
class Tool;
}

// lvpdf extend IN OUT --url URL [--user PW] [--owner PW] [--check 1|2|3|4] [--mode 0|1|2]:
// KELDORPDFCreateLTVTimeStampEx2 over plain HTTP. Exit 0 when the extension is written (with a
// note when the new TSA certificate does not outlive every earlier one), 1 a library error, 2 usage.
int RunExtendCommand(const lvtool::Tool& tool, int argc, char** argv);
// lvpdf attach IN OUT FILE...: KELDORPDFAttachFiles.
int RunAttachCommand(const lvtool::Tool& tool, int argc, char** argv);
// lvpdf property IN --set NAME=VALUE OUT: KELDORPDFSetCustomProperty (VALUE in code page 932).
int RunPropertySet(const lvtool::Tool& tool, const std::string& in, const std::string& assignment,
                   const std::string& out);

#endif
