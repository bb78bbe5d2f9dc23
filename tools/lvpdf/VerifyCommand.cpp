// lvpdf verify FILE [--user PW] [--owner PW] [--target 0|1] [--mode 0|1|2] [--ltv]: the time stamps of
// a document as the PDF time-stamp library verifies them, one line "stamp N: status CODE FIELD" per
// stamp in file order and, for a stamp of the library followed by updates, "later updates: allowed"
// or "later updates: not allowed" as the library judges them; a result without stamps to list goes
// to stderr with its code. Field names and judgements come from the library's list of the same
// stamps. Trust comes from the certificate folders (LV_CERTSTORE_DIR) through the library.
#include "VerifyCommand.h"

#include "FetchNote.h"
#include "OutputFailure.h"
#include "FieldText.h"

#include "PasswordOptions.h"
#include "ResultMeaning.h"
#include "ToolCli.h"
#include "keldorpdf.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

std::vector<LaterUpdateNote> ReadLaterUpdates(const PDFDocumentRequestEx3& request, int* result) {
    std::vector<LaterUpdateNote> notes(16);
    std::uint32_t count = static_cast<std::uint32_t>(notes.size());
    int rc = KELDORPDFPRVJudgeLaterUpdates(&request, nullptr, notes.data(), &count);
    if (rc == 1002) {
        notes.resize(count);
        rc = KELDORPDFPRVJudgeLaterUpdates(&request, nullptr, notes.data(), &count);
    }
    notes.resize(rc == 1 ? count : 0);
    if (result != nullptr) *result = rc;
    return notes;
}

