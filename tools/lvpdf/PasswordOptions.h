// The --user and --owner options every lvpdf command that opens a document takes.
#ifndef TOOLS_LVPDF_PASSWORDOPTIONS_H
#define TOOLS_LVPDF_PASSWORDOPTIONS_H

#include "keldorpdf.h"

#include <string>

namespace lvtool {
class Tool;
struct ParsedArgs;
} // namespace lvtool

// The options' texts into the library's record (an absent option leaves its password empty) and,
// when given is not null, whether either option was given; false after a usage message for a
// password longer than 127 bytes (the caller returns 2).
bool ReadPasswordOptions(const lvtool::Tool& tool, const lvtool::ParsedArgs& args, PDFPasswordsEx3& passwords,
                         bool* given = nullptr);

// What a command says when the library answers rc for an encrypted document that was opened
// without a password: how to give one (takesPasswords), or that the command opens none; empty for
// any other result, or when a password was given (then the library's own words hold).
std::string MissingPasswordText(int rc, bool takesPasswords, bool given);

#endif
