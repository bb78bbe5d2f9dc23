// The incremental-update exports: the updates after a stamp, their judgement, and their release.
#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "IncrementalUpdates.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "PDDocEx.h"
#include "RevisionChangeTable.h"
#include "ChangeRuleSupport.h"
#include "PDBDict.h"
#include "PDBString.h"
#include "StampRecords.h"
#include "TimeStampSignatureFormat.h"
#include "TimeStampVerifier.h"
#include "keldorpdf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace keldorpdf {
namespace {

// The caller's updates as the model's change table (copies; the caller's array stays untouched).
struct CopiedTable {
    // rows owns the copied entries and table[r].changes points into rows[r], so the two stay
    // together and rows is sized once, before the pointers are taken.
    std::vector<std::vector<RevisionChange>> rows;
    std::vector<RevisionChangeTable> table;

    CopiedTable(const IncrementalUpdate* updates, std::uint32_t count) : rows(count), table(count) {
        for (std::uint32_t r = 0; r < count; ++r) {
            const IncrementalUpdate& u = updates[r];
            // A null pointer or a count of zero or less leaves rows[r] empty, so the row keeps its
            // index and the revisions after it do not shift.
            if (u.entries != nullptr && u.count > 0) {
                rows[r].resize(static_cast<std::size_t>(u.count));
                std::memcpy(rows[r].data(), u.entries, sizeof(RevisionChange) * rows[r].size());
            }
            table[r].changes = rows[r].empty() ? nullptr : rows[r].data();
            table[r].count = static_cast<std::uint32_t>(rows[r].size());
        }
    }
};
// This constructor and GetIncUpdates both copy entries with memcpy between the two types. The
// assertion compares sizes alone, so the field order must be kept the same by hand.
static_assert(sizeof(RevisionChange) == sizeof(IncrementalUpdateEntry), "one entry is one change");

// Releases what GetIncUpdates allocates with calloc, hence free and not delete. count must be the
// array's full row count, or the entries of later rows stay allocated.
void FreeUpdates(IncrementalUpdate* updates, std::int32_t count) {
    if (updates == nullptr) return;
    for (std::int32_t i = 0; i < count; ++i)
        std::free(updates[i].entries);
    std::free(updates);
}

// Builds the model's change table for the token, then copies it to the C heap, so that the caller
// can keep it after the document is closed and hand it to KELDORPDFFreeIncUpdate.
int GetIncUpdates(const PDFDocumentRequestEx3* request, const TimeStampToken* token, IncrementalUpdate** updates,
                  std::int32_t* count) {
    int rc = CheckDocumentRequest(request, false);
    if (rc != lv::kOk) return rc;
    LibraryDocument document;
    rc = document.Open(SourceStream(request->document), request->passwords);
    if (rc != lv::kOk) return rc;
    // These pointers are checked after the document is opened, so a document that cannot be opened
    // is reported ahead of a null argument.
    if (token == nullptr || updates == nullptr || count == nullptr) return kErrNullArgument;
    ApplyLibraryChangeRules(document.Get());
    RevisionChangeTable* table = nullptr;
    int rows = 0;
    rc = BuildRevisionChangeTable(document.Get(), token, &table, &rows);
    if (rc != lv::kOk) return rc;
    IncrementalUpdate* out = nullptr;
    int filled = 0;
    try {
        // With no rows nothing is allocated, and the caller gets a null array, a count of 0 and
        // kOk.
        if (rows > 0) {
            out =
                static_cast<IncrementalUpdate*>(std::calloc(static_cast<std::size_t>(rows), sizeof(IncrementalUpdate)));
            if (out == nullptr) throw KELDORPDFNoMemoryException();
            for (; filled < rows; ++filled) {
                const RevisionChangeTable& row = table[filled];
                if (row.count == 0) continue;
                out[filled].entries =
                    static_cast<IncrementalUpdateEntry*>(std::calloc(row.count, sizeof(IncrementalUpdateEntry)));
                if (out[filled].entries == nullptr) throw KELDORPDFNoMemoryException();
                std::memcpy(out[filled].entries, row.changes, sizeof(IncrementalUpdateEntry) * row.count);
                out[filled].count = static_cast<std::int32_t>(row.count);
            }
        }
    } catch (...) {
        FreeUpdates(out, rows); // unfilled elements hold no entries
        FreeRevisionChangeTable(table, rows);
        throw;
    }
    // The outputs are assigned at the very end, so a call that fails before then leaves the
    // caller's variables as they were.
    FreeRevisionChangeTable(table, rows);
    *updates = out;
    *count = rows;
    return lv::kOk;
}

// The document's stamps and a plain verification run that answers the judge about later stamps.
struct JudgedDocument {
    // Members are destroyed in reverse order, so run goes first, while the document and the
    // records it was given still exist. Keep this order.
    LibraryDocument document;
    StampRecords records;
    std::unique_ptr<VerifyRun> run;

