// The time-stamp list exports and their Free exports.
#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "PDBArray.h"
#include "PDBNumber.h"
#include "PDDocEx.h"
#include "RangeDigest.h"
#include "RevisionJudge.h"
#include "StampRecords.h"
#include "TimeStampListFill.h"
#include "keldorpdf.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace keldorpdf {
namespace {

// An item that is missing or of another type leaves out as it was and answers false. FillEntry
// leans on this: its entry starts zeroed, so a setting the document does not give stays 0.
bool ReadInteger(const PDBArray* array, std::size_t index, std::int32_t& out) {
    if (array == nullptr || index >= array->GetCount()) return false;
    PDBaseObj* item = array->GetAt(index);
    if (item == nullptr || item->GetType() != PDBTypeInt) return false;
    out = static_cast<PDBInt*>(item)->GetValue();
    return true;
}

} // namespace

// The pointer handed out belongs to the record's info and must not be used after the record is
// gone; on false neither output is written. A token said to be 500 bytes long in contents that
// decode to 400 is turned down here, before a copy could read past the end.
bool EntryToken(const StampRecord& record, const std::uint8_t*& token, std::size_t& length) {
    const KAVELMORTimeStampInfo& info = *record.info;
    if (info.m_docTimeStamp == 0 && info.m_kind == 1) return false;
    if (info.m_tokenLength == 0 || info.m_token == nullptr || info.m_tokenLength > info.m_decodedLength) return false;
    token = info.m_token;
    length = info.m_tokenLength;
    return true;
}

