// lvpdf extend, lvpdf attach and lvpdf property --set.
#include "DocumentCommand.h"

#include "OutputFailure.h"
#include "PasswordOptions.h"
#include "ToolCli.h"
#include "ToolText.h"
#include "keldorpdf.h"

#include "Win32Api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Opens IN for reading and OUT for the result; both closed by the caller.
int OpenPair(const lvtool::Tool& tool, const std::string& in, const std::string& out, KELDORPDFDocument*& source,
             KELDORPDFDocument*& output) {
    // CheckInput words its own report, so only the status is passed on. Callers return at once
    // when this function answers nonzero and close nothing, so a failure must not leave a document
    // open. IN is tested and opened first; a bad IN ends the command before OUT is opened.
    if (!tool.CheckInput(in, "a PDF")) return 1;
    int rc = KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source);
    if (rc != 1) return tool.FailCode(rc, in, LibraryDetail());
    rc = KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output);
    if (rc != 1) {
        // Finish, which normally closes both handles, is not reached after a failure here, so the
        // source opened above is closed on the spot.
        KELDORPDFDocClose(source);
        source = nullptr;
        return FailOpeningOutput(tool, rc, in, out);
    }
    return 0;
}

// Publishes OUT (the handle's close) after the library's result; writeError is errno right after
// the writing call. The exit status.
int Finish(const lvtool::Tool& tool, int rc, int writeError, KELDORPDFDocument* source, KELDORPDFDocument* output,
           const std::string& in, const std::string& out, bool written, const WriteCall& call = WriteCall()) {
    // The caller has already saved the write's errno, which this close may overwrite. Clearing it
    // makes closeError speak for the close alone.
    errno = 0;
    const int closed = KELDORPDFDocClose(output);
    const int closeError = errno;
    // The source is closed on every path, after closeError has been saved. Its own result does not
    // affect the exit status.
    KELDORPDFDocClose(source);
    // The write's failure comes before the close's: when nothing was written, the result of
    // closing OUT is of no interest and rc names the cause. A failed close counts only after a
    // successful write, because the close is what puts OUT in place.
    if (!written) return FailWriting(tool, rc, writeError, in, call);
    if (closed != 1) return FailPublishing(tool, closed, closeError, out);
    return 0;
}

// One of the library's changes that read IN without passwords and write OUT, published when the
// change succeeds; the exit status.
template <typename Change>
int ChangeDocument(const lvtool::Tool& tool, const std::string& in, const std::string& out, Change change) {
    KELDORPDFDocument* source = nullptr;
    KELDORPDFDocument* output = nullptr;
    // Nothing needs closing on this return, since OpenPair leaves no document open when it fails.
    if (const int failed = OpenPair(tool, in, out, source, output); failed != 0) return failed;
    // The null second member means that no passwords are passed, so the messages built from the
    // default WriteCall fit these commands.
    PDFDocumentRequestEx3 request{source, nullptr};
    PDFOutputRequest target{};
    target.output = output;
    // errno is cleared directly before the change and copied directly after it, because Finish
    // makes further library calls before it reports.
    errno = 0;
    const int rc = change(&request, &target);
    const int writeError = errno;
    // Only 1 counts as written here. RunExtendCommand calls Finish itself because it accepts two
    // more codes and has a URL and passwords to describe.
    return Finish(tool, rc, writeError, source, output, in, out, rc == 1);
}

// The library names an attached file by the last part of its path, read as code page 932. A file
// whose name is not plain ASCII is handed over as a link of that name in code page 932, made in a
// private folder of the temporary folder; links and folder go when this goes, or with a signal.
class AttachNames {
public:
    AttachNames() = default;
    // The destructor deletes what the members name, so a copy would remove links that the first
    // object still needs.
    AttachNames(const AttachNames&) = delete;
    AttachNames& operator=(const AttachNames&) = delete;
    ~AttachNames() {
        // The links go first, since rmdir removes only an empty folder. A path is struck from the
        // work-file list after its removal, so until then it stays listed.
        for (const std::string& link : m_links) {
            ::unlink(link.c_str());
            lvwin32::ForgetWorkFile(link.c_str());
        }
        if (!m_folder.empty()) {
            ::rmdir(m_folder.c_str());
            lvwin32::ForgetWorkFile(m_folder.c_str());
        }
    }

