// lvpdf stamp IN OUT --url URL [--user PW] [--owner PW] [--check 1|2|3|4] [--mode 0|1|2]
//                   [--zone KEY[:MINUTES]]
//                   [--seal 2|3 --page N --x X --y Y [--unit mm|in|pt] [--origin top|bottom]
//                    [--background 1|2|3] [--date-format N] [--time-format N]]
// Adds a time stamp from the TSA at URL (a plain RFC 3161 request over HTTP) through
// KELDORPDFCreateTimeStampEx4 and prints "result: 1" and the new field's name: an invisible
// document time stamp, or with --seal a visible seal (2: 70 x 70 pt, 3: 205 x 26 pt) on page N
// (0-based, negative counts from the last page) at X, Y measured in the unit from the top or the
// bottom of the page as it is shown. OUT is written only when the library succeeds (its output
// handle publishes nothing otherwise); an existing OUT is then replaced. Defaults: --check 1,
// --mode 1, --zone 1:0 (UTC); for a seal --unit pt, --origin bottom, --background 1 (opaque),
// --date-format 1, --time-format 1.
#include "StampCommand.h"

#include "FieldText.h"
#include "OutputFailure.h"

#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDDocExPassword.h"
#include "PDRPageTree.h"
#include "LVRect.h"
#include "PDFDocumentFile.h"
#include "PasswordOptions.h"
#include "ResultMeaning.h"
#include "ToolCli.h"
#include "Win32Api.h"
#include "keldorpdf.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The file through the engine with the command's passwords; false when it does not open.
bool OpenDocument(PDFDocumentFile& file, const std::string& path, const std::string& user, const std::string& owner) {
    PDDocExPassword password;
    password.SetUserPassword(user.data(), static_cast<int>(user.size()));
    password.SetOwnerPassword(owner.data(), static_cast<int>(owner.size()));
    return file.Open(path, password, PDFEngineProfile::Library) == 1;
}

// The name of the newest top-level field of the written file (the library appends the new one).
// The update just written holds the catalog's form, its field list and the new field, and repeats
// every trailer key: the older sections are read only when something lies outside it.
std::string NewestFieldName(const std::string& path, const std::string& user, const std::string& owner) {
    try {
        PDFDocumentFile file;
        file.SetOlderSectionsOnDemand(true);
        if (!OpenDocument(file, path, user, owner)) return std::string();
        PDBaseObj* root = file.GetDocument()->GetTrailerValue("Root");
        if (root == nullptr || root->GetType() != PDBTypeDict) return std::string();
        PDBaseObj* form = static_cast<PDBDict*>(root)->GetValue("AcroForm");
        if (form == nullptr || form->GetType() != PDBTypeDict) return std::string();
        PDBaseObj* fields = static_cast<PDBDict*>(form)->GetValue("Fields");
        if (fields == nullptr || fields->GetType() != PDBTypeArray) return std::string();
        auto* array = static_cast<PDBArray*>(fields);
        if (array->GetCount() == 0) return std::string();
        PDBDict* field = array->GetDictAt(array->GetCount() - 1);
        return PrintableStringValue(field != nullptr ? field->GetValue("T") : nullptr);
    } catch (...) {
        return std::string();
    }
}