namespace {

// The fields every entry shares: token copy (unless the caller takes the record's own), status,
// zone and seal settings.
template <typename Entry>
void FillEntry(PDDocEx* document, const StampRecord& record, Entry& entry, bool tokens = true) {
    const KAVELMORTimeStampInfo& info = *record.info;
    entry.status = record.status;
    if (info.m_docTimeStamp == 0 && info.m_kind == 1) return; // legacy contents: the status only
    const std::uint8_t* token = nullptr;
    std::size_t length = 0;
    if (tokens && EntryToken(record, token, length)) {
        // The copy comes from malloc because FreeList releases it with std::free. It also lets the
        // list live on after the document and its records are gone, which is the case as soon as
        // the export returns.
        entry.token = static_cast<std::uint8_t*>(std::malloc(length));
        if (entry.token == nullptr) throw KELDORPDFNoMemoryException();
        std::memcpy(entry.token, token, length);
        entry.tokenLength = static_cast<std::uint32_t>(length);
    }
    // The zone is taken as a pair: when either item is no integer both fields stay 0, so an id is
    // not reported without its offset.
    std::int32_t id = 0;
    if (ReadInteger(info.m_timeZoneInfo, 0, id)) {
        std::int32_t offset = 0;
        if (ReadInteger(info.m_timeZoneInfo, 1, offset)) {
            entry.timeZoneId = id;
            entry.timeZoneOffset = offset;
        }
    }
    // No seal settings are read for a document time stamp: it is reported as kind 1, and its page,
    // position and format fields stay 0.
    if (info.m_docTimeStamp != 0) {
        entry.sealKind = 1;
        return;
    }
    if (info.m_pageReference == nullptr) return;
    // The items left out belong to the seal's contents: 7 and 8 are the object number and
    // generation of its stream, 10 and 11 the place and length of the date text. An array that
    // ends early is no error here, the settings past its end stay 0.
    const PDBArray* imprint = info.m_imprintInfo;
    ReadInteger(imprint, 0, entry.sealKind);
    ReadInteger(imprint, 1, entry.sealBackground);
    ReadInteger(imprint, 2, entry.positionX);
    ReadInteger(imprint, 3, entry.positionY);
    ReadInteger(imprint, 4, entry.positionUnit);
    ReadInteger(imprint, 5, entry.positionMode);
    ReadInteger(imprint, 6, entry.reserved);
    ReadInteger(imprint, 9, entry.dateFormat);
    ReadInteger(imprint, 12, entry.timeFormat);
    entry.pageIndex = PageIndexOf(document, info);
}

// With last null the caller's own head is written, otherwise a new entry is hung behind last,
// which must be the tail because its next pointer is overwritten. The entry is linked before it is
// filled, so that an exception in FillEntry still leaves it where FreeList finds it.
template <typename Entry>
Entry* AppendEntry(PDDocEx* document, StampRecord& record, Entry* head, Entry* last, bool tokens = true) {
    Entry* entry = head;
    if (last == nullptr) {
        std::memset(head, 0, sizeof(Entry));
    } else {
        entry = static_cast<Entry*>(std::calloc(1, sizeof(Entry)));
        if (entry == nullptr) throw KELDORPDFNoMemoryException();
        last->next = entry;
    }
    FillEntry(document, record, *entry, tokens);
    entry->documentDigest = record.documentDigest;
    // Ownership moves here, after the steps that can throw: until then the record's destructor is
    // in charge of the material, from then on FreeList is. The plain list has no such field, hence
    // the compile-time test.
    if constexpr (!std::is_same_v<Entry, TimeStampListEntry>) entry->material = record.TakeMaterial();
    if constexpr (std::is_same_v<Entry, TimeStampVRIEntryEx>) entry->extensionStamp = record.extensionMark ? 1 : 0;
    return entry;
}

// The head is zeroed even when there are no records, so an empty list can go to FreeList as well.
// Three records give the head and two allocated entries, in the order of the records.
template <typename Entry>
void FillList(PDDocEx* document, StampRecords& records, Entry* head, bool tokens = true) {
    std::memset(head, 0, sizeof(Entry));
    Entry* last = nullptr;
    for (auto& record : records)
        last = AppendEntry(document, *record, head, last, tokens);
}

// The head is the caller's memory and is only emptied, the entries behind it are freed. Since its
// pointers are cleared, freeing the same head a second time finds nothing left to release.
template <typename Entry>
void FreeList(Entry* head) {
    Entry* entry = head->next;
    std::free(head->token);
    head->token = nullptr;
    head->tokenLength = 0;
    head->next = nullptr;
    if constexpr (!std::is_same_v<Entry, TimeStampListEntry> && !std::is_same_v<Entry, TimeStampListEntryV1>) {
        FreeVRIMaterial(head->material);
        head->material = nullptr;
    }
    while (entry != nullptr) {
        Entry* next = entry->next;
        std::free(entry->token);
        if constexpr (!std::is_same_v<Entry, TimeStampListEntry> && !std::is_same_v<Entry, TimeStampListEntryV1>)
            FreeVRIMaterial(entry->material);
        std::free(entry);
        entry = next;
    }
}

// The steps every list takes first: the source request checked, a head to fill, the document
// opened and its stamps collected.
template <typename Request, typename Entry>
int OpenForList(const Request* request, const Entry* head, LibraryDocument& document, StampRecords& records) {
    // The request is judged before the head, so a call with both wrong gets the request's code. A
    // null head is refused before the document is opened.
    const int rc = CheckDocumentRequest(request, false);
    if (rc != lv::kOk) return rc;
    if (head == nullptr) return kErrNullArgument;
    return OpenAndCollect(*request, document, records);
}

template <typename Request>
int ListEx(const Request* request, TimeStampListEntry* head) {
    LibraryDocument document;
    StampRecords records;
    const int rc = OpenForList(request, head, document, records);
    if (rc != lv::kOk) return rc;
    PrefixDigests prefixes(*document.Stream(), document.Get()->GetHeaderOffset());
    // The digest's result code is dropped on purpose of listing: a stamp whose signature is
    // malformed still gets its entry. Nothing here verifies, so the entry's status is whatever the
    // record already holds.
    for (auto& record : records)
        ComputeDocumentDigest(document.Get(), *document.Stream(), *record, &prefixes);
    FillList(document.Get(), records, head);
    // Without stamps the caller gets kErrNoTimeStamp together with a zeroed head, not an untouched
    // one.
    return records.empty() ? kErrNoTimeStamp : lv::kOk;
}

template <typename Entry>
int ListWithVRI(const PDFDocumentRequestEx3* request, Entry* head) {
    LibraryDocument document;
    StampRecords records;
    const int rc = OpenForList(request, head, document, records);
    if (rc != lv::kOk) return rc;
    PDDocEx* doc = document.Get();
    PDBDict* vri = FindVRIDictionary(doc);
    PrefixDigests prefixes(*document.Stream(), doc->GetHeaderOffset());
    DecodedStoreStreams decoded;
    for (auto& record : records) {
        try {
            ComputeDocumentDigest(doc, *document.Stream(), *record, &prefixes);
        } catch (...) {
            // The list still reports the stamp; its digest stays zero.
        }
        if (vri == nullptr || record->info->m_contents == nullptr) continue;
        // The key may be the one of the unpadded token, so the material must be looked up under
        // this answer and not under ComputeVRIKey's. From the next line on the record owns the
        // material, until AppendEntry takes it.
        record->vriKey = VRIKeyIn(vri, *record->info);
        record->material = ReadVRIMaterial(vri, record->vriKey, &decoded);
    }
    // Without a VRI dictionary there is nothing to compare revisions with, so the judge is not
    // built and the marks keep their initial false.
    if (vri != nullptr) {
        RevisionJudge judge(doc);
        ComputeRevisionMarks(doc, records, judge);
    }
    FillList(doc, records, head);
    return records.empty() ? kErrNoTimeStamp : lv::kOk;
}

// The whole 336-byte list in the older 80-byte form (fresh token copies).
void ConvertToV1(const TimeStampListEntry& from, TimeStampListEntryV1* head) {
    std::memset(head, 0, sizeof *head);
    TimeStampListEntryV1* last = nullptr;
    for (const TimeStampListEntry* source = &from; source != nullptr; source = source->next) {
        TimeStampListEntryV1* entry = head;
        if (last != nullptr) {
            entry = static_cast<TimeStampListEntryV1*>(std::calloc(1, sizeof *entry));
            if (entry == nullptr) throw KELDORPDFNoMemoryException();
            last->next = entry;
        }
        last = entry;
        // One block copy moves the fields from status up to documentDigest, which holds only while
        // both entry types lay out that stretch alike. A field added to one of them in between has
        // to be added to the other.
        std::memcpy(&entry->status, &source->status,
                    offsetof(TimeStampListEntry, documentDigest) - offsetof(TimeStampListEntry, status));
        // The bytes are copied and not shared, because the source list is freed right after the
        // conversion.
        if (source->token != nullptr && source->tokenLength != 0) {
            entry->token = static_cast<std::uint8_t*>(std::malloc(source->tokenLength));
            if (entry->token == nullptr) throw KELDORPDFNoMemoryException();
            std::memcpy(entry->token, source->token, source->tokenLength);
            entry->tokenLength = source->tokenLength;
        }
    }
}

} // namespace