    // The path to give the library for `file`: itself when its name is ASCII. Empty after the
    // tool's message (*exit then holds the exit status).
    std::string PathFor(const lvtool::Tool& tool, const std::string& file, int* exit) {
        // Only the last part decides: "dé/a.txt" is returned unchanged, while "d/é.txt" gets a
        // link. A path without a slash is its own last part.
        const std::size_t slash = file.rfind('/');
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        bool ascii = true;
        for (unsigned char c : name)
            ascii = ascii && c < 0x80;
        if (ascii) return file;
        std::string cp932, offending;
        if (!lvtool::Utf8ToCp932(name, cp932, &offending)) {
            *exit = tool.UsageError("the file name holds a character the library's code page 932 cannot hold",
                                    offending + " in " + file);
            return std::string();
        }
        // The folder is made for the first name that needs it and serves the later ones, so a run
        // with ASCII names alone makes none.
        if (m_folder.empty() && !MakeFolder(tool, exit)) return std::string();
        // Two files with the same last part would need the same link. The second symlink then
        // fails because the name exists, and the command ends with a message before OUT is opened.
        const std::string link = m_folder + "/" + cp932;
        std::error_code ec;
        // A relative link target is resolved from the link's own folder, not from the current
        // directory, so the path must be absolute.
        const std::string target = std::filesystem::absolute(file, ec).string();
        // Taken before the link is made and kept until the return, so that making the link and
        // listing it for removal are covered together.
        lvwin32::EndingSignalsHeld held;
        if (ec || ::symlink(target.c_str(), link.c_str()) != 0) {
            *exit = tool.Fail(std::string("cannot name the file for the library (") + std::strerror(errno) + ")", file);
            return std::string();
        }
        lvwin32::ListWorkFile(link.c_str());
        m_links.push_back(link);
        return link;
    }

private:
    bool MakeFolder(const lvtool::Tool& tool, int* exit) {
        char folder[4096] = {};
        // GetTempPathA answers 0 on failure and the size it needs when the buffer is too small;
        // both cases fall back to /tmp/. Otherwise the path ends in a separator, so the pattern
        // can be appended directly.
        const DWORD n = GetTempPathA(sizeof folder, folder);
        std::string name = std::string(n != 0 && n < sizeof folder ? folder : "/tmp/") + "LVAXXXXXX";
        lvwin32::EndingSignalsHeld held;
        // mkdtemp replaces the six X in place, so afterwards name holds the real folder. It
        // creates the folder with access for its owner only.
        if (::mkdtemp(name.data()) == nullptr) {
            *exit =
                tool.Fail(std::string("cannot make a folder in the temporary folder (") + std::strerror(errno) + ")",
                          name.substr(0, name.rfind('/')));
            return false;
        }
        // Set only after mkdtemp has succeeded: an empty m_folder tells the destructor there is
        // nothing to remove and PathFor that a folder is still to be made.
        m_folder = name;
        lvwin32::ListWorkFile(m_folder.c_str());
        return true;
    }

    std::string m_folder;
    std::vector<std::string> m_links;
};

} // namespace

// The command line is checked in full before a document is opened, so a usage error leaves OUT
// alone. After that the steps are OpenPair, the library's extension, and Finish, which closes both
// handles whatever the result.
int RunExtendCommand(const lvtool::Tool& tool, int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!tool.ParseArgs(argc, argv, 2,
                        {{"--url", true}, {"--user", true}, {"--owner", true}, {"--check", true}, {"--mode", true}},
                        args))
        return 2;
    if (args.help) return tool.Help();
    if (args.operands.size() != 2) return tool.UsageError("expected IN and OUT");
    if (!args.Has("--url")) return tool.UsageError("missing --url URL");
    const std::string in = args.operands[0], out = args.operands[1], url = args.Get("--url");
    if (!tool.Url("--url", url, 255)) return 2;
    PDFPasswordsEx3 passwords{};
    bool passwordGiven = false;
    if (!ReadPasswordOptions(tool, args, passwords, &passwordGiven)) return 2;
    long long check = 1, mode = 1;
    if (args.Has("--check") && !tool.Number("--check", args.Get("--check"), 1, 4, check)) return 2;
    if (args.Has("--mode") && !tool.Number("--mode", args.Get("--mode"), 0, 2, mode)) return 2;

    KELDORPDFDocument* source = nullptr;
    KELDORPDFDocument* output = nullptr;
    if (const int failed = OpenPair(tool, in, out, source, output); failed != 0) return failed;
    LTVTimeStampRequestEx request{};
    request.request.useHTTP3161 = 1;
    // The added 1 copies the terminating null; Url was given 255 as the limit for the text before
    // it.
    std::memcpy(request.request.tsaUrl, url.c_str(), url.size() + 1);
    request.request.checkMode = static_cast<std::uint32_t>(check);
    // The password structure is passed even when no password was given and is then as
    // ReadPasswordOptions left it. passwordGiven only helps to word a failure.
    request.request.source = {source, &passwords};
    request.request.output.output = output;
    std::uint32_t status = 0;
    errno = 0;
    const int rc = KELDORPDFCreateLTVTimeStampEx2(static_cast<std::uint32_t>(mode), &request, &status, nullptr);
    const int writeError = errno;
    // 3161 brings a status worth printing but is not among the codes counted as written, so Finish
    // still reports a failure.
    if (rc == 3161) std::printf("verify-status: %u\n", status);
    // 3002 and 3003 are successes with a reservation: OUT is kept and a note follows on the
    // output.
    const bool written = rc == 1 || rc == 3002 || rc == 3003;
    WriteCall call;
    call.url = url;
    call.fetchesRevocationLists = true; // the validation data holds the CRLs
    call.takesPasswords = true;
    call.passwordGiven = passwordGiven;
    const int exit = Finish(tool, rc, writeError, source, output, in, out, written, call);
    if (exit != 0) return exit;
    // A dry run passes through Finish like the other modes, so a failed check has already returned
    // its exit status here.
    if (mode == 0) {
        std::printf("checked: nothing written (dry run)\n");
        return 0;
    }
    std::printf("extended: %s\n", out.c_str());
    if (rc == 3002) std::printf("note: the new TSA certificate expires no later than any earlier stamp's [3002]\n");
    if (rc == 3003) std::printf("note: the new TSA certificate outlives only some earlier stamps' [3003]\n");
    return 0;
}