// A number of points as a user reads it: at most two decimals, none when whole.
std::string Points(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

// Why a seal does not fit: the page's size as it is shown and where the seal would lie, both in
// points; empty when the page cannot be read.
std::string SealOutsidePage(const std::string& path, const std::string& user, const std::string& owner,
                            const SealOptions& seal) {
    try {
        PDFDocumentFile file;
        if (!OpenDocument(file, path, user, owner)) return std::string();
        PDDocEx* doc = file.GetDocument();
        const int count = doc->GetPageCount();
        const int index = seal.pageIndex < 0 ? count + seal.pageIndex : seal.pageIndex;
        int rotation = 0;
        PDBDict* dict = index >= 0 && index < count ? doc->GetPage(index, &rotation) : nullptr;
        if (dict == nullptr) return std::string();
        LVRect box;
        PDRPage(dict, index).GetCropBox(box);
        const bool turned = ((rotation % 360) + 360) % 180 == 90;
        const double width = turned ? box.height : box.width;
        const double height = turned ? box.width : box.height;
        const double scale = seal.unit == 1 ? 72.0 / 25.4 : seal.unit == 2 ? 72.0 : 1.0;
        const double sealWidth = seal.sealKind == 3 ? 205 : 70;
        const double sealHeight = seal.sealKind == 3 ? 26 : 70;
        const double x = seal.x * scale, y = seal.y * scale;
        return "the seal does not fit on the page: page " + std::to_string(index) + " is " + Points(width) + " x " +
               Points(height) + " pt as shown, the seal would lie at x " + Points(x) + " to " + Points(x + sealWidth) +
               ", y " + Points(y) + " to " + Points(y + sealHeight) + " pt from the " +
               (seal.origin == 1 ? "top" : "bottom");
    } catch (...) {
        return std::string();
    }
}

// Why --page names no page: how many the document has and how they are counted; empty when the
// document cannot be read.
std::string NoSuchPage(const std::string& path, const std::string& user, const std::string& owner, int pageIndex) {
    try {
        PDFDocumentFile file;
        if (!OpenDocument(file, path, user, owner)) return std::string();
        const int count = file.GetDocument()->GetPageCount();
        return "no page " + std::to_string(pageIndex) + ": the document has " + std::to_string(count) +
               (count == 1 ? " page" : " pages") + " (--page counts from 0; -1 is the last page)";
    } catch (...) {
        return std::string();
    }
}

// A usage message; false.
bool Usage(const lvtool::Tool& tool, const std::string& what, const std::string& value) {
    tool.UsageError(what, value);
    return false;
}

// The seal options of the command line into the request; false after a usage message.
bool ReadSealOptions(const lvtool::Tool& tool, const lvtool::ParsedArgs& args, SealOptions& seal) {
    static const char* const kSealOnly[] = {"--page",   "--x",          "--y",           "--unit",
                                            "--origin", "--background", "--date-format", "--time-format"};
    long long kind = 1;
    if (args.Has("--seal") && !tool.Number("--seal", args.Get("--seal"), 2, 3, kind)) return false;
    seal.sealKind = static_cast<std::uint32_t>(kind);
    if (kind == 1) {
        for (const char* option : kSealOnly)
            if (args.Has(option)) return Usage(tool, "only with --seal", option);
        return true;
    }
    for (const char* needed : {"--page", "--x", "--y"})
        if (!args.Has(needed)) return Usage(tool, "--seal needs", needed);
    long long page = 0, x = 0, y = 0, background = 1, dateFormat = 1, timeFormat = 1;
    if (!tool.Number("--page", args.Get("--page"), INT32_MIN, INT32_MAX, page) ||
        !tool.Number("--x", args.Get("--x"), 0, UINT32_MAX, x) ||
        !tool.Number("--y", args.Get("--y"), 0, UINT32_MAX, y))
        return false;
    if (args.Has("--background") && !tool.Number("--background", args.Get("--background"), 1, 3, background))
        return false;
    if (args.Has("--date-format") && !tool.Number("--date-format", args.Get("--date-format"), 1, 15, dateFormat))
        return false;
    if (args.Has("--time-format") && !tool.Number("--time-format", args.Get("--time-format"), 1, 4, timeFormat))
        return false;
    const std::string unit = args.Get("--unit", "pt");
    const std::string origin = args.Get("--origin", "bottom");
    if (unit == "mm")
        seal.unit = 1;
    else if (unit == "in")
        seal.unit = 2;
    else if (unit == "pt")
        seal.unit = 3;
    else
        return Usage(tool, "--unit is mm, in or pt", unit);
    if (origin == "top")
        seal.origin = 1;
    else if (origin == "bottom")
        seal.origin = 2;
    else
        return Usage(tool, "--origin is top or bottom", origin);
    seal.pageIndex = static_cast<std::int32_t>(page);
    seal.x = static_cast<std::uint32_t>(x);
    seal.y = static_cast<std::uint32_t>(y);
    seal.background = static_cast<std::uint32_t>(background);
    seal.dateFormat = static_cast<std::uint32_t>(dateFormat);
    seal.timeFormat = static_cast<std::uint32_t>(timeFormat);
    return true;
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
                         {"--zone", true},
                         {"--seal", true},
                         {"--page", true},
                         {"--x", true},
                         {"--y", true},
                         {"--unit", true},
                         {"--origin", true},
                         {"--background", true},
                         {"--date-format", true},
                         {"--time-format", true}},
                        args))
        return 2;
    if (args.help) return tool.Help();
    if (args.operands.size() < 2) return tool.UsageError(args.operands.empty() ? "missing IN" : "missing OUT");
    if (args.operands.size() > 2) return tool.UsageError("unexpected argument", args.operands[2]);
    if (!args.Has("--url")) return tool.UsageError("missing --url");
    const std::string in = args.operands[0];
    const std::string out = args.operands[1];
    const std::string url = args.Get("--url");
    if (!tool.Url("--url", url, 255)) return 2;

    TimeStampCreationRequestEx4 request{};
    request.useHTTP3161 = 1;
    std::memcpy(request.request.tsaUrl, url.data(), url.size());
    PDFPasswordsEx3 passwords{};
    const std::string user = args.Get("--user"), owner = args.Get("--owner");
    bool passwordGiven = false;
    if (!ReadPasswordOptions(tool, args, passwords, &passwordGiven)) return 2;
    long long check = 1, mode = 1, key = 1, minutes = 0;
    if (args.Has("--check") && !tool.Number("--check", args.Get("--check"), 1, 4, check)) return 2;
    if (args.Has("--mode") && !tool.Number("--mode", args.Get("--mode"), 0, 2, mode)) return 2;
    if (args.Has("--zone")) {
        const std::string zone = args.Get("--zone");
        const std::size_t colon = zone.find(':');
        if (!tool.Number("--zone", zone.substr(0, colon), 1, 23, key)) return 2;
        // A built-in zone has its own offset: minutes after it would be dropped unseen.
        if (colon != std::string::npos && key != 1)
            return tool.UsageError("MINUTES are only for --zone key 1 (zones 2 to 23 have their own offset)", zone);
        if (colon != std::string::npos && !tool.Number("--zone minutes", zone.substr(colon + 1), -720, 840, minutes))
            return 2;
    }
    request.request.checkMode = static_cast<std::uint32_t>(check);
    request.request.zoneKey = static_cast<std::uint32_t>(key);
    request.request.zoneOffsetMinutes = static_cast<std::int32_t>(minutes);
    if (!ReadSealOptions(tool, args, request.request.seal)) return 2;
    if (!tool.CheckInput(in, "a PDF")) return 1;

    KELDORPDFDocument* source = nullptr;
    int rc = KELDORPDFDocOpenFile(in.c_str(), DocumentOpenRead, &source);
    if (rc != 1) return tool.FailCode(rc, in, LibraryDetail());
    KELDORPDFDocument* output = nullptr;
    rc = KELDORPDFDocOpenFile(out.c_str(), DocumentOpenUpdate | DocumentOpenOverwrite, &output);
    if (rc != 1) {
        KELDORPDFDocClose(source);
        return FailOpeningOutput(tool, rc, in, out);
    }
    request.request.source = PDFDocumentRequestEx3{source, &passwords};
    request.request.output.output = output;
    std::uint32_t status = 0;
    errno = 0;
    rc = KELDORPDFCreateTimeStampEx4(static_cast<std::uint32_t>(mode), &request, &status, nullptr);
    const int writeError = errno;
    KELDORPDFDocClose(source);
    errno = 0;
    const int closed = KELDORPDFDocClose(output);
    const int closeError = errno;
    if (rc == 3161) std::printf("verify-status: %u\n", status);
    if (rc == lvtool::kErrStampNotInPage) {
        const std::string where = SealOutsidePage(in, user, owner, request.request.seal);
        if (!where.empty()) return tool.Fail(where, in, rc);
    }
    if (rc == lvtool::kErrNoSuchPage) {
        const std::string which = NoSuchPage(in, user, owner, request.request.seal.pageIndex);
        if (!which.empty()) return tool.Fail(which, in, rc);
    }
    WriteCall call;
    call.url = url;
    call.fetchesRevocationLists = check == 1 || mode == 2;
    call.takesPasswords = true;
    call.passwordGiven = passwordGiven;
    if (rc != 1) return FailWriting(tool, rc, writeError, in, call);
    if (closed != 1) return FailPublishing(tool, closed, closeError, out);
    std::printf("result: %d\n", rc);
    if (mode == 0) {
        std::printf("field: none (dry run)\n");
        return 0;
    }
    // A FIFO or a device cannot be read back: what went through it is gone.
    if (lvwin32::IsWriteThroughTarget(out)) {
        std::printf("field: not read back (OUT is no regular file)\n");
        return 0;
    }
    const std::string name = NewestFieldName(out, user, owner);
    std::printf("field: %s\n", name.empty() ? "?" : name.c_str());
    return 0;
}
