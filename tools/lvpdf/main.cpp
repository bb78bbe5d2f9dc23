// lvpdf: inspects a PDF through the engine with the library profile.
//
//   lvpdf info FILE [--user PW] [--owner PW]
//   lvpdf xref FILE [--user PW] [--owner PW]
//   lvpdf object FILE N [--rev K] [--user PW] [--owner PW]
//   lvpdf stamps FILE [--user PW] [--owner PW]
//   lvpdf list FILE [--user PW] [--owner PW] [--target 0|1]   (ListCommand.h)
//   lvpdf stamp IN OUT --url URL [...]                          (StampCommand.h)
//   lvpdf extend IN OUT --url URL [...]                         (DocumentCommand.h)
//   lvpdf attach IN OUT FILE...                                 (DocumentCommand.h)
//   lvpdf property IN [--name NAME | --set NAME=VALUE OUT]       (RepairCommand.h)
//   lvpdf verify FILE [--user PW] [--owner PW] [--target 0|1] [--mode 0|1|2] [--ltv]   (VerifyCommand.h)
//
// "stamps" prints one line per time stamp of the system in file order, tab-separated: field name,
// kind (token, doc-timestamp, legacy, unsupported), revision index of its signature dictionary,
// and the verdict on the revisions after it (unchanged, own-stamps-or-validation-data, changed)
// or the code of the failure that kept it from being analysed. A "# " line above them names the
// columns and says that the verdict judges the later revisions, not the stamp's own integrity; a
// "# " line at the end counts the signature fields of other handlers, which it does not analyse.
//
// On failure it prints "lvpdf: what happened: FILE [code]" on stderr and exits with 1 (2 for bad
// usage).
#include "CArchive.h"
#include "CMemFile.h"
#include "KELDORException.h"
#include "MfcExceptions.h"
#include "PDBaseObj.h"
#include "PDDocEx.h"
#include "PDFDocumentFile.h"
#include "KAVELMORTimeStampInfo.h"
#include "DocumentCommand.h"
#include "FieldText.h"
#include "HelpText.h"
#include "ListCommand.h"
#include "PasswordOptions.h"
#include "RepairCommand.h"
#include "StampCommand.h"
#include "VerifyCommand.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "PDBDict.h"
#include "PDBString.h"
#include "PDDocSignAcquire.h"
#include "PDFSXRef.h"
#include "SecurityData.h"
#include "ResultMeaning.h"
#include "TimeStampSignatureFormat.h"
#include "ToolCli.h"
#include "keldorpdf.h"

#include <climits>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const lvtool::Tool kTool(
    "lvpdf",
    "usage: lvpdf info FILE [--user PW] [--owner PW]\n"
    "       lvpdf xref FILE [--user PW] [--owner PW]\n"
    "       lvpdf object FILE N [--rev K] [--user PW] [--owner PW]\n"
    "       lvpdf stamps FILE [--user PW] [--owner PW]\n"
    "       lvpdf list FILE [--user PW] [--owner PW] [--target 0|1]\n"
    "       lvpdf repair IN OUT [--url URL]\n"
    "       lvpdf property IN [--name NAME]\n"
    "       lvpdf property IN --set NAME=VALUE OUT\n"
    "       lvpdf extend IN OUT --url URL [--user PW] [--owner PW] [--check 1|2|3|4] [--mode 0|1|2]\n"
    "       lvpdf attach IN OUT FILE...\n"
    "       lvpdf stamp IN OUT --url URL [--user PW] [--owner PW] [--check 1|2|3|4] [--mode 0|1|2]\n"
    "                   [--zone KEY[:MINUTES]]\n"
    "                   [--seal 2|3 --page N --x X --y Y [--unit mm|in|pt] [--origin top|bottom]\n"
    "                    [--background 1|2|3] [--date-format N] [--time-format N]]\n"
    "       lvpdf verify FILE [--user PW] [--owner PW] [--target 0|1] [--mode 0|1|2] [--ltv]\n"
    "stamp, extend and repair take a token only under a policy arc of LV_MAKER_POLICY_ARCS\n"
    "(at most two dotted prefixes separated by commas; a third one, and anything that is not a\n"
    "dotted number, is ignored; default 1.2.410.100001.2.1.7.; the local lvtsa issues under 1.2.3.4.)\n"
    "example: lvpdf stamps signed.pdf\n",
    &LvpdfValues);