int RunAttachCommand(const lvtool::Tool& tool, int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!tool.ParseArgs(argc, argv, 2, {}, args)) return 2;
    if (args.help) return tool.Help();
    if (args.operands.size() < 3) return tool.UsageError("expected IN, OUT and at least one FILE");
    const std::string in = args.operands[0], out = args.operands[1];
    std::vector<std::string> files(args.operands.begin() + 2, args.operands.end());
    // Every file is checked before the first link is made and before OUT is opened.
    for (const std::string& file : files)
        if (!tool.CheckInput(file, "a file to attach")) return 1;
    // Must outlive ChangeDocument, because its destructor removes the links the library reads
    // through.
    AttachNames names;
    std::vector<std::string> given;
    for (const std::string& file : files) {
        int exit = 0;
        given.push_back(names.PathFor(tool, file, &exit));
        if (given.back().empty()) return exit;
    }
    // The pointers are taken only once given is complete. Adding to that vector could move its
    // strings and leave earlier pointers dangling.
    std::vector<char*> paths;
    for (std::string& path : given)
        paths.push_back(path.data());

    const int exit = ChangeDocument(tool, in, out, [&](PDFDocumentRequestEx3* request, PDFOutputRequest* target) {
        return KELDORPDFAttachFiles(request, target, paths.data(), static_cast<std::int32_t>(paths.size()));
    });
    if (exit != 0) return exit;
    std::printf("attached %zu file%s: %s\n", files.size(), files.size() == 1 ? "" : "s", out.c_str());
    return 0;
}

int RunPropertySet(const lvtool::Tool& tool, const std::string& in, const std::string& assignment,
                   const std::string& out) {
    // The first equals sign splits the text, so "A=b=c" sets A to "b=c" and "A=" sets an empty
    // value.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) return tool.UsageError("expected NAME=VALUE", "--set");
    const std::string name = assignment.substr(0, equals), text = assignment.substr(equals + 1);
    if (name.empty() || name.size() > 128) return tool.UsageError("a name has 1 to 128 characters", "--set");
    // The command line is UTF-8; the library stores code page 932 as UTF-16.
    std::string value, offending;
    if (!lvtool::Utf8ToCp932(text, value, &offending))
        return tool.UsageError("the value holds a character the library's code page 932 cannot hold", offending);
    // Measured after the conversion: a full-width kana takes three bytes in UTF-8 but two in code
    // page 932, so 64 of them fit exactly.
    if (value.size() > 128) return tool.UsageError("a value has at most 128 bytes in code page 932", "--set");
    // The copies below bring no terminator; the zeros set here follow any shorter text.
    CustomProperty property{};
    std::memcpy(property.name, name.data(), name.size());
    std::memcpy(property.value, value.data(), value.size());

    const int exit = ChangeDocument(tool, in, out, [&](PDFDocumentRequestEx3* request, PDFOutputRequest* target) {
        return KELDORPDFSetCustomProperty(request, target, &property);
    });
    if (exit != 0) return exit;
    std::printf("%s set: %s\n", name.c_str(), out.c_str());
    return 0;
}
