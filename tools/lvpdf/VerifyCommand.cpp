// lvpdf verify FILE [--user PW] [--owner PW] [--target 0|1] [--mode 0|1|2] [--ltv]: the time stamps of
// a document as the PDF time-stamp library verifies them, one line "stamp N: status CODE FIELD" per
// stamp in file order and, for a stamp of the library followed by updates, "later updates: allowed"
// or "later updates: not allowed" as the library judges them; a result without stamps to list goes
// to stderr with its code. Trust comes from the certificate
// folders (LV_CERTSTORE_DIR) through the library.
#include "VerifyCommand.h"

#include "OutputFailure.h"

#include "FieldText.h"

#include "KAVELMORTimeStampInfo.h"
#include "PDBDict.h"
#include "PDBString.h"
#include "PDDocEx.h"
#include "PDDocExPassword.h"
#include "PDDocSignAcquire.h"
#include "PDFDocumentFile.h"
#include "RevisionChangeTable.h"
#include "TimeStampSignatureFormat.h"
#include "VKMessageDigest.h"
#include "PasswordOptions.h"
#include "ResultMeaning.h"
#include "ToolCli.h"
#include "keldorpdf.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// What the report adds to each stamp's status, by its token: the field name and, for a
// stamp of the library followed by updates, "allowed", "not allowed" or "not judged (CODE)" for
// those updates.
struct StampNotes {
    std::string name;
    std::string later;
    bool judged = false;
};

// A stamp's notes are found by the SHA-256 of its token bytes (the bytes themselves should the
// digest fail): a long chain's notes then do not hold a second copy of every token.
std::string NoteKey(const std::uint8_t* token, std::size_t length) {
    if (token == nullptr) length = 0;
    VKDigest digest(KELDOR_HASH_SHA256);
    std::uint8_t out[32];
    if (digest.Update(token, length) && digest.Final(out, sizeof out))
        return std::string(reinterpret_cast<const char*>(out), sizeof out);
    return std::string(reinterpret_cast<const char*>(token), length);
}

// The notes of every stamp of the document. The later updates are judged by the model's one-pass
// change analysis under the rules the library applies for this target and mode, so the verdicts
// are those of KELDORPDFGetIncUpdates and KELDORPDFCheckIncUpd without reading the document twice
// per stamp.
void ReadNotesOf(PDDocEx* document, long long target, long long mode, std::map<std::string, StampNotes>& notes) {
    document->SetStandardDocTimeStampsCount(target != 1 || mode == 2);
    PDDocSignAcquire all(document, lvsig::kFilterName);
    all.SetAcceptForeignDocTimeStamps(target == 0);
    all.Execute();
    DocumentChangeAnalysis analysis(document);
    // Only the library's own filter is judged; the first such stamp with a token's bytes speaks
    // for it. Records are read under the library's rules, so that a note's key is the one of
    // the library's entry.
    auto judge = [&](const KAVELMORTimeStampInfo& r, StampNotes& note) {
        if (note.judged) return;
        note.judged = true;
        // A stamp of the newest revision has no later updates to judge.
        if (document->FindRevisionOfObject(r.m_signatureObjNum, r.m_signatureGeneration) <= 0) return;
        StampChangeVerdict verdict = StampChangeVerdict::Changed;
        int revision = 0;
        const int rc = analysis.AnalyseStamp(r.m_signatureObjNum, r.m_signatureGeneration, &verdict, &revision);
        if (rc != 1)
            note.later = "not judged (" + std::to_string(rc) + ")";
        else if (revision > 0)
            note.later = verdict == StampChangeVerdict::Changed ? "not allowed" : "allowed";
    };
    // Without foreign stamps the fields read are exactly the library's own: one reading of
    // each field's record gives its name and its judgement. One field's record at a time: the
    // decoded contents of every stamp are never held at once.
    const bool allOwn = target != 0;
    for (PDBDict* field : all.GetFields()) {
        TimeStampInfoList one;
        BuildTimeStampInfoList({field}, one.Records(), true);
        for (const KAVELMORTimeStampInfo* r : one.Records()) {
            if (!r->HasToken()) continue;
            PDBaseObj* t = r->m_field != nullptr ? r->m_field->GetValue("T") : nullptr;
            const bool named = t != nullptr && t->GetType() == PDBTypeString;
            if (!named && !allOwn) continue;
            StampNotes& note = notes[NoteKey(r->m_token, r->m_tokenLength)];
            if (named) note.name = PrintableStringValue(t);
            if (allOwn) judge(*r, note);
        }
    }
    if (!allOwn) {
        PDDocSignAcquire own(document, lvsig::kFilterName);
        own.Execute();
        for (PDBDict* field : own.GetFields()) {
            TimeStampInfoList one;
            BuildTimeStampInfoList({field}, one.Records(), true);
            for (const KAVELMORTimeStampInfo* r : one.Records())
                if (r->HasToken()) judge(*r, notes[NoteKey(r->m_token, r->m_tokenLength)]);
        }
    }
}