void FillTimeStampList(PDDocEx* document, StampRecords& records, TimeStampListEntry* head) {
    FillList(document, records, head);
}
TimeStampListEntry* AppendTimeStampEntry(PDDocEx* document, StampRecord& record, TimeStampListEntry* head,
                                         TimeStampListEntry* last) {
    return AppendEntry(document, record, head, last);
}
void FillTimeStampList(PDDocEx* document, StampRecords& records, TimeStampVRIEntry* head, bool tokens) {
    FillList(document, records, head, tokens);
}
void FillTimeStampList(PDDocEx* document, StampRecords& records, TimeStampVRIEntryEx* head) {
    FillList(document, records, head);
}
void ConvertTimeStampList(const TimeStampListEntry& from, TimeStampListEntryV1* head) { ConvertToV1(from, head); }
void FreeTimeStampList(TimeStampListEntry* head) { FreeList(head); }
void FreeTimeStampList(TimeStampListEntryV1* head) { FreeList(head); }

} // namespace keldorpdf

using namespace keldorpdf;

extern "C" KELDORPDF_API int KELDORPDFGetTimeStampListEx(const PDFDocumentRequest* request, TimeStampListEntry* head) {
    return lv::RunCodedExport([&] { return ListEx(request, head); });
}

extern "C" KELDORPDF_API int KELDORPDFGetTimeStampListEx2(const PDFDocumentRequestEx3* request,
                                                          TimeStampListEntry* head) {
    return lv::RunCodedExport([&] { return ListEx(request, head); });
}

extern "C" KELDORPDF_API int KELDORPDFGetTimeStampList(const PDFDocumentRequest* request, TimeStampListEntryV1* head) {
    return lv::RunCodedExport([&] {
        // The older form is made from a complete list in the newer one, so both exports answer
        // from the same code. Each step runs in a frame of its own, so that a failure comes back
        // as a code and the temporary list is still released.
        TimeStampListEntry temporary{};
        const int rc = lv::RunCodedExport([&] { return ListEx(request, &temporary); });
        int converted = lv::kOk;
        // The conversion runs after a failed listing too: the head then receives the zeroed or
        // partly filled temporary list and can be handed to its Free export.
        if (head != nullptr)
            converted = lv::RunCodedExport([&] {
                ConvertToV1(temporary, head);
                return lv::kOk;
            });
        FreeList(&temporary);
        // A conversion failure replaces the listing's answer only when the listing itself
        // succeeded or found no stamp; any other listing error is the one reported.
        if (rc == lv::kOk || rc == kErrNoTimeStamp) return converted != lv::kOk ? converted : rc;
        return rc;
    });
}

extern "C" KELDORPDF_API int KELDORPDFGetTimeStampsWithVRI(const PDFDocumentRequestEx3* request,
                                                           TimeStampVRIEntry* head) {
    return lv::RunCodedExport([&] { return ListWithVRI(request, head); });
}

extern "C" KELDORPDF_API int KELDORPDFGetTimeStampsWithVRIEx(const PDFDocumentRequestEx3* request,
                                                             TimeStampVRIEntryEx* head) {
    return lv::RunCodedExport([&] { return ListWithVRI(request, head); });
}

// The four Free exports: a null head is refused, anything else released (an empty head too).
template <typename Entry>
int FreeExport(Entry* head) {
    return lv::RunCodedExport([&] {
        if (head == nullptr) return kErrNullArgument;
        FreeList(head);
        return lv::kOk;
    });
}

// Pairs with KELDORPDFGetTimeStampList. The entry types differ in layout and in what they own, so
// a list must go to the Free export of its own type.
extern "C" KELDORPDF_API int KELDORPDFFreeTimeStampList(TimeStampListEntryV1* head) { return FreeExport(head); }

extern "C" KELDORPDF_API int KELDORPDFFreeTimeStampListEx(TimeStampListEntry* head) { return FreeExport(head); }

extern "C" KELDORPDF_API int KELDORPDFFreeTimeStampsWithVRI(TimeStampVRIEntry* head) { return FreeExport(head); }

extern "C" KELDORPDF_API int KELDORPDFFreeTimeStampsWithVRIEx(TimeStampVRIEntryEx* head) { return FreeExport(head); }
