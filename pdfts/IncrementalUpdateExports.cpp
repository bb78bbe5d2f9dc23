// The incremental-update exports: the updates after a stamp, their judgement, and their release.
#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "IncrementalUpdates.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "PDDocEx.h"
#include "RevisionChangeTable.h"
#include "TimeStampVerifier.h"
#include "keldorpdf.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace keldorpdf {
namespace {

// The caller's updates as the model's change table (copies; the caller's array stays untouched).
struct CopiedTable {
    std::vector<std::vector<RevisionChange>> rows;
    std::vector<RevisionChangeTable> table;

    CopiedTable(const IncrementalUpdate* updates, std::uint32_t count) : rows(count), table(count) {
        for (std::uint32_t r = 0; r < count; ++r) {
            const IncrementalUpdate& u = updates[r];
            if (u.entries != nullptr && u.count > 0) {
                rows[r].resize(static_cast<std::size_t>(u.count));
                std::memcpy(rows[r].data(), u.entries, sizeof(RevisionChange) * rows[r].size());
            }
            table[r].changes = rows[r].empty() ? nullptr : rows[r].data();
            table[r].count = static_cast<std::uint32_t>(rows[r].size());
        }
    }
};
static_assert(sizeof(RevisionChange) == sizeof(IncrementalUpdateEntry), "one entry is one change");

void FreeUpdates(IncrementalUpdate* updates, std::int32_t count) {
    if (updates == nullptr) return;
    for (std::int32_t i = 0; i < count; ++i)
        std::free(updates[i].entries);
    std::free(updates);
}

int GetIncUpdates(const PDFDocumentRequestEx3* request, const TimeStampToken* token, IncrementalUpdate** updates,
                  std::int32_t* count) {
    int rc = CheckDocumentRequest(request, false);
    if (rc != lv::kOk) return rc;
    LibraryDocument document;
    rc = document.Open(SourceStream(request->document), request->passwords);
    if (rc != lv::kOk) return rc;
    if (token == nullptr || updates == nullptr || count == nullptr) return kErrNullArgument;
    ApplyLibraryChangeRules(document.Get());
    RevisionChangeTable* table = nullptr;
    int rows = 0;
    rc = BuildRevisionChangeTable(document.Get(), token, &table, &rows);
    if (rc != lv::kOk) return rc;
    IncrementalUpdate* out = nullptr;
    int filled = 0;
    try {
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
    FreeRevisionChangeTable(table, rows);
    *updates = out;
    *count = rows;
    return lv::kOk;
}

int CheckIncUpd(const PDFDocumentRequestEx3* request, IncrementalUpdate* updates, std::int32_t* count) {
    int rc = CheckDocumentRequest(request, false);
    if (rc != lv::kOk) return rc;
    LibraryDocument document;
    rc = document.Open(SourceStream(request->document), request->passwords);
    if (rc != lv::kOk) return rc;
    if (updates == nullptr || count == nullptr) return kErrNullArgument;
    if (document.Get() == nullptr) return lv::kErrPdfSyntax;
    if (*count < 0) return lv::kErrBadArgument;
    ApplyLibraryChangeRules(document.Get());
    CopiedTable copied(updates, static_cast<std::uint32_t>(*count));
    const std::uint32_t rows = static_cast<std::uint32_t>(*count);
    return ClassifyRevisionChanges(document.Get(), copied.table.data(), &rows) == 1 ? lv::kOk : kErrIncUpdateNotAllowed;
}

} // namespace

void ApplyLibraryChangeRules(PDDocEx* document) {
    const CKeldorpdflibwApp& app = TheApp();
    document->SetStandardDocTimeStampsCount(app.m_verifyTarget != 1 || app.m_verifyMode == 2);
}

int AreUpdatesStampsOrDSS(const PDFDocumentRequestEx3* request, const IncrementalUpdate* updates,
                          const std::uint32_t* count) {
    try {
        if (updates == nullptr || count == nullptr) return 0;
        if (CheckDocumentRequest(request, false) != lv::kOk) return 0;
        LibraryDocument document;
        if (document.Open(SourceStream(request->document), request->passwords) != lv::kOk) return 0;
        ApplyLibraryChangeRules(document.Get());
        CopiedTable copied(updates, *count);
        return AreLaterRevisionsStampsOrDSS(document.Get(), copied.table.data(), count) == 1 ? 1 : 0;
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

extern "C" KELDORPDF_API int KELDORPDFFreeIncUpdate(IncrementalUpdate** updates, int32_t count) {
    return lv::RunCodedExport([&] {
        if (updates != nullptr && *updates != nullptr) FreeUpdates(*updates, count);
        return lv::kOk;
    });
}

extern "C" KELDORPDF_API int KELDORPDFCheckIncUpd(const PDFDocumentRequestEx3* request, IncrementalUpdate* updates,
                                                  int32_t* count) {
    return lv::RunCodedExport([&] { return CheckIncUpd(request, updates, count); });
}