// Lets the notes' reading of the document go on a thread of its own while the library verifies:
// freeing a long chain's objects costs about as much as reading a good part of them. Waits for it
// when it goes.
class Released {
public:
    Released() = default;
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() {
        if (m_thread.joinable()) m_thread.join();
    }
    void Give(std::unique_ptr<PDFDocumentFile> file) {
        try {
            m_thread = std::thread([document = std::move(file)]() mutable { document.reset(); });
        } catch (const std::system_error&) {
            // no thread: the lambda and the document it held are gone already
        }
    }

private:
    std::thread m_thread;
};

// One reading of the document for every stamp's notes (empty when the tool cannot read them); the
// document read is given to `released`.
std::map<std::string, StampNotes> ReadStampNotes(const std::string& path, const std::string& user,
                                                 const std::string& owner, long long target, long long mode,
                                                 Released& released) {
    std::map<std::string, StampNotes> notes;
    try {
        PDDocExPassword password;
        password.SetUserPassword(user.data(), static_cast<int>(user.size()));
        password.SetOwnerPassword(owner.data(), static_cast<int>(owner.size()));
        auto file = std::make_unique<PDFDocumentFile>();
        if (file->Open(path, password, PDFEngineProfile::Library) != 1) return notes;
        ReadNotesOf(file->GetDocument(), target, mode, notes);
        released.Give(std::move(file));
    } catch (...) {
        // notes are a courtesy; the verification reports what is wrong with the file
    }
    return notes;
}

// A stamp holds when it is valid (also through long-term data), or valid and followed only by
// updates the library judges allowed (an earlier stamp of a document with several of ours).
// 2511 is valid through long-term data but changed after the stamp: it does not hold.
bool Passes(int status, const std::string& later) {
    return status == 2501 || status == 2510 || (status == 2509 && later == "allowed");
}

template <typename Entry>
int Report(const Entry& head, const std::map<std::string, StampNotes>& notes) {
    int index = 1;
    bool all = true;
    for (const Entry* e = &head; e != nullptr; e = e->next, ++index) {
        auto note = notes.find(NoteKey(e->token, e->tokenLength));
        const std::string later = note != notes.end() ? note->second.later : std::string();
        std::printf("stamp %d: status %d %s\n", index, e->status, note != notes.end() ? note->second.name.c_str() : "");
        // Valid through long-term data reads like a pass; say that the document changed since.
        if (e->status == 2511) std::printf("%s\n", lvtool::ResultMeaning(e->status));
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
    if (rc != 1) return tool.FailCode(rc, path, LibraryDetail());
    // The notes are read before the library's verification, not beside it: the two readings of a
    // large document would otherwise hold their objects at the same time. Only the notes' reading
    // is let go while the library reads.
    Released released;
    const std::map<std::string, StampNotes> notes =
        ReadStampNotes(path, args.Get("--user"), args.Get("--owner"), target, mode, released);
    PDFVerifyRequestEx3 request{document, withPasswords ? &passwords : nullptr, 0, 0, nullptr};
    int exitCode = 1;
    bool reported = false;
    if (args.Has("--ltv")) {
        TimeStampVRIEntry head{};
        rc = KELDORPDFVerifyLTVTimeStamp(&request, &head);
        reported = rc != 3200 && (head.token != nullptr || head.status != 0);
        if (reported) exitCode = Report(head, notes);
        KELDORPDFFreeTimeStampsWithVRI(&head);
    } else {
        TimeStampListEntry head{};
        rc = KELDORPDFVerifyTimeStampEx2(&request, &head);
        reported = rc != 3200 && (head.token != nullptr || head.status != 0);
        if (reported) exitCode = Report(head, notes);
        KELDORPDFFreeTimeStampListEx(&head);
    }
    KELDORPDFDocClose(document);
    if (rc == 3200) {
        std::printf("no time stamps\n");
        return 1;
    }
    // A status without a list (a stamp too damaged to list) is the file's result.
    if (!reported || rc < 2500 || rc > 3202) return tool.FailCode(rc, path, LibraryDetail());
    return exitCode;
}