namespace {

// A verification that also hands out its judgement of the later updates (one run for both).
template <typename Head>
int VerifyJudged(int (*verify)(const PDFVerifyRequestEx3*, Head*, LaterUpdateNote**, uint32_t*),
                 const PDFVerifyRequestEx3& request, Head& head, std::vector<LaterUpdateNote>& later) {
    LaterUpdateNote* notes = nullptr;
    std::uint32_t count = 0;
    const int rc = verify(&request, &head, &notes, &count);
    if (notes != nullptr) later.assign(notes, notes + count);
    KELDORPDFPRVFreeLaterUpdateNotes(notes);
    return rc;
}

// What the report says of a stamp's later updates: nothing when none follow it.
std::string LaterText(const LaterUpdateNote& note) {
    switch (note.verdict) {
    case kLaterUpdatesNone:
        return std::string();
    case kLaterUpdatesAllowed:
    case kLaterUpdatesStampsOrValidationData:
        return "allowed";
    case kLaterUpdatesNotAllowed:
        return "not allowed";
    default:
        return "not judged (" + std::to_string(note.verdict) + ")";
    }
}

// A stamp holds when it is valid (also through long-term data), or valid and followed only by
// updates the library judges allowed (an earlier stamp of a document with several of ours).
// 2511 is valid through long-term data but changed after the stamp: it does not hold.
bool Passes(int status, const std::string& later) {
    return status == 2501 || status == 2510 || (status == 2509 && later == "allowed");
}

// A stamp's status in words. 2508 of a stamp covers more than its token: the signature dictionary
// around it is checked too.
const char* StatusMeaning(int status) {
    if (status == 2508)
        return "the time stamp is damaged: its token does not match the signed bytes, or its signature dictionary "
               "is not as this system writes it";
    return lvtool::ResultMeaning(status);
}

// Why the long-term check left a stamp unverified: the newest later stamp, the one that extends
// it, did not verify; its unfetched revocation list is named.
template <typename Entry>
std::string NotVerifiedNote(const Entry& entry, int index) {
    int offset = index, stopper = 0;
    const Entry* stopped = nullptr;
    for (const Entry* e = entry.next; e != nullptr; e = e->next) {
        ++offset;
        if (e->status != 2500) {
            stopped = e;
            stopper = offset;
        }
    }
    if (stopped == nullptr) return std::string();
    std::string note = "not verified: stamp " + std::to_string(stopper) + ", which extends it, is status " +
                       std::to_string(stopped->status) + " (" + StatusMeaning(stopped->status) + ")";
    const std::string url = stopped->status >= 1202 && stopped->status <= 1205
                                ? RevocationListUrl(stopped->token, stopped->tokenLength)
                                : std::string();
    if (!url.empty()) note += ": its revocation list " + url + " was not fetched";
    return note;
}

template <typename Entry>
int Report(const Entry& head, const std::vector<LaterUpdateNote>& later, bool longTerm, long long mode) {
    int index = 1;
    bool all = true;
    // --ltv --mode 1 judges no later update: every later byte counts as a change.
    const bool unjudged = longTerm && mode == 1;
    for (const Entry* e = &head; e != nullptr; e = e->next, ++index) {
        const std::size_t i = static_cast<std::size_t>(index - 1);
        // Stamps of other handlers are theirs to judge.
        std::string judged = i < later.size() && later[i].ownFilter == 1 ? LaterText(later[i]) : std::string();
        if (unjudged && !judged.empty()) judged = "not judged (--mode 1 counts every later byte as a change)";
        // The field's name from the library's list of the same stamps.
        const std::string name = i < later.size()
                                     ? PrintableText(std::string(reinterpret_cast<const char*>(later[i].fieldName),
                                                                 later[i].fieldNameLength))
                                     : std::string();
        std::printf("stamp %d: status %d (%s) %s\n", index, e->status, StatusMeaning(e->status), name.c_str());
        const std::string unfetched = UnfetchedNote(e->status, e->token, e->tokenLength);
        if (!unfetched.empty()) std::printf("%s\n", unfetched.c_str());
        if (longTerm && e->status == 2500) {
            const std::string why = NotVerifiedNote(*e, index);
            if (!why.empty()) std::printf("%s\n", why.c_str());
        }
        if (!judged.empty()) std::printf("later updates: %s\n", judged.c_str());
        if (judged == "not allowed" && later[i].reason[0] != '\0') std::printf("why: %s\n", later[i].reason);
        all = all && Passes(e->status, judged);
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
    if (rc != 1) return tool.FailCode(rc, path, LibraryDetail());
    PDFVerifyRequestEx3 request{document, withPasswords ? &passwords : nullptr, 0, 0, nullptr};
    int exitCode = 1;
    bool reported = false;
    // One run verifies and judges: its judgement is the report's, and a later stamp is verified once.
    std::vector<LaterUpdateNote> later;
    if (args.Has("--ltv")) {
        TimeStampVRIEntry head{};
        rc = VerifyJudged(&KELDORPDFPRVVerifyLTVJudged, request, head, later);
        reported = rc != 3200 && (head.token != nullptr || head.status != 0);
        if (reported) exitCode = Report(head, later, true, mode);
        KELDORPDFFreeTimeStampsWithVRI(&head);
    } else {
        TimeStampListEntry head{};
        rc = VerifyJudged(&KELDORPDFPRVVerifyJudged, request, head, later);
        reported = rc != 3200 && (head.token != nullptr || head.status != 0);
        if (reported) exitCode = Report(head, later, false, mode);
        KELDORPDFFreeTimeStampListEx(&head);
    }
    KELDORPDFDocClose(document);
    if (rc == 3200) {
        std::printf("no time stamps\n");
        return 1;
    }
    // A status without a list (a stamp too damaged to list) is the file's result.
    if (reported && rc >= 1202 && rc <= 1205)
        return tool.Fail("a revocation list could not be fetched (see the stamps above)", path, rc);
    const std::string password = MissingPasswordText(rc, true, withPasswords);
    if (!password.empty()) return tool.Fail(password, path, rc);
    if (!reported || rc < 2500 || rc > 3202) return tool.FailCode(rc, path, LibraryDetail());
    return exitCode;
}
