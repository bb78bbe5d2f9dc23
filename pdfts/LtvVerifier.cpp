// The long-term validation exports: the newest extension-of-validity stamp first, then the stamps
// it covers with their own /DSS /VRI material as of the moment that material expires.
#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "IncrementalUpdates.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "LtvVerifier.h"
#include "PDBDict.h"
#include "PDDocEx.h"
#include "RangeDigest.h"
#include "RevisionJudge.h"
#include "StampRecords.h"
#include "TimeStampListFill.h"
#include "TimeStampVerifier.h"
#include "keldorpdf.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace keldorpdf {
namespace {

bool IsValidOrEdited(int status) { return status == lv::kStatusValid || status == lv::kStatusDocumentEdited; }

// The checks before a stamp's verification, then the verification itself.
int VerifyOne(VerifyRun& run, StampRecord& record, const LongTermOptions& options) {
    const int rc = run.PreCheck(record);
    return rc == lv::kOk ? run.VerifyStamp(record, &options) : rc;
}

// How VerifyWithTarget verifies a stamp other than the extension once its PreCheck answered 1.
enum class Way { NotVerified, Damaged, Covered, Plain };

Way WayOf(const StampRecords& records, std::size_t i, std::size_t target, bool valid) {
    if (i == target || (i < target && !valid)) return Way::NotVerified; // stays 2500
    const StampRecord& record = *records[i];
    if (i < target && record.material != nullptr) {
        if (record.material->certificateCount == 0 || record.material->crlCount == 0) return Way::Damaged;
        if (record.coveredMark) return Way::Covered;
    }
    return Way::Plain;
}

// The covered stamps' material as the extension stamp signed it: what a later update added to the
// store, or changed in it, is no part of what the extension protects.
void UseMaterialAsSigned(PDDocEx& document, RevisionJudge& judge, StampRecords& records, std::size_t target,
                         int revision) {
    // The material is copied out; the store as it stood then is given back afterwards.
    const PDDocExOlderObjects held(document);
    PDBDict* vri = VRIAsOf(judge, revision);
    PDBDict* pool = StoreWithoutVRIAsOf(judge, revision);
    DecodedStoreStreams decoded; // the streams of that revision, not the current ones
    for (std::size_t i = 0; i < target; ++i) {
        StampRecord& record = *records[i];
        FreeVRIMaterial(record.TakeMaterial());
        if (record.storeMaterial)
            record.material = ReadStoreMaterial(pool, &decoded);
        else if (vri != nullptr && !record.vriKey.empty())
            record.material = ReadVRIMaterial(vri, record.vriKey, &decoded);
    }
}

// confirmed: the extension stamp's signed bytes name a revision of the file's chain; without one
// what it protects is unknown, so it reads as unconfirmed and covers nothing.
void VerifyWithTarget(VerifyRun& run, StampRecords& records, std::size_t target, const LongTermOptions& plain,
                      bool confirmed) {
    // Stamps extended together hold the same material: its expiry is read once.
    std::map<std::string, std::int64_t> expiries;
    auto expiryOf = [&expiries](const VRIMaterial& material) {
        std::string key = MaterialKey(material);
        if (const auto found = expiries.find(key); found != expiries.end()) return found->second;
        const std::int64_t expiry = MaterialExpiry(material);
        expiries.emplace(std::move(key), expiry);
        return expiry;
    };
    StampRecord& extension = *records[target];
    extension.status = VerifyOne(run, extension, plain);
    if (!confirmed && IsValidOrEdited(extension.status)) extension.status = lv::kStatusExtensionUnconfirmed;
    const bool valid = IsValidOrEdited(extension.status);
    if (!valid && target + 1 == records.size()) return;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Way way = WayOf(records, i, target, valid);
        if (way == Way::NotVerified) continue;
        StampRecord& record = *records[i];
        const int pre = run.PreCheck(record);
        if (pre != lv::kOk) {
            record.status = pre;
            continue;
        }
        if (way == Way::Damaged) {
            record.status = lv::kStatusTokenAltered;
            continue;
        }
        if (way == Way::Covered) {
            LongTermOptions covered;
            covered.material = record.material;
            covered.time = expiryOf(*record.material);
            covered.covered = true;
            covered.useTokenCheck = true;
            int status = covered.time > 0 ? run.VerifyStamp(record, &covered) : lv::kStatusTokenAltered;
            if (status == lv::kStatusValid)
                status = lv::kStatusValidExtended;
            else if (status == lv::kStatusDocumentEdited)
                status = lv::kStatusEditedExtended;
            record.status = status;
            continue;
        }
        record.status = run.VerifyStamp(record, &plain);
    }
}

