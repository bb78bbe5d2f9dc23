/*
 * Moves the --user and --owner texts into the library's fixed-size record and words the hint for
 * an encrypted document opened without a password. The flag that ReadPasswordOptions reports
 * through given is what MissingPasswordText later weighs against the library's result code.
 */
#include "PasswordOptions.h"

#include "LVResultCodes.h"
#include "ToolCli.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Writes no terminator: length carries the size. The limit of 127 leaves at least the last of the
// 128 bytes untouched, so it stays zero in a record the caller zero-initialised.
bool CopyPassword(const std::string& text, char (&field)[128], std::uint32_t& length) {
    if (text.size() > 127) return false;
    std::memcpy(field, text.data(), text.size());
    length = static_cast<std::uint32_t>(text.size());
    return true;
}

} // namespace

bool ReadPasswordOptions(const lvtool::Tool& tool, const lvtool::ParsedArgs& args, PDFPasswordsEx3& passwords,
                         bool* given) {
    if (given != nullptr) *given = args.Has("--user") || args.Has("--owner");
    if (!CopyPassword(args.Get("--user"), passwords.userPassword, passwords.userPasswordLength)) {
        tool.UsageError("a password has at most 127 bytes", "--user");
        return false;
    }
    if (!CopyPassword(args.Get("--owner"), passwords.ownerPassword, passwords.ownerPasswordLength)) {
        tool.UsageError("a password has at most 127 bytes", "--owner");
        return false;
    }
    return true;
}

std::string MissingPasswordText(int rc, bool takesPasswords, bool given) {
    if (rc != lv::kErrUserPassword || given) return std::string();
    return takesPasswords ? "the document is encrypted: give its password with --user PW (or --owner PW)"
                          : "the document is encrypted: this command does not open encrypted documents";
}
