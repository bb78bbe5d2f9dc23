// The "verify" command of lvpdf: a thin driver over the PDF time-stamp library's verification.
#ifndef TOOLS_LVPDF_VERIFYCOMMAND_H
#define TOOLS_LVPDF_VERIFYCOMMAND_H

#include "keldorpdf.h"

#include <vector>

namespace lvtool {
class Tool;
}

// What the library judged of the updates after each stamp, in the order of its list (stamps of
// other handlers included); empty when it could not judge them, result (optional) its answer.
std::vector<LaterUpdateNote> ReadLaterUpdates(const PDFDocumentRequestEx3& request, int* result = nullptr);

// argv[1] is "verify". Exit status 0 when every stamp is 2501 or 2510, or 2509 with its later updates
// judged allowed; 1 otherwise (2511, a file without stamps, a library error); 2 for bad usage.
int RunVerifyCommand(const lvtool::Tool& tool, int argc, char** argv);

#endif