template <typename Entry>
int VerifyLongTerm(const PDFVerifyRequestEx3* request, Entry* head, const KELDORCertStore* store, std::int64_t time) {
    LongTermReading reading;
    reading.keepUnreadable = true;
    const int result = ReadLongTerm(request, store, time, head != nullptr, reading);
    if (reading.listed && head != nullptr) FillTimeStampList(reading.document.Get(), reading.records, head);
    return result;
}

// VerifyLongTerm with each listed stamp's later updates noted from the run's own judge, so that a
// caller reporting both never has the document judged a second time.
int VerifyLongTermJudged(const PDFVerifyRequestEx3* request, TimeStampVRIEntry* head, LaterUpdateNote** notes,
                         std::uint32_t* count) {
    if (notes == nullptr || count == nullptr) return kErrNullArgument;
    *notes = nullptr;
    *count = 0;
    LongTermReading reading;
    const int result = ReadLongTerm(request, nullptr, 0, head != nullptr, reading);
    if (!reading.listed) return result;
    // Judged before the list is filled, while every token is at hand.
    NoteEveryLaterUpdate(*reading.run, reading.document.Get(), reading.records, notes, count);
    if (head != nullptr) FillTimeStampList(reading.document.Get(), reading.records, head);
    return result;
}

} // namespace

int ReadLongTerm(const PDFVerifyRequestEx3* request, const KELDORCertStore* store, std::int64_t time, bool wholeList,
                 LongTermReading& reading) {
    if (request == nullptr) return kErrNullArgument;
    int rc = CheckVerifyRequest(request);
    if (rc != lv::kOk) return rc;
    CFile* source = SourceStream(request->document);
    LibraryDocument& document = reading.document;
    rc = document.Open(source, request->passwords);
    if (rc != lv::kOk) return rc;
    PDDocEx* doc = document.Get();
    PDBaseObj* root = doc->GetTrailerValue("Root");
    if (root == nullptr || root->GetType() != PDBTypeDict) return lv::kErrPdfSyntax;
    PDBDict* vri = FindVRIDictionary(doc);
    PDBDict* pool = FindStoreWithoutVRI(doc);

    StampRecords& records = reading.records;
    CollectStamps(doc, TheApp().m_verifyTarget, records, reading.keepUnreadable);
    reading.run = std::make_unique<VerifyRun>(doc, document.Stream(), request->timeoutSeconds, request->proxy, true);
    VerifyRun& run = *reading.run;
    run.ReadSignedDefinitions(records);
    run.KnowRecords(records);
    run.ExpectDigests(records);
    // Each stamp's digest is computed where it is verified, right before its token is read again.
    for (auto& record : records) {
        if (record->info->m_contents == nullptr) continue;
        if (vri != nullptr) {
            record->vriKey = VRIKeyIn(vri, *record->info);
            record->material = ReadVRIMaterial(vri, record->vriKey, &reading.decoded);
        } else if (pool != nullptr) {
            // A store without entries holds the validation data of every signature; one without
            // both certificates and lists is no material (as an entry without them would be damaged).
            record->material = ReadStoreMaterial(pool, &reading.decoded);
            if (record->material != nullptr &&
                (record->material->certificateCount == 0 || record->material->crlCount == 0))
                FreeVRIMaterial(record->TakeMaterial());
            record->storeMaterial = record->material != nullptr;
        }
    }
    const bool stored =
        vri != nullptr || std::any_of(records.begin(), records.end(), [](const auto& r) { return r->storeMaterial; });
    if (stored) ComputeRevisionMarks(doc, records, run.Judge());
    if (records.empty()) {
        reading.listed = true;
        return kErrNoTimeStamp;
    }
    if ((rc = CheckProxySettings(request->proxy, ProxyCheck::Verification)) != lv::kOk) return rc;

    LongTermOptions plain;
    plain.callerStore = store;
    plain.time = time;
    plain.useTokenCheck = store != nullptr;
    if (wholeList || stored) {
        std::size_t target = records.size();
        if (stored)
            for (std::size_t i = 0; i < records.size(); ++i)
                if (records[i]->extensionMark) target = i;
        if (target < records.size()) {
            const int signedRevision = run.Judge().SignedRevisionOf(*records[target]->info);
            if (signedRevision >= 0) UseMaterialAsSigned(*doc, run.Judge(), records, target, signedRevision);
            VerifyWithTarget(run, records, target, plain, signedRevision >= 0);
        } else {
            for (std::size_t i = 0; i < records.size(); ++i)
                records[i]->status = VerifyOne(run, *records[i], plain);
        }
    } else {
        records.back()->status = VerifyOne(run, *records.back(), plain);
    }
    const int result = records.back()->status;
    // The stamps no verification reached still list their digests.
    for (auto& record : records) {
        try {
            run.ComputeDigest(*record);
        } catch (const KELDORException&) {
            // the list reports the stamp with a zero digest
        }
    }
    reading.listed = true;
    return result;
}

} // namespace keldorpdf

