/*
 * Turns a result code of the PDF library, with the errno saved beside it, into a message that
 * names the cause as closely as it can. The three reporting functions follow the life of OUT:
 * opening it, writing the work file, and putting the result in place. Each tests particular causes
 * first and falls back on the plain code with LibraryDetail. FailWriting also uses the caller's
 * WriteCall, since the same code can need other words depending on what the command asked for.
 */
#include "OutputFailure.h"

#include "LVResultCodes.h"
#include "PasswordOptions.h"
#include "ResultMeaning.h"
#include "ToolCli.h"
#include "Win32Api.h"
#include "keldor.h"
#include "keldorpdf.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using lv::kErrInternal;
using lv::kErrUnexpected;
using lvtool::kErrSharingViolation;
using lvtool::kErrTargetExists;
using lvtool::kErrTokenRefused;
using lvtool::kErrWorkFileCreate;
using lvtool::kErrWorkFileDelete;

bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    // Device and inode are compared, not the paths, so another spelling or a link to the same file
    // is recognised. If either file cannot be examined, the answer is false.
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Only what a failed write itself answers: another code's errno may be left over from a harmless
// look-up inside the library.
bool IsWriteError(int reason) {
    return reason == EFBIG || reason == ENOSPC || reason == EDQUOT || reason == EIO || reason == EROFS;
}

const char* StatusName(int status) {
    switch (status) {
    case 2:
        return "rejection";
    case 3:
        return "waiting";
    case 4:
        return "revocation warning";
    case 5:
        return "revocation notification";
    default:
        return "not granted";
    }
}

// Known bits come first by name, then the remaining ones by number, so no set bit is lost. For
// 0x8002, bit 15 gives "unacceptedPolicy" and bit 1 adds ", bit 1". Without set bits the result is
// empty.
std::string FailureInfoNames(std::uint32_t bits) {
    static const struct {
        int bit;
        const char* name;
    } kNames[] = {{0, "badAlg"},
                  {2, "badRequest"},
                  {5, "badDataFormat"},
                  {14, "timeNotAvailable"},
                  {15, "unacceptedPolicy"},
                  {16, "unacceptedExtension"},
                  {17, "addInfoNotAvailable"},
                  {25, "systemFailure"}};
    std::string names;
    for (const auto& n : kNames)
        if ((bits & (1u << n.bit)) != 0) names += (names.empty() ? "" : ", ") + std::string(n.name);
    for (int bit = 0; bit < 32; ++bit) {
        bool known = false;
        for (const auto& n : kNames)
            known = known || n.bit == bit;
        if (!known && (bits & (1u << bit)) != 0) names += (names.empty() ? "bit " : ", bit ") + std::to_string(bit);
    }
    return names;
}

// The authority's own words for its refusal, or empty when the token was only too large.
std::string Refusal() {
    KELDORRefusal refusal{};
    if (KELDORGetLastRefusal(&refusal) != KELDOR_OK || refusal.status == 0) return std::string();
    std::string what = "the time-stamping authority refused the request: status " + std::to_string(refusal.status) +
                       " (" + StatusName(refusal.status) + ")";
    const std::string failure = FailureInfoNames(refusal.failureInfo);
    what += ", failure info " + (failure.empty() ? std::string("none") : failure);
    // The authority's text is optional and is quoted to set its words apart from the tool's.
    if (refusal.text[0] != '\0') what += ", \"" + std::string(refusal.text) + "\"";
    return what;
}

std::string TemporaryFolder() {
    char folder[4096] = {};
    const DWORD n = GetTempPathA(sizeof folder, folder);
    // A return of 0 or one at least the buffer's size means that folder holds no usable path.
    std::string path = n != 0 && n < sizeof folder ? std::string(folder) : std::string("/tmp/");
    // The closing slash is dropped for the message, but a path that is only "/" stays.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

const char* FolderRole(const WriteCall& call) {
    return call.workFolder.empty() ? "the temporary folder" : "OUT's folder";
}

} // namespace

int FailOpeningOutput(const lvtool::Tool& tool, int rc, const std::string& in, const std::string& out) {
    // The codes alone do not show that IN is in the way; another program may hold OUT. Hence the
    // comparison of the two files.
    if ((rc == kErrSharingViolation || rc == kErrTargetExists) && SameFile(in, out))
        return tool.Fail("OUT is the same file as IN: write the result to another file", out, rc);
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return tool.Fail("OUT is a folder: name a file for the result", out, rc);
    return tool.FailCode(rc, out, LibraryDetail());
}

int FailWriting(const lvtool::Tool& tool, int rc, int reason, const std::string& in, const WriteCall& call) {
    // The work file lies in the temporary folder (or the call's work folder) until OUT is put in
    // place: a full or read-only folder there is not OUT's fault.
    const std::string folder = call.workFolder.empty() ? TemporaryFolder() : call.workFolder;
    // With reason 0 there is no system text to show, so the code falls through to the tests below.
    if (rc == kErrWorkFileCreate && reason != 0)
        return tool.Fail(
            std::string("the work file cannot be created in ") + FolderRole(call) + " (" + std::strerror(reason) + ")",
            folder, rc);
    // These codes are general, so errno must also be one that a failed write gives. Otherwise the
    // message would blame the folder for an unrelated fault.
    if ((rc == kErrInternal || rc == kErrUnexpected || rc == kErrWorkFileDelete) && IsWriteError(reason))
        return tool.Fail(
            std::string("cannot write the work file in ") + FolderRole(call) + " (" + std::strerror(reason) + ")",
            folder, rc);
    const std::string password = MissingPasswordText(rc, call.takesPasswords, call.passwordGiven);
    if (!password.empty()) return tool.Fail(password, in, rc);
    // Without a URL the command asked no authority, and the general message is used. When
    // revocation lists are fetched too, the code does not tell which server failed, so the message
    // names both.
    if (rc == lv::kErrCommNoConnection && !call.url.empty()) {
        if (call.fetchesRevocationLists)
            return tool.Fail(
                "no connection, or it timed out, to the time-stamping authority or to the server of a "
                "revocation list its certificates name (--check 4 checks without revocation lists)",
                call.url, rc);
        return tool.Fail("no connection to the time-stamping authority, or it timed out", call.url, rc);
    }
    if (rc == kErrTokenRefused) {
        // The same code covers a refusal and a token that is too large. Recorded refusal details
        // tell them apart.
        const std::string refusal = Refusal();
        if (!refusal.empty()) return tool.Fail(refusal, in, rc);
        return tool.Fail("the time-stamping authority's token is too large for the document", in, rc);
    }
    return tool.FailCode(rc, in, LibraryDetail());
}

int FailPublishing(const lvtool::Tool& tool, int rc, int reason, const std::string& out) {
    // A sharing violation is told by its code alone, so it is reported before errno is considered.
    if (rc == kErrSharingViolation) return tool.FailCode(rc, out, LibraryDetail());
    if (reason != 0)
        return tool.Fail("cannot put the output in place (" + lvtool::OutputErrorText(reason) + ")", out, rc);
    return tool.FailCode(rc, out, LibraryDetail());
}

std::string LibraryDetail() {
    char text[1024];
    // Goes in as the buffer's size and comes back as the length of the text, which is why the
    // string is built from it and not from a terminator.
    std::uint32_t length = sizeof text;
    if (KELDORPDFPRVGetFailureDetail(text, &length) != 1) return std::string();
    return std::string(text, length);
}
