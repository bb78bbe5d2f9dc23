// The list exports' filling, conversion and freeing of entry lists, for the other reading
// operations (verification, long-term validation) that answer in the same lists. Defined beside
// the list exports (TimeStampListExports.cpp).
//
// Fill zeroes the head and writes one entry per record in order (status, token copy, zone and seal
// settings, document digest; the VRI forms take over each record's material). On an exception the
// entries written so far stay and are released with Free, which keeps the head itself.
#ifndef PDFTS_TIMESTAMPLISTFILL_H
#define PDFTS_TIMESTAMPLISTFILL_H

#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "LVResultCodes.h"
#include "LibraryDocument.h"
#include "StampRecords.h"
#include "keldorpdf.h"

class PDDocEx;

namespace keldorpdf {

// What every reading export does once its request is checked: the request's document opened with
// its passwords and its stamps collected for the library's verify target, oldest first.
template <typename Request>
int OpenAndCollect(const Request& request, LibraryDocument& document, StampRecords& records,
                   bool keepUnreadable = false) {
    const int rc = document.Open(SourceStream(request.document), request.passwords);
    if (rc != lv::kOk) return rc;
    CollectStamps(document.Get(), TheApp().m_verifyTarget, records, keepUnreadable);
    return lv::kOk;
}

void FillTimeStampList(PDDocEx* document, StampRecords& records, TimeStampListEntry* head);
// The token a record's entry carries (its record's own bytes), or false: legacy contents carry
// none, nor a token that does not fit its contents.
bool EntryToken(const StampRecord& record, const std::uint8_t*& token, std::size_t& length);
// Without tokens, entries copy none: for a caller that takes them with EntryToken.
void FillTimeStampList(PDDocEx* document, StampRecords& records, TimeStampVRIEntry* head, bool tokens = true);
void FillTimeStampList(PDDocEx* document, StampRecords& records, TimeStampVRIEntryEx* head);
// One record's entry, for a reading that is done with each record in turn: written into head
// (zeroed first) when last is null, else into a fresh entry linked after last. Answers the entry.
TimeStampListEntry* AppendTimeStampEntry(PDDocEx* document, StampRecord& record, TimeStampListEntry* head,
                                         TimeStampListEntry* last);
// The whole 336-byte list in the older 80-byte form (fresh token copies).
void ConvertTimeStampList(const TimeStampListEntry& from, TimeStampListEntryV1* head);
void FreeTimeStampList(TimeStampListEntry* head);
void FreeTimeStampList(TimeStampListEntryV1* head);

} // namespace keldorpdf

#endif
