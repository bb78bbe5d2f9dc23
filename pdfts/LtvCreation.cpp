// Extension-of-validity stamps: the existing stamps are verified, their validation material is
// gathered for the document security store, and the creation core writes the store together with a
// new invisible document time stamp in one incremental update.
#include "LtvCreation.h"

#include "CKeldorpdflibwApp.h"
#include "CreationCore.h"
#include "DocumentHandle.h"
#include "DssWriter.h"
#include "ExportFrame.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "LtvVerifier.h"
#include "PDBDict.h"
#include "PDDocEx.h"
#include "RangeDigest.h"
#include "StampRecords.h"
#include "TimeStampListFill.h"
#include "TimeStampVerifier.h"
#include "keldorutil.h"

#include <cstring>
#include <optional>
#include <vector>

namespace keldorpdf {
namespace {

inline constexpr std::uint32_t kLtvZoneKey = 22;
inline constexpr std::int32_t kLtvZoneOffsetMinutes = 540;
inline constexpr std::uint32_t kTsaCertificateCapacity = 10000;

bool IsAcceptedStatus(int status) {
    return status == lv::kStatusValid || status == lv::kStatusDocumentEdited || status == lv::kStatusValidExtended ||
           status == lv::kStatusEditedExtended || status == kErrOtherContentsFormat;
}

// The long-term verification's list, freed with the scope.
struct VerifiedList {
    TimeStampVRIEntry head{};
    ~VerifiedList() { KELDORPDFFreeTimeStampsWithVRI(&head); }
    bool Empty() const { return head.next == nullptr && head.tokenLength == 0 && head.status == 0; }
};

// The stamps to collect for, in list order (those in another contents format left out): key, token
// (the record's own, which outlives the collection; the list holds no copy, a chain of a thousand
// stamps would hold every token once more) and whether the stamp keeps its existing /VRI entry
// (covered by a later extension stamp). The records are the verification's own, read from the same
// document.
int PlanStamps(LongTermReading& reading, const VerifiedList& list, std::vector<DssStamp>& out) {
    PDDocEx* doc = reading.document.Get();
    if (doc == nullptr) return lv::kErrUnexpected;
    StampRecords& records = reading.records;
    PDBDict* vri = FindVRIDictionary(doc);
    std::size_t index = 0;
    for (const TimeStampVRIEntry* e = &list.head; e != nullptr; e = e->next, ++index) {
        if (index >= records.size()) return lv::kErrUnexpected;
        if (e->status == kErrOtherContentsFormat) continue;
        StampRecord& record = *records[index];
        DssStamp stamp;
        stamp.vriKey = record.vriKey.empty() ? ComputeVRIKey(*record.info) : record.vriKey;
        EntryToken(record, stamp.token, stamp.tokenLength);
        stamp.reuse = record.coveredMark && vri != nullptr && vri->GetValue(stamp.vriKey) != nullptr;
        // An entry the system writes goes under its own key, whatever key another writer used.
        if (!stamp.reuse) stamp.vriKey = ComputeVRIKey(*record.info);
        out.push_back(std::move(stamp));
    }
    return index == records.size() ? lv::kOk : lv::kErrUnexpected;
}

// 1 when the new TSA certificate outlives every stamp's last certificate, 3002 none, 3003 some.
int CompareValidity(const TimeStampTokenBuffer& token, const LtvMaterial& material) {
    std::vector<std::uint8_t> buffer(kTsaCertificateCapacity);
    CertificateBlob certificate{buffer.data(), kTsaCertificateCapacity, 2};
    TimeStampToken newToken{token.data, token.length};
    int rc = KELDORGetTSACert(&newToken, &certificate);
    if (rc != KELDOR_OK) return rc;
    std::int64_t newNotAfter = 0;
    if ((rc = KELDORUGetNotAfter(&certificate, &newNotAfter)) != lv::kOk) return rc;
    std::size_t earlier = 0;
    std::size_t read = 0;
    const std::vector<DSSMaterial>& stamps = material.stamps;
    for (const DSSMaterial& stamp : stamps) {
        if (stamp.certificates.empty()) break;
        // The stamp's blobs were merged: the bytes are the merged list's.
        const DssBlob& last = material.merged.certificates.at(stamp.mergedIndex.at(stamp.certificates.size() - 1));
        CertificateBlob blob{const_cast<std::uint8_t*>(last.bytes.data()),
                             static_cast<std::uint32_t>(last.bytes.size()), last.format};
        std::int64_t notAfter = 0;
        if (KELDORUGetNotAfter(&blob, &notAfter) != lv::kOk || notAfter < 0) break;
        ++read;
        if (notAfter < newNotAfter) ++earlier;
    }
    if (earlier == 0) return kLtvOutlivesNone;
    if (read == stamps.size() && earlier == read) return lv::kOk;
    return kLtvOutlivesSome;
}

} // namespace

int CreateLtvTimeStamp(const LTVTimeStampRequest* request, TimeStampTokenBuffer* token,
                       const VerifyConnectionOptions* options, std::uint32_t mode, std::uint32_t* verifyStatusOut) {
    int rc = CheckTokenAndRequest(token, request);
    if (rc != lv::kOk) return rc;

    CreationCall call;
    call.request.serviceContext = request->serviceContext;
    std::memcpy(call.request.tsaUrl, request->tsaUrl, sizeof call.request.tsaUrl);
    call.request.timeoutSeconds = request->timeoutSeconds;
    call.request.proxy = request->proxy;
    call.request.checkMode = request->checkMode;
    call.request.source = request->source;
    call.request.output = request->output;
    call.request.zoneKey = kLtvZoneKey;
    call.request.zoneOffsetMinutes = kLtvZoneOffsetMinutes;
    call.request.seal.sealKind = 1;
    call.http = request->useHTTP3161 != 0;
    call.options = options;
    call.mode = mode;
    call.verifyStatusOut = verifyStatusOut;
    // Without the caller's buffer the token is received here (it is needed for the validity check).
    std::vector<std::uint8_t> ownBuffer(kMinimumTokenCapacity);
    TimeStampTokenBuffer ownToken{};
    ownToken.data = ownBuffer.data();
    ownToken.length = kMinimumTokenCapacity;
    call.token = token != nullptr ? token : &ownToken;

    rc = CheckCreationRequest(call.request, call.http, options,
                              [&] { return CheckDocumentRequest(&call.request.source, false); });
    if (rc != lv::kOk) return rc;

    // The stamps already in the document must hold before their material is preserved.
    const std::uint32_t timeout = options != nullptr ? options->timeoutSeconds : request->timeoutSeconds;
    ProxySettings* proxy = options != nullptr ? options->proxy : request->proxy;
    LtvMaterial material;
    std::optional<FieldScan> scan;
    // The new stamp's ranges begin with the whole source: its digest continues the reading that
    // checked the old stamps.
    RangeDigest sourceDigest(KELDOR_HASH_SHA512);
    std::int64_t sourceDigestLength = -1;
    {
        // One reading serves the check of the existing stamps and the gathering of their material.
        LongTermReading reading;
        VerifiedList list;
        PDFVerifyRequestEx3 verify{request->source.document, request->source.passwords, timeout, 0, proxy};
        const int overall = lv::RunCodedExport([&] {
            const int result = ReadLongTerm(&verify, nullptr, 0, true, reading);
            if (reading.listed) FillTimeStampList(reading.document.Get(), reading.records, &list.head, false);
            return result;
        });
        if (overall == kErrOtherContentsFormat) return kErrNoTimeStamp;
        if (overall != lv::kStatusValid && overall != lv::kStatusDocumentEdited) return overall;
        if (list.Empty()) return kErrNoTimeStamp;
        for (const TimeStampVRIEntry* e = &list.head; e != nullptr; e = e->next)
            if (!IsAcceptedStatus(e->status)) return kErrExistingStampInvalid;

        std::vector<DssStamp> stamps;
        if ((rc = PlanStamps(reading, list, stamps)) != lv::kOk) return rc;
        rc = CollectDSSMaterial(reading.document.Get(), stamps, request->timeoutSeconds, request->proxy, material,
                                &reading.decoded);
        if (rc != lv::kOk) return rc;
        // The fields as this reading holds them already; a scan that refuses the document is made
        // again by the creation, which reports it in its place.
        try {
            scan = ScanFields(reading.document.Get());
        } catch (const KELDORException&) {
        }
        try {
            if (sourceDigest.Ok() && reading.run)
                sourceDigestLength = reading.run->DigestWholeFile(KELDOR_HASH_SHA512, sourceDigest);
        } catch (const KELDORException&) {
            sourceDigestLength = -1; // the copy hashes the source as it is written
        }
    }
    if (sourceDigestLength >= 0) {
        call.sourceDigest = &sourceDigest;
        call.sourceDigestLength = static_cast<std::uint64_t>(sourceDigestLength);
    }
    call.ltv = &material;
    call.scan = scan ? &*scan : nullptr;
    rc = CreateTimeStamp(call);
    if (rc != lv::kOk || mode == CreationModeDryRun) return rc;
    return CompareValidity(*call.token, material);
}

} // namespace keldorpdf

