// lvpdf extend, lvpdf attach and lvpdf property --set.
#include "DocumentCommand.h"

#include "OutputFailure.h"
#include "PasswordOptions.h"
#include "ToolCli.h"
#include "keldorpdf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Opens IN for reading and OUT for the result; both closed by the caller.
int OpenPair(const lvtool::Tool& tool, const std::string& in, const std::string& out, KELDORPDFDocument*& source,
             KELDORPDFDocument*& output) {
    if (!tool.CheckInput(in, "a PDF")) return 1;
    int rc = KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source);
    if (rc != 1) return tool.FailCode(rc, in, LibraryDetail());
    rc = KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output);
    if (rc != 1) {
        KELDORPDFDocClose(source);
        source = nullptr;
        return FailOpeningOutput(tool, rc, in, out);
    }
    return 0;
}

// Publishes OUT (the handle's close) after the library's result; writeError is errno right after
// the writing call. The exit status.
int Finish(const lvtool::Tool& tool, int rc, int writeError, KELDORPDFDocument* source, KELDORPDFDocument* output,
           const std::string& in, const std::string& out, bool written) {
    errno = 0;
    const int closed = KELDORPDFDocClose(output);
    const int closeError = errno;
    KELDORPDFDocClose(source);
    if (!written) return FailWriting(tool, rc, writeError, in, out);
    if (closed != 1) return FailPublishing(tool, closed, closeError, out);
    return 0;
}

// One of the library's changes that read IN without passwords and write OUT, published when the
// change succeeds; the exit status.
template <typename Change>
int ChangeDocument(const lvtool::Tool& tool, const std::string& in, const std::string& out, Change change) {
    KELDORPDFDocument* source = nullptr;
    KELDORPDFDocument* output = nullptr;
    if (const int failed = OpenPair(tool, in, out, source, output); failed != 0) return failed;
    PDFDocumentRequestEx3 request{source, nullptr};
    PDFOutputRequest target{};
    target.output = output;
    errno = 0;
    const int rc = change(&request, &target);
    const int writeError = errno;
    return Finish(tool, rc, writeError, source, output, in, out, rc == 1);
}

} // namespace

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
    if (url.empty() || url.size() > 255) return tool.UsageError("a URL has 1 to 255 characters", "--url");
    PDFPasswordsEx3 passwords{};
    if (!ReadPasswordOptions(tool, args, passwords)) return 2;
    long long check = 1, mode = 1;
    if (args.Has("--check") && !tool.Number("--check", args.Get("--check"), 1, 4, check)) return 2;
    if (args.Has("--mode") && !tool.Number("--mode", args.Get("--mode"), 0, 2, mode)) return 2;

    KELDORPDFDocument* source = nullptr;
    KELDORPDFDocument* output = nullptr;
    if (const int failed = OpenPair(tool, in, out, source, output); failed != 0) return failed;
    LTVTimeStampRequestEx request{};
    request.request.useHTTP3161 = 1;
    std::memcpy(request.request.tsaUrl, url.c_str(), url.size() + 1);
    request.request.checkMode = static_cast<std::uint32_t>(check);
    request.request.source = {source, &passwords};
    request.request.output.output = output;
    std::uint32_t status = 0;
    errno = 0;
    const int rc = KELDORPDFCreateLTVTimeStampEx2(static_cast<std::uint32_t>(mode), &request, &status, nullptr);
    const int writeError = errno;
    if (rc == 3161) std::printf("verify-status: %u\n", status);
    const bool written = rc == 1 || rc == 3002 || rc == 3003;
    const int exit = Finish(tool, rc, writeError, source, output, in, out, written);
    if (exit != 0) return exit;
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
    for (const std::string& file : files)
        if (!tool.CheckInput(file, "a file to attach")) return 1;
    std::vector<char*> paths;
    for (std::string& file : files)
        paths.push_back(file.data());

    const int exit = ChangeDocument(tool, in, out, [&](PDFDocumentRequestEx3* request, PDFOutputRequest* target) {
        return KELDORPDFAttachFiles(request, target, paths.data(), static_cast<std::int32_t>(paths.size()));
    });
    if (exit != 0) return exit;
    std::printf("attached %zu file%s: %s\n", files.size(), files.size() == 1 ? "" : "s", out.c_str());
    return 0;
}

int RunPropertySet(const lvtool::Tool& tool, const std::string& in, const std::string& assignment,
                   const std::string& out) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) return tool.UsageError("expected NAME=VALUE", "--set");
    const std::string name = assignment.substr(0, equals), value = assignment.substr(equals + 1);
    if (name.empty() || name.size() > 128) return tool.UsageError("a name has 1 to 128 characters", "--set");
    if (value.size() > 128) return tool.UsageError("a value has at most 128 bytes", "--set");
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
