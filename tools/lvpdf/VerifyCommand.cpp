// lvpdf verify FILE [--user PW] [--owner PW] [--target 0|1] [--mode 0|1|2] [--ltv]: the time stamps of
// a document as the PDF time-stamp library verifies them, one line "stamp N: status CODE FIELD" per
// stamp in file order and, for a stamp of the library followed by updates, "later updates: allowed"
// or "later updates: not allowed" as the library judges them; a result without stamps to list goes
// to stderr with its code. Trust comes from the certificate
// folders (LV_CERTSTORE_DIR) through the library.
#include "VerifyCommand.h"

#include "FieldText.h"

#include "KAVELMORTimeStampInfo.h"
#include "PDBDict.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDDocExPassword.h"
#include "PDDocSignAcquire.h"
#include "PDFDocumentFile.h"
#include "TimeStampSignatureFormat.h"
#include "PasswordOptions.h"
#include "ResultMeaning.h"
#include "ToolCli.h"
#include "keldorpdf.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The field names of the signatures by their token bytes (the library's entries carry no names).
std::map<std::string, std::string> FieldNames(const std::string& path, const std::string& user,
                                              const std::string& owner, bool foreign) {
    std::map<std::string, std::string> names;
    try {
        PDDocExPassword password;
        password.SetUserPassword(user.data(), static_cast<int>(user.size()));
        password.SetOwnerPassword(owner.data(), static_cast<int>(owner.size()));
        PDFDocumentFile file;
        if (file.Open(path, password, PDFEngineProfile::Library) != 1) return names;
        PDDocSignAcquire acquirer(file.GetDocument(), lvsig::kFilterName);
        acquirer.SetAcceptForeignDocTimeStamps(foreign);
        acquirer.Execute();
        TimeStampInfoList records;
        BuildTimeStampInfoList(acquirer.GetFields(), records.Records(), true);
        for (const KAVELMORTimeStampInfo* r : records.Records()) {
            PDBaseObj* t = r->m_field != nullptr ? r->m_field->GetValue("T") : nullptr;
            if (r->HasToken() && t != nullptr && t->GetType() == PDBTypeString)
                names[std::string(reinterpret_cast<const char*>(r->m_token), r->m_tokenLength)] =
                    PrintableStringValue(t);
        }
    } catch (...) {
        // names are a courtesy; the verification below reports what is wrong with the file
    }
    return names;
}

// "allowed", "not allowed", or empty when the stamp has no later updates or is no stamp of the
// library's own filter.
std::string LaterUpdates(const PDFDocumentRequestEx3& request, std::uint8_t* token, std::uint32_t length) {
    if (token == nullptr || length == 0) return std::string();
    TimeStampToken t{token, length};
    IncrementalUpdate* updates = nullptr;
    std::int32_t count = 0;
    if (KELDORPDFGetIncUpdates(&request, &t, &updates, &count) != 1 || count == 0) return std::string();
    const int rc = KELDORPDFCheckIncUpd(&request, updates, &count);
    KELDORPDFFreeIncUpdate(&updates, count);
    if (rc == 1) return "allowed";
    if (rc == 3901) return "not allowed";
    return "not judged (" + std::to_string(rc) + ")";
}

// A stamp holds when it is valid (also through long-term data), or valid and followed only by
// updates the library judges allowed (an earlier stamp of a document with several of ours).
// 2511 is valid through long-term data but changed after the stamp: it does not hold.
bool Passes(int status, const std::string& later) {
    return status == 2501 || status == 2510 || (status == 2509 && later == "allowed");
}

template <typename Entry>
int Report(const Entry& head, const PDFDocumentRequestEx3& request, const std::map<std::string, std::string>& names) {
    int index = 1;
    bool all = true;
    for (const Entry* e = &head; e != nullptr; e = e->next, ++index) {
        const std::string key(reinterpret_cast<const char*>(e->token), e->token != nullptr ? e->tokenLength : 0);
        auto name = names.find(key);
        std::printf("stamp %d: status %d %s\n", index, e->status, name != names.end() ? name->second.c_str() : "");
        // Valid through long-term data reads like a pass; say that the document changed since.
        if (e->status == 2511) std::printf("%s\n", lvtool::ResultMeaning(e->status));
        const std::string later = LaterUpdates(request, e->token, e->tokenLength);
        if (!later.empty()) std::printf("later updates: %s\n", later.c_str());
        all = all && Passes(e->status, later);
    }
    return all ? 0 : 1;
}

} // namespace

int RunVerifyCommand(const lvtool::Tool& tool, int argc, char** argv) {
    lvtool::ParsedArgs args;
    if (!tool.ParseArgs(argc, argv, 2,
                        {{"--user", true}, {"--owner", true}, {"--target", true}, {"--mode", true}, {"--ltv", false}},
                        args))
        return 2;
    if (args.help) return tool.Help();
    if (args.operands.empty()) return tool.UsageError("missing FILE");
    if (args.operands.size() > 1) return tool.UsageError("unexpected argument", args.operands[1]);
    const std::string path = args.operands[0];
    PDFPasswordsEx3 passwords{};
    bool withPasswords = false;
    if (!ReadPasswordOptions(tool, args, passwords, &withPasswords)) return 2;
    long long target = 1, mode = 0;
    if (args.Has("--target") && !tool.Number("--target", args.Get("--target"), 0, 1, target)) return 2;
    if (args.Has("--mode") && !tool.Number("--mode", args.Get("--mode"), 0, 2, mode)) return 2;
    KELDORPDFSetVerifyTarget(static_cast<int>(target));
    KELDORPDFSetVerifyMode(static_cast<std::uint32_t>(mode));
    if (!tool.CheckInput(path, "a PDF")) return 1;

    KELDORPDFDocument* document = nullptr;
    int rc = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead | DocumentOpenShareDenyNone, &document);
    if (rc != 1) return tool.FailCode(rc, path);
    const std::map<std::string, std::string> names =
        FieldNames(path, args.Get("--user"), args.Get("--owner"), target == 0);
    PDFVerifyRequestEx3 request{document, withPasswords ? &passwords : nullptr, 0, 0, nullptr};
    const PDFDocumentRequestEx3 plain{document, request.passwords};
    int exitCode = 1;
    bool reported = false;
    if (args.Has("--ltv")) {
        TimeStampVRIEntry head{};
        rc = KELDORPDFVerifyLTVTimeStamp(&request, &head);
        reported = rc != 3200 && (head.token != nullptr || head.status != 0);
        if (reported) exitCode = Report(head, plain, names);
        KELDORPDFFreeTimeStampsWithVRI(&head);
    } else {
        TimeStampListEntry head{};
        rc = KELDORPDFVerifyTimeStampEx2(&request, &head);
        reported = rc != 3200 && (head.token != nullptr || head.status != 0);
        if (reported) exitCode = Report(head, plain, names);
        KELDORPDFFreeTimeStampListEx(&head);
    }
    KELDORPDFDocClose(document);
    if (rc == 3200) {
        std::printf("no time stamps\n");
        return 1;
    }
    // A status without a list (a stamp too damaged to list) is the file's result.
    if (!reported || rc < 2500 || rc > 3202) return tool.FailCode(rc, path);
    return exitCode;
}
