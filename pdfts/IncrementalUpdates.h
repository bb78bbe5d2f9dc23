// The incremental-update analysis of the library: which updates came after one of its stamps and
// whether they changed the document only as the system may (further stamps, validation data,
// their seals). The rules are the time-stamp model's (RevisionChangeTable.h) run on the library's
// document; the one difference, that a foreign document time stamp counts as a stamp only when
// VerifyTarget is not 1 or VerifyMode is 2, is set on the document by ApplyLibraryChangeRules.
#ifndef PDFTS_INCREMENTALUPDATES_H
#define PDFTS_INCREMENTALUPDATES_H

#include "StampRecords.h"
#include "keldorpdf.h"

#include <cstdint>

class KAVELMORTimeStampInfo;
class PDDocEx;
class RevisionJudge;

namespace keldorpdf {

class VerifyRun;

// Sets the library's rule on a document before any change analysis runs on it.
void ApplyLibraryChangeRules(PDDocEx* document);

// 1 when every update below *count either adds one of the system's own time stamps or is a
// validation-data revision; 0 otherwise, for a null argument, a document that cannot be read, or
// on any exception.
int AreUpdatesStampsOrDSS(const PDFDocumentRequestEx3* request, const IncrementalUpdate* updates,
                          const std::uint32_t* count);

// The judgement of the updates after one stamp as the library hands it out, from the judge of the
// run that verifies the document (one judgement per document and run).
void NoteLaterUpdates(RevisionJudge& judge, PDDocEx* document, const KAVELMORTimeStampInfo& info,
                      LaterUpdateNote& note);

// Every record's note from the run's judge, in a library-allocated array (released with
// KELDORPDFPRVFreeLaterUpdateNotes). A judgement that fails leaves null and 0: never the
// verification's answer.
void NoteEveryLaterUpdate(VerifyRun& run, PDDocEx* document, const StampRecords& records, LaterUpdateNote** notes,
                          std::uint32_t* count);

} // namespace keldorpdf

#endif
