// lvpdf repair IN OUT [--url URL] and lvpdf property IN [--name NAME] (--set: DocumentCommand.h).
#include "RepairCommand.h"

#include "DocumentCommand.h"
#include "OutputFailure.h"
#include "PasswordOptions.h"
#include "ToolCli.h"
#include "ToolText.h"
#include "keldorpdf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

int RunRepairCommand(const lvtool::Tool& tool, int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!tool.ParseArgs(argc, argv, 2, {{"--url", true}}, args)) return 2;
    if (args.help) return tool.Help();
    if (args.operands.size() != 2) return tool.UsageError("expected IN and OUT");
    const std::string in = args.operands[0], out = args.operands[1];
    const std::string url = args.Has("--url") ? args.Get("--url") : std::string("http://127.0.0.1/");
    // Only a URL from the command line is checked; the built-in default skips this.
    if (args.Has("--url") && !tool.Url("--url", url, 255)) return 2;
    if (!tool.CheckInput(in, "a PDF")) return 1;
    KELDORPDFDocument* source = nullptr;
    int rc = KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead | DocumentOpenShareDenyNone, &source);
    if (rc != 1) return tool.FailCode(rc, in, LibraryDetail());
    LTVTimeStampRequest request{};
    request.useHTTP3161 = 1;
    // The extra byte copies the terminating zero along with the text.
    std::memcpy(request.tsaUrl, url.c_str(), url.size() + 1);
    request.checkMode = 1;
    request.source.document = source;
    // The repair makes its work file beside the target, so the target names its folder.
    const std::string target = out.find('/') == std::string::npos ? "./" + out : out;
    rc = KELDORPDFDocOpenFile(target.c_str(), DocumentOpenUpdate, &request.output.output);
    if (rc != 1) {
        // The source is already open here, so this early return has to close it.
        KELDORPDFDocClose(source);
        return FailOpeningOutput(tool, rc, in, out);
    }
    KELDORCertStore* store = KELDORCreateCertStore();
    std::uint32_t kind = 0;
    // Cleared first, so that a nonzero errno afterwards stems from the repair; saved at once,
    // because freeing the store and closing the handles may change it.
    errno = 0;
    rc = KELDORPDFRepairPDF(&request, store, &kind, nullptr);
    const int writeError = errno;
    KELDORFreeCertStore(store);
    errno = 0;
    // Closing the output can fail on its own, so its result and errno are kept apart from the
    // repair's for FailPublishing.
    const int closed = KELDORPDFDocClose(request.output.output);
    const int closeError = errno;
    KELDORPDFDocClose(source);
    // Printed before rc is examined, so the kind found also shows when the repair fails.
    if (kind != 0) std::printf("repair kind: %u\n", kind);
    if (rc == 3408) {
        std::printf("nothing to repair\n");
        return 0;
    }
    // 3002 and 3003: the extension stamp is written; its TSA certificate outlives not every earlier one.
    WriteCall call;
    call.url = url;
    call.fetchesRevocationLists = true;
    // target holds a slash by now, so rfind finds one: "out.pdf" became "./out.pdf" and gives
    // "./", while "dir/out.pdf" gives "dir/".
    call.workFolder = target.substr(0, target.rfind('/') + 1);
    // A failed repair is reported ahead of a failed close, so the user sees the earlier cause.
    if (rc != 1 && rc != 3002 && rc != 3003) return FailWriting(tool, rc, writeError, in, call);
    if (closed != 1) return FailPublishing(tool, closed, closeError, out);
    std::printf("repaired: %s\n", out.c_str());
    if (rc != 1) std::printf("note: the new TSA certificate does not outlive every earlier stamp's [%d]\n", rc);
    return 0;
}

int RunPropertyCommand(const lvtool::Tool& tool, int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!tool.ParseArgs(argc, argv, 2, {{"--name", true}, {"--set", true}}, args)) return 2;
    if (args.help) return tool.Help();
    // Handled before the operand count below, since writing takes IN and OUT but reading takes IN
    // alone.
    if (args.Has("--set")) {
        if (args.operands.size() != 2) return tool.UsageError("expected IN and OUT with --set");
        return RunPropertySet(tool, args.operands[0], args.Get("--set"), args.operands[1]);
    }
    if (args.operands.size() != 1) return tool.UsageError("expected IN");
    const std::string in = args.operands[0];
    const std::string name = args.Has("--name") ? args.Get("--name") : std::string("Operator");
    if (name.empty() || name.size() > 128) return tool.UsageError("a name has 1 to 128 characters", "--name");
    if (!tool.CheckInput(in, "a PDF")) return 1;
    KELDORPDFDocument* source = nullptr;
    int rc = KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead | DocumentOpenShareDenyNone, &source);
    if (rc != 1) return tool.FailCode(rc, in, LibraryDetail());
    PDFDocumentRequestEx3 request{source, nullptr};
    CustomProperty property{};
    // Copies no terminator: the zeros of property{} follow a shorter name, and the check above
    // caps the copy at 128 bytes.
    std::memcpy(property.name, name.c_str(), name.size());
    rc = KELDORPDFGetCustomProperty(&request, &property);
    // Closed before the result is examined, so none of the returns below has a handle to release.
    KELDORPDFDocClose(source);
    // A missing entry counts as an answer, not an error: exit status 0.
    if (rc == 3404) {
        std::printf("%s: none\n", name.c_str());
        return 0;
    }
    // The request carried no password record, hence false twice: an encrypted document gets the
    // text that this command opens none, and other codes give an empty string and fall through to
    // FailCode.
    const std::string password = MissingPasswordText(rc, false, false);
    if (!password.empty()) return tool.Fail(password, in, rc);
    if (rc != 1) return tool.FailCode(rc, in, LibraryDetail());
    std::printf("%s: %s\n", name.c_str(), lvtool::Cp932ToUtf8(property.value).c_str());
    return 0;
}