// The file that failed with the engine's result code and, for a malformed file, what the engine
// found.
int Fail(int code, const std::string& path, std::string detail = std::string()) {
    while (!detail.empty() && (detail.back() == '.' || detail.back() == ' '))
        detail.pop_back();
    std::string what = lvtool::ResultMeaning(code);
    if ((code == lv::kErrPdfSyntax || code == lv::kErrUnexpected) && !detail.empty())
        what += " (" + lvtool::DetailWords(detail) + ")";
    return kTool.Fail(what, path, code);
}

void PrintXRef(PDDocEx* doc) {
    for (PDFSXRef* s = doc->GetXRefSection(-1); s != nullptr; s = s->GetNext()) {
        std::printf("section rev=%d offset=%llu first=%d count=%d\n", s->GetRevision(),
                    static_cast<unsigned long long>(s->GetOffset()), s->GetFirstObjNum(), s->GetCount());
        for (int i = 0; i < s->GetCount(); ++i) {
            const XRefEntry& e = s->GetEntry(i);
            static const char* kinds[] = {"f", "n", "c"};
            if (e.type == XRefEntry::kCompressed)
                std::printf("%d %s stream=%llu index=%d\n", e.objectNumber, kinds[e.type],
                            static_cast<unsigned long long>(e.field2), e.streamIndex);
            else
                std::printf("%d %s %llu %u\n", e.objectNumber, kinds[e.type], static_cast<unsigned long long>(e.field2),
                            e.generation);
        }
    }
}

int PrintObject(PDDocEx* doc, const std::string& path, int number, int revision) {
    if (revision >= doc->GetRevisionCount())
        return kTool.Fail("no revision " + std::to_string(revision) + " in this file (it has " +
                              std::to_string(doc->GetRevisionCount()) + ", 0 the latest)",
                          path);
    PDBaseObj* obj = doc->GetObject(number, 0, true, revision);
    if (obj == nullptr) return kTool.Fail("no object " + std::to_string(number) + " in this file", path);
    const std::string text = ObjectTextInClear(obj);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (text.empty() || text.back() != '\n') std::printf("\n");
    return 0;
}

const char* KindName(const KAVELMORTimeStampInfo& record) {
    if (record.m_docTimeStamp != 0) return "doc-timestamp";
    switch (record.m_kind) {
    case 1:
        return "legacy";
    case 2:
        return "token";
    default:
        return "unsupported";
    }
}

std::string FieldName(const KAVELMORTimeStampInfo& record) {
    return PrintableStringValue(record.m_field != nullptr ? record.m_field->GetValue("T") : nullptr);
}

// The library's verdict on a stamp's later updates in the words of this report.
std::string VerdictText(const LaterUpdateNote& note) {
    switch (note.verdict) {
    case kLaterUpdatesNone:
    case kLaterUpdatesAllowed:
        return "unchanged";
    case kLaterUpdatesStampsOrValidationData:
        return "own-stamps-or-validation-data";
    case kLaterUpdatesNotAllowed:
        return "changed";
    default:
        return std::to_string(note.verdict);
    }
}

