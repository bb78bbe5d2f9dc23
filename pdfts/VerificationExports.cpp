// The time-stamp verification exports and KELDORPDFIsValidity.
#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "IncrementalUpdates.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "PDDocEx.h"
#include "RangeDigest.h"
#include "StampRecords.h"
#include "TimeStampListFill.h"
#include "TimeStampVerifier.h"
#include "keldorpdf.h"
#include "keldorutil.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace keldorpdf {
namespace {

inline constexpr int kErrCertificateNotYetValid = 3406;
inline constexpr int kErrCertificateExpired = 3407;

// Where a caller also wants the judgement of each stamp's later updates from the same run.
struct JudgedNotes {
    LaterUpdateNote** notes;
    std::uint32_t* count;
};

template <typename Request>
int VerifyEx(const Request* request, TimeStampListEntry* head, const JudgedNotes* judged = nullptr) {
    if (request == nullptr) return kErrNullArgument;
    int rc = CheckVerifyRequest(request);
    if (rc != lv::kOk) return rc;
    if ((rc = CheckProxySettings(request->proxy, ProxyCheck::Verification)) != lv::kOk) return rc;
    LibraryDocument document;
    StampRecords records;
    if ((rc = OpenAndCollect(*request, document, records, true)) != lv::kOk) return rc;
    PDDocEx* doc = document.Get();
    if (records.empty()) {
        if (head != nullptr) FillTimeStampList(doc, records, head);
        return kErrNoTimeStamp;
    }
    VerifyRun run(doc, document.Stream(), request->timeoutSeconds, request->proxy, false);
    run.ReadSignedDefinitions(records);
    run.KnowRecords(records);
    // Known lengths let every stamp's digest continue the one forward reading of the file.
    run.ExpectDigests(records);
    // Judged first, while every token is at hand: a later stamp the judge verifies over its own
    // bytes is then not verified again below.
    if (judged != nullptr) NoteEveryLaterUpdate(run, doc, records, judged->notes, judged->count);
    int result = kErrNoTimeStamp;
    // Each stamp's entry is written as soon as it is checked and its decoded contents freed, so a
    // long chain never holds every stamp's contents beside the list. On a failure the caller's head
    // is given back as it came.
    const TimeStampListEntry given = head != nullptr ? *head : TimeStampListEntry{};
    TimeStampListEntry* last = nullptr;
    try {
        for (std::size_t i = head != nullptr ? 0 : records.size() - 1; i < records.size(); ++i) {
            StampRecord& record = *records[i];
            int status = run.PreCheck(record);
            if (status == lv::kOk) status = run.VerifyStamp(record, nullptr);
            record.status = status;
            result = status;
            if (head == nullptr) continue;
            last = AppendTimeStampEntry(doc, record, head, last);
            record.info->ReleaseDecodedContents();
        }
    } catch (...) {
        if (last != nullptr) {
            FreeTimeStampList(head);
            *head = given;
        }
        throw;
    }
    return result;
}

int IsValidity(const PDFDocumentRequestEx3* request, std::int64_t time) {
    if (time < 0) return kErrNullArgument;
    if (time == 0) time = static_cast<std::int64_t>(std::time(nullptr));
    TimeStampVRIEntry head{};
    int rc = KELDORPDFGetTimeStampsWithVRI(request, &head);
    std::vector<const TimeStampVRIEntry*> entries;
    if (rc == lv::kOk)
        for (const TimeStampVRIEntry* e = &head; e != nullptr; e = e->next)
            entries.push_back(e);
    bool notYet = false, expired = false;
    // Newest first; the stamps the document security store covers are judged by their material.
    for (auto it = entries.rbegin(); rc == lv::kOk && it != entries.rend(); ++it) {
        const TimeStampVRIEntry& e = **it;
        if (e.material != nullptr) break;
        std::vector<std::uint8_t> buffer(10000);
        CertificateBlob certificate{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 2};
        TimeStampToken token{e.token, e.tokenLength};
        const int got = KELDORGetTSACert(&token, &certificate);
        if (got != KELDOR_OK) {
            rc = got == lv::kErrBadArgument ? lv::kErrPdfSyntax : got;
            break;
        }
        const int validity = KELDORUIsValidity(&certificate, time);
        if (validity == 2705)
            notYet = true;
        else if (validity == 2706)
            expired = true;
        else if (validity != lv::kOk)
            rc = validity;
    }
    KELDORPDFFreeTimeStampsWithVRI(&head);
    if (rc != lv::kOk) return rc;
    if (expired) return kErrCertificateExpired;
    if (notYet) return kErrCertificateNotYetValid;
    return lv::kOk;
}

} // namespace
} // namespace keldorpdf

using namespace keldorpdf;

extern "C" KELDORPDF_API int KELDORPDFVerifyTimeStampEx(const PDFVerifyRequest* request, TimeStampListEntry* head) {
    return lv::RunCodedExport([&] { return VerifyEx(request, head); });
}

extern "C" KELDORPDF_API int KELDORPDFVerifyTimeStampEx2(const PDFVerifyRequestEx3* request, TimeStampListEntry* head) {
    return lv::RunCodedExport([&] { return VerifyEx(request, head); });
}

extern "C" KELDORPDF_API int KELDORPDFPRVVerifyJudged(const PDFVerifyRequestEx3* request, TimeStampListEntry* head,
                                                      LaterUpdateNote** notes, uint32_t* count) {
    return lv::RunCodedExport([&] {
        if (notes == nullptr || count == nullptr) return kErrNullArgument;
        *notes = nullptr;
        *count = 0;
        const JudgedNotes judged{notes, count};
        return VerifyEx(request, head, &judged);
    });
}

extern "C" KELDORPDF_API int KELDORPDFVerifyTimeStamp(const PDFVerifyRequest* request, TimeStampListEntryV1* head) {
    return lv::RunCodedExport([&] {
        if (head == nullptr) return VerifyEx(request, static_cast<TimeStampListEntry*>(nullptr));
        TimeStampListEntry temporary{};
        const int rc = lv::RunCodedExport([&] { return VerifyEx(request, &temporary); });
        const int converted = lv::RunCodedExport([&] {
            ConvertTimeStampList(temporary, head);
            return lv::kOk;
        });
        FreeTimeStampList(&temporary);
        return converted != lv::kOk ? converted : rc;
    });
}

extern "C" KELDORPDF_API int KELDORPDFIsValidity(const PDFDocumentRequestEx3* request, int64_t time) {
    return lv::RunCodedExport([&] { return IsValidity(request, time); });
}