using namespace keldorpdf;

extern "C" KELDORPDF_API int KELDORPDFVerifyLTVTimeStamp(const PDFVerifyRequestEx3* request, TimeStampVRIEntry* head) {
    return lv::RunCodedExport([&] { return VerifyLongTerm(request, head, nullptr, 0); });
}

extern "C" KELDORPDF_API int KELDORPDFVerifyLTVTimeStampEx(const PDFVerifyRequestEx3* request,
                                                           KELDORCertStore* certStore, TimeStampVRIEntry* head) {
    return lv::RunCodedExport([&] {
        if (certStore == nullptr) return lv::kErrBadArgument;
        return VerifyLongTerm(request, head, certStore, 0);
    });
}

extern "C" KELDORPDF_API int KELDORPDFVerifyLTVTimeStampEx2(const PDFVerifyRequestEx3* request,
                                                            KELDORCertStore* certStore, TimeStampVRIEntryEx* head) {
    return lv::RunCodedExport([&] {
        if (certStore == nullptr) return lv::kErrBadArgument;
        return VerifyLongTerm(request, head, certStore, 0);
    });
}

extern "C" KELDORPDF_API int KELDORPDFVerifyLTVTimeStampAtTime(const PDFVerifyAtTimeRequest* request,
                                                               TimeStampVRIEntry* head) {
    return lv::RunCodedExport([&] {
        if (request == nullptr || request->certStore == nullptr || request->time <= 0) return kErrNullArgument;
        PDFVerifyRequestEx3 verify{request->document, request->passwords, 0, 0, nullptr};
        return VerifyLongTerm(&verify, head, request->certStore, request->time);
    });
}

extern "C" KELDORPDF_API int KELDORPDFPRVVerifyLTVJudged(const PDFVerifyRequestEx3* request, TimeStampVRIEntry* head,
                                                         LaterUpdateNote** notes, uint32_t* count) {
    return lv::RunCodedExport([&] { return VerifyLongTermJudged(request, head, notes, count); });
}

extern "C" KELDORPDF_API int KELDORPDFPRVFreeLaterUpdateNotes(LaterUpdateNote* notes) {
    std::free(notes);
    return lv::kOk;
}
