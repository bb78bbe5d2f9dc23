// lvpdf stamp IN OUT --url URL [--user PW] [--owner PW] [--check 1|2|3|4] [--mode 0|1|2]
//                   [--zone KEY[:MINUTES]]
// Adds an invisible document time stamp from the TSA at URL (a plain RFC 3161 request over HTTP)
// through KELDORPDFCreateTimeStampEx4 and prints the result code and the new field's name. OUT is
// written only when the library succeeds (its output handle publishes nothing otherwise); an
// existing OUT is then replaced. Defaults: --check 1, --mode 1, --zone 1:0 (UTC).
#include "StampCommand.h"

#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDDocExPassword.h"
#include "PDFDocumentFile.h"
#include "ToolCli.h"
#include "keldorpdf.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool CopyPassword(const std::string& text, char (&field)[128], std::uint32_t& length) {
    if (text.size() > 127) return false;
    std::memcpy(field, text.data(), text.size());
    length = static_cast<std::uint32_t>(text.size());
    return true;
}

// The name of the newest top-level field of the written file (the library appends the new one).
std::string NewestFieldName(const std::string& path, const std::string& user, const std::string& owner) {
    PDDocExPassword password;
    password.SetUserPassword(user.data(), static_cast<int>(user.size()));
    password.SetOwnerPassword(owner.data(), static_cast<int>(owner.size()));
    try {
        PDFDocumentFile file;
        if (file.Open(path, password, PDFEngineProfile::Library) != 1) return std::string();
        PDBaseObj* root = file.GetDocument()->GetTrailerValue("Root");
        if (root == nullptr || root->GetType() != PDBTypeDict) return std::string();
        PDBaseObj* form = static_cast<PDBDict*>(root)->GetValue("AcroForm");
        if (form == nullptr || form->GetType() != PDBTypeDict) return std::string();
        PDBaseObj* fields = static_cast<PDBDict*>(form)->GetValue("Fields");
        if (fields == nullptr || fields->GetType() != PDBTypeArray) return std::string();
        auto* array = static_cast<PDBArray*>(fields);
        if (array->GetCount() == 0) return std::string();
        PDBDict* field = array->GetDictAt(array->GetCount() - 1);
        PDBaseObj* title = field != nullptr ? field->GetValue("T") : nullptr;
        if (title == nullptr || title->GetType() != PDBTypeString) return std::string();
        return static_cast<PDBString*>(title)->GetText();
    } catch (...) {
        return std::string();
    }
}

} // namespace

int RunStampCommand(const lvtool::Tool& tool, int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!tool.ParseArgs(argc, argv, 2,
                        {{"--url", true},
                         {"--user", true},
                         {"--owner", true},
                         {"--check", true},
                         {"--mode", true},
                         {"--zone", true}},
                        args))
        return 2;
    if (args.help) return tool.Help();
    if (args.operands.size() < 2) return tool.UsageError(args.operands.empty() ? "missing IN" : "missing OUT");
    if (args.operands.size() > 2) return tool.UsageError("unexpected argument", args.operands[2]);
    if (!args.Has("--url")) return tool.UsageError("missing --url");
    const std::string in = args.operands[0];
    const std::string out = args.operands[1];
    const std::string url = args.Get("--url");
    if (url.size() > 255) return tool.UsageError("a URL has at most 255 characters", "--url");

    TimeStampCreationRequestEx4 request{};
    request.useHTTP3161 = 1;
    std::memcpy(request.request.tsaUrl, url.data(), url.size());
    PDFPasswordsEx3 passwords{};
    const std::string user = args.Get("--user"), owner = args.Get("--owner");
    if (!CopyPassword(user, passwords.userPassword, passwords.userPasswordLength))
        return tool.UsageError("a password has at most 127 bytes", "--user");
    if (!CopyPassword(owner, passwords.ownerPassword, passwords.ownerPasswordLength))
        return tool.UsageError("a password has at most 127 bytes", "--owner");
    long long check = 1, mode = 1, key = 1, minutes = 0;
    if (args.Has("--check") && !tool.Number("--check", args.Get("--check"), 1, 4, check)) return 2;
    if (args.Has("--mode") && !tool.Number("--mode", args.Get("--mode"), 0, 2, mode)) return 2;
    if (args.Has("--zone")) {
        const std::string zone = args.Get("--zone");
        const std::size_t colon = zone.find(':');
        if (!tool.Number("--zone", zone.substr(0, colon), 1, 23, key)) return 2;
        if (colon != std::string::npos && !tool.Number("--zone minutes", zone.substr(colon + 1), -720, 840, minutes))
            return 2;
    }
    request.request.checkMode = static_cast<std::uint32_t>(check);
    request.request.zoneKey = static_cast<std::uint32_t>(key);
    request.request.zoneOffsetMinutes = static_cast<std::int32_t>(minutes);
    request.request.seal.sealKind = 1;
    if (!tool.CheckInput(in, "a PDF")) return 1;

    KELDORPDFDocument* source = nullptr;
    int rc = KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source);
    if (rc != 1) return tool.FailCode(rc, in);
    KELDORPDFDocument* output = nullptr;
    rc = KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output);
    if (rc != 1) {
        KELDORPDFDocClose(source);
        return tool.FailCode(rc, out);
    }
    request.request.source = PDFDocumentRequestEx3{source, &passwords};
    request.request.output.output = output;
    std::uint32_t status = 0;
    rc = KELDORPDFCreateTimeStampEx4(static_cast<std::uint32_t>(mode), &request, &status, nullptr);
    KELDORPDFDocClose(source);
    const int closed = KELDORPDFDocClose(output);
    std::printf("result: %d\n", rc);
    if (rc == 3161) std::printf("verify-status: %u\n", status);
    if (rc != 1) return tool.FailCode(rc, in);
    if (closed != 1) return tool.FailCode(closed, out);
    if (mode == 0) {
        std::printf("field: none (dry run)\n");
        return 0;
    }
    const std::string name = NewestFieldName(out, user, owner);
    std::printf("field: %s\n", name.empty() ? "?" : name.c_str());
    return 0;
}