using namespace keldorpdf;

extern "C" KELDORPDF_API int KELDORPDFCreateLTVTimeStamp(const LTVTimeStampRequest* request,
                                                         TimeStampTokenBuffer* token) {
    return lv::RunCodedExport([&] { return CreateLtvTimeStamp(request, token, nullptr, CreationModeCreate, nullptr); });
}

extern "C" KELDORPDF_API int KELDORPDFCreateLTVTimeStampEx(const LTVTimeStampRequestEx* request,
                                                           TimeStampTokenBuffer* token) {
    return lv::RunCodedExport([&] {
        int rc = CheckTokenAndRequest(token, request);
        if (rc != lv::kOk) return rc;
        return CreateLtvTimeStamp(&request->request, token, &request->connection, CreationModeCreate, nullptr);
    });
}

extern "C" KELDORPDF_API int KELDORPDFCreateLTVTimeStampEx2(uint32_t mode, const LTVTimeStampRequestEx* request,
                                                            uint32_t* verifyStatusOut, TimeStampTokenBuffer* token) {
    return lv::RunCodedExport([&] {
        int rc = CheckCreationMode(mode, verifyStatusOut);
        if (rc == lv::kOk) rc = CheckTokenAndRequest(token, request);
        if (rc != lv::kOk) return rc;
        return CreateLtvTimeStamp(&request->request, token, &request->connection, mode, verifyStatusOut);
    });
}