    // run is still null after an answer other than kOk, so callers must check the code before they
    // touch run or its judge.
    int Open(const PDFDocumentRequestEx3& request) {
        const int rc = document.Open(SourceStream(request.document), request.passwords);
        if (rc != lv::kOk) return rc;
        if (document.Get() == nullptr) return lv::kErrPdfSyntax;
        ApplyLibraryChangeRules(document.Get());
        CollectStamps(document.Get(), TheApp().m_verifyTarget, records, true);
        run = std::make_unique<VerifyRun>(document.Get(), document.Stream(), 0, nullptr, false);
        // A later stamp is asked about as its signed bytes define it, as the verification does.
        run->ReadSignedDefinitions(records);
        run->KnowRecords(records);
        return lv::kOk;
    }
};

// Judges the table the caller passes instead of building one anew. count is read and not written
// back, and an answer of ClassifyRevisionChanges other than 1 becomes kErrIncUpdateNotAllowed.
int CheckIncUpd(const PDFDocumentRequestEx3* request, IncrementalUpdate* updates, std::int32_t* count) {
    int rc = CheckDocumentRequest(request, false);
    if (rc != lv::kOk) return rc;
    JudgedDocument judged;
    if ((rc = judged.Open(*request)) != lv::kOk) return rc;
    if (updates == nullptr || count == nullptr) return kErrNullArgument;
    // The cast below would turn -1 into 4294967295 rows, so a negative count is refused first.
    if (*count < 0) return lv::kErrBadArgument;
    CopiedTable copied(updates, static_cast<std::uint32_t>(*count));
    const std::uint32_t rows = static_cast<std::uint32_t>(*count);
    return ClassifyRevisionChanges(judged.document.Get(), copied.table.data(), &rows, judged.run.get()) == 1
               ? lv::kOk
               : kErrIncUpdateNotAllowed;
}

// Keeps at most 255 bytes and a terminator: a reason of 300 bytes loses its last 45. The array is
// taken by reference so that sizeof gives 256 and not the size of a pointer.
void CopyReason(const std::string& reason, char (&out)[256]) {
    const std::size_t n = std::min(reason.size(), sizeof out - 1);
    std::memcpy(out, reason.data(), n);
    out[n] = '\0';
}

void CopyFieldName(const KAVELMORTimeStampInfo& info, LaterUpdateNote& note) {
    PDBaseObj* name = info.m_field != nullptr ? info.m_field->GetValue("T") : nullptr;
    if (name == nullptr || name->GetType() != PDBTypeString) return;
    const std::string bytes = static_cast<PDBString*>(name)->GetDecodedText();
    // A longer name is cut to the array's size and no terminator is added, so readers must go by
    // fieldNameLength.
    note.fieldNameLength = static_cast<std::uint32_t>(std::min(bytes.size(), sizeof note.fieldName));
    std::memcpy(note.fieldName, bytes.data(), note.fieldNameLength);
}

bool OwnFilter(PDDocEx* document, const KAVELMORTimeStampInfo& info) {
    PDBDict* signature =
        changerules::AsDict(document->GetObject(info.m_signatureObjNum, info.m_signatureGeneration, false, -1));
    return signature != nullptr && changerules::IsName(signature->GetValue("Filter"), lvsig::kFilterName);
}

// count is the capacity of notes on entry and the number of notes on return. Without a token all
// stamps are judged, with one the first stamp that carries it. With 3 stamps and *count 1 the call
// sets *count to 3, answers kErrBufferTooSmall and writes no note, so the caller can come back
// with enough room.
int JudgeLaterUpdates(const PDFDocumentRequestEx3* request, const TimeStampToken* token, LaterUpdateNote* notes,
                      std::uint32_t* count) {
    int rc = CheckDocumentRequest(request, false);
    if (rc != lv::kOk) return rc;
    if (notes == nullptr || count == nullptr) return kErrNullArgument;
    JudgedDocument judged;
    if ((rc = judged.Open(*request)) != lv::kOk) return rc;
    std::vector<const StampRecord*> chosen;
    for (const auto& record : judged.records) {
        const KAVELMORTimeStampInfo& info = *record->info;
        // The lengths are compared before memcmp, so it runs on buffers of equal length. A stamp
        // without token bytes cannot match.
        if (token != nullptr && (info.m_token == nullptr || info.m_tokenLength != token->length ||
                                 std::memcmp(info.m_token, token->data, token->length) != 0))
            continue;
        chosen.push_back(record.get());
        if (token != nullptr) break;
    }
    if (token != nullptr && chosen.empty()) return kRevisionStampNotFound;
    if (chosen.size() > *count) {
        *count = static_cast<std::uint32_t>(chosen.size());
        return lv::kErrBufferTooSmall;
    }
    RevisionJudge& judge = judged.run->Judge();
    for (std::size_t i = 0; i < chosen.size(); ++i)
        NoteLaterUpdates(judge, judged.document.Get(), *chosen[i]->info, notes[i]);
    *count = static_cast<std::uint32_t>(chosen.size());
    return lv::kOk;
}

} // namespace