int PrintStamps(PDDocEx* doc, const std::string& path, PDFPasswordsEx3* passwords) {
    PDDocSignAcquire acquirer(doc, lvsig::kFilterName);
    acquirer.Execute();
    TimeStampInfoList records;
    BuildTimeStampInfoList(acquirer.GetFields(), records.Records(), true);
    // What the library judged, in the order of its list; the stamps of other handlers left out.
    std::vector<LaterUpdateNote> notes;
    KELDORPDFDocument* document = nullptr;
    int rc = KELDORPDFDocOpenFile(path.c_str(), DocumentOpenRead | DocumentOpenShareDenyNone, &document);
    if (rc == 1) {
        const PDFDocumentRequestEx3 request{document, passwords};
        if (!records.Records().empty()) notes = ReadLaterUpdates(request, &rc);
        KELDORPDFDocClose(document);
    }
    notes.erase(std::remove_if(notes.begin(), notes.end(), [](const LaterUpdateNote& n) { return n.ownFilter != 1; }),
                notes.end());
    if (notes.size() != records.Records().size()) notes.clear();
    if (!records.Records().empty())
        std::printf("# field\tkind\trevision\tverdict on the revisions after the stamp (not the stamp's integrity)\n");
    std::size_t i = 0;
    for (const KAVELMORTimeStampInfo* record : records.Records()) {
        const LaterUpdateNote* note = i < notes.size() ? &notes[i] : nullptr;
        ++i;
        // A stamp without a token matches nothing, as in the analysis by token.
        const std::string outcome = !record->HasToken() ? std::to_string(1004)
                                    : note != nullptr   ? VerdictText(*note)
                                                        : std::to_string(rc != 1 ? rc : 1000);
        std::printf("%s\t%s\t%d\t%s\n", FieldName(*record).c_str(), KindName(*record),
                    note != nullptr ? note->signedRevision : -1, outcome.c_str());
    }
    std::printf(
        "# signature fields of other handlers: %d (not part of this analysis; the library's verify --target 0 "
        "covers them)\n",
        acquirer.GetOtherFilterCount());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The library's work files (a copy of IN while a stamp waits for its token) go with a signal too.
    lvtool::Tool::AlsoOnSignal(&KELDORPDFPRVRemoveWorkFiles);
    if (kTool.VersionCall(argc, argv)) return 0;
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) return RunListCommand(kTool, argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "repair") == 0) return RunRepairCommand(kTool, argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "property") == 0) return RunPropertyCommand(kTool, argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "extend") == 0) return RunExtendCommand(kTool, argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "attach") == 0) return RunAttachCommand(kTool, argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "stamp") == 0) return RunStampCommand(kTool, argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "verify") == 0) return RunVerifyCommand(kTool, argc, argv);
    if (argc < 2) return kTool.UsageError();
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") return kTool.Help();
    if (command != "info" && command != "xref" && command != "stamps" && command != "object")
        return kTool.UsageError("unknown command", command);
    lvtool::ParsedArgs args;
    const bool parsed =
        command == "object"
            ? kTool.ParseArgs(argc, argv, 2, {{"--user", true}, {"--owner", true}, {"--rev", true}}, args)
            : kTool.ParseArgs(argc, argv, 2, {{"--user", true}, {"--owner", true}}, args);
    if (!parsed) return 2;
    if (args.help) return kTool.Help();
    const std::size_t operands = command == "object" ? 2 : 1;
    if (args.operands.size() < operands)
        return kTool.UsageError(args.operands.empty() ? "missing FILE" : "missing the object number N");
    if (args.operands.size() > operands) return kTool.UsageError("unexpected argument", args.operands[operands]);
    const std::string path = args.operands[0];
    const std::string user = args.Get("--user"), owner = args.Get("--owner");
    long long number = -1, revision = -1;
    if (command == "object") {
        if (!kTool.Number("the object number", args.operands[1], 0, INT_MAX, number)) return 2;
        if (args.Has("--rev") && !kTool.Number("--rev", args.Get("--rev"), 0, INT_MAX, revision)) return 2;
    }
    if (!kTool.CheckInput(path, "a PDF")) return 1;
    PDDocExPassword password;
    password.SetUserPassword(user.data(), static_cast<int>(user.size()));
    password.SetOwnerPassword(owner.data(), static_cast<int>(owner.size()));
    try {
        PDFDocumentFile file;
        const int rc = file.Open(path, password, PDFEngineProfile::Library);
        if (rc == lv::kErrUserPassword && !args.Has("--user") && !args.Has("--owner"))
            return kTool.Fail("the document is encrypted: give --user or --owner", path, rc);
        if (rc != lv::kOk) return Fail(rc, path);
        PDDocEx* doc = file.GetDocument();
        if (command == "info") {
            std::printf("version: %d.%d\n", doc->GetMajorVersion(), doc->GetMinorVersion());
            std::printf("header-offset: %lld\n", static_cast<long long>(doc->GetHeaderOffset()));
            std::printf("revisions: %d\n", doc->GetRevisionCount());
            std::printf("pages: %d\n", doc->GetPageCount());
            if (SecurityData* s = doc->GetSecurity())
                std::printf("encryption: R=%d V=%d P=%d\n", s->GetRevision(), s->GetVersion(), s->GetPermissions());
            else
                std::printf("encryption: none\n");
            return 0;
        }
        if (command == "xref") {
            PrintXRef(doc);
            return 0;
        }
        if (command == "stamps") {
            PDFPasswordsEx3 passwords{};
            bool given = false;
            if (!ReadPasswordOptions(kTool, args, passwords, &given)) return 2;
            return PrintStamps(doc, path, given ? &passwords : nullptr);
        }
        return PrintObject(doc, path, static_cast<int>(number), static_cast<int>(revision));
    } catch (const KELDORPDFException& e) {
        // The reason an inner object gave, not the wrapper's "object is not closed".
        return Fail(e.GetCode(), path, e.m_detailText.empty() ? e.GetText() : e.m_detailText);
    } catch (const KELDORException& e) {
        return Fail(e.GetCode(), path, e.GetText());
    } catch (const LVException& e) {
        return Fail(e.GetCode(), path, e.GetText());
    } catch (const CException&) {
        return kTool.Fail("cannot read the file", path, lv::kErrInternal);
    } catch (const std::exception& e) {
        return Fail(lv::kErrUnexpected, path, e.what());
    }
}
