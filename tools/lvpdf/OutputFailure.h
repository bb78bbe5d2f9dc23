// How lvpdf's writing commands (stamp, extend, attach, property --set, repair) word a failure: the
// cause a user can act on, with the library's result code in brackets as always.
//
// The library leaves the system's reason in errno when its output cannot be made, written or put
// in place; a caller clears errno before the call and hands over what errno holds right after it
// (before any other call). Every function prints one line on stderr and answers 1.
#ifndef TOOLS_LVPDF_OUTPUTFAILURE_H
#define TOOLS_LVPDF_OUTPUTFAILURE_H

#include <string>

namespace lvtool {
class Tool;
}

// Opening OUT for the result failed with rc (OUT = IN says so).
int FailOpeningOutput(const lvtool::Tool& tool, int rc, const std::string& in, const std::string& out);
// What a writing command asked for, so that a failure names its cause: the authority's URL (empty
// when none was asked), whether revocation lists were fetched besides it, whether the command takes
// passwords and was given one, and the folder of its work file (empty: the temporary folder).
struct WriteCall {
    std::string url;
    bool fetchesRevocationLists = false;
    bool takesPasswords = false;
    bool passwordGiven = false;
    std::string workFolder;
};

// The writing operation failed with rc; reason is errno right after it.
int FailWriting(const lvtool::Tool& tool, int rc, int reason, const std::string& in,
                const WriteCall& call = WriteCall());
// Publishing OUT (the output handle's close) failed with rc; reason is errno right after it.
int FailPublishing(const lvtool::Tool& tool, int rc, int reason, const std::string& out);

// The library's words for its last failure ("bad hex char"), "" when it has none.
std::string LibraryDetail();

#endif