// Best effort: the outputs are cleared first and set once all stamps are noted, so a failure or an
// exception leaves null and 0. The array comes from calloc and is the caller's to free; notes[i]
// belongs to records[i].
void NoteEveryLaterUpdate(VerifyRun& run, PDDocEx* document, const StampRecords& records, LaterUpdateNote** notes,
                          std::uint32_t* count) {
    *notes = nullptr;
    *count = 0;
    if (records.empty()) return;
    std::unique_ptr<LaterUpdateNote, decltype(&std::free)> noted(nullptr, &std::free);
    try {
        noted.reset(static_cast<LaterUpdateNote*>(std::calloc(records.size(), sizeof(LaterUpdateNote))));
        if (!noted) return;
        RevisionJudge& judge = run.Judge();
        for (std::size_t i = 0; i < records.size(); ++i)
            NoteLaterUpdates(judge, document, *records[i]->info, noted.get()[i]);
    } catch (...) {
        return;
    }
    *count = static_cast<std::uint32_t>(records.size());
    *notes = noted.release();
}

void NoteLaterUpdates(RevisionJudge& judge, PDDocEx* document, const KAVELMORTimeStampInfo& info,
                      LaterUpdateNote& note) {
    note = LaterUpdateNote{};
    StampJudgement j;
    const int got = judge.JudgeStamp(info, j);
    // Revision, filter and field name are filled before got is checked, so they are set even for a
    // stamp that could not be judged. In that case verdict holds the error code of JudgeStamp in
    // place of one of the kLaterUpdates values.
    note.signedRevision = j.signedRevision;
    note.ownFilter = OwnFilter(document, info) ? 1 : 0;
    CopyFieldName(info, note);
    if (got != lv::kOk) {
        note.verdict = got;
        return;
    }
    switch (j.verdict) {
    case LaterUpdates::None:
        note.verdict = kLaterUpdatesNone;
        break;
    case LaterUpdates::Allowed:
        note.verdict = kLaterUpdatesAllowed;
        break;
    case LaterUpdates::StampsOrValidationData:
        note.verdict = kLaterUpdatesStampsOrValidationData;
        break;
    case LaterUpdates::NotAllowed:
        note.verdict = kLaterUpdatesNotAllowed;
        CopyReason(j.reason, note.reason);
        break;
    }
}

// Passes false in one case alone: target 1 with a mode other than 2. Target 1 with mode 2 gives
// true, and so does another target whatever the mode. Callers apply it right after opening, before
// changes are collected or judged.
void ApplyLibraryChangeRules(PDDocEx* document) {
    const CKeldorpdflibwApp& app = TheApp();
    document->SetStandardDocTimeStampsCount(app.m_verifyTarget != 1 || app.m_verifyMode == 2);
}

// Answers 1 or 0 and no error code: null arguments, a document that does not open and exceptions
// all give 0, so 0 also covers updates that could not be judged.
int AreUpdatesStampsOrDSS(const PDFDocumentRequestEx3* request, const IncrementalUpdate* updates,
                          const std::uint32_t* count) {
    try {
        if (updates == nullptr || count == nullptr || request == nullptr) return 0;
        if (CheckDocumentRequest(request, false) != lv::kOk) return 0;
        JudgedDocument judged;
        if (judged.Open(*request) != lv::kOk) return 0;
        CopiedTable copied(updates, *count);
        return AreLaterRevisionsStampsOrDSS(judged.document.Get(), copied.table.data(), count, judged.run.get()) == 1
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace keldorpdf

using namespace keldorpdf;

extern "C" KELDORPDF_API int KELDORPDFGetIncUpdates(const PDFDocumentRequestEx3* request, const TimeStampToken* token,
                                                    IncrementalUpdate** updates, int32_t* count) {
    return lv::RunCodedExport([&] { return GetIncUpdates(request, token, updates, count); });
}

// A null pointer at either level is accepted and gives kOk. count must be the one
// KELDORPDFGetIncUpdates returned with the array.
extern "C" KELDORPDF_API int KELDORPDFFreeIncUpdate(IncrementalUpdate** updates, int32_t count) {
    return lv::RunCodedExport([&] {
        if (updates != nullptr && *updates != nullptr) FreeUpdates(*updates, count);
        return lv::kOk;
    });
}

extern "C" KELDORPDF_API int KELDORPDFPRVJudgeLaterUpdates(const PDFDocumentRequestEx3* request,
                                                           const TimeStampToken* token, LaterUpdateNote* notes,
                                                           uint32_t* count) {
    return lv::RunCodedExport([&] { return JudgeLaterUpdates(request, token, notes, count); });
}

extern "C" KELDORPDF_API int KELDORPDFCheckIncUpd(const PDFDocumentRequestEx3* request, IncrementalUpdate* updates,
                                                  int32_t* count) {
    return lv::RunCodedExport([&] { return CheckIncUpd(request, updates, count); });
}
