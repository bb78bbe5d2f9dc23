// The long-term validation of a document's stamps as one reading that its caller keeps: the
// extension-of-validity creation checks the existing stamps and gathers their material from the
// same opened document instead of opening it again for each step.
#ifndef PDFTS_LTVVERIFIER_H
#define PDFTS_LTVVERIFIER_H

#include "LibraryDocument.h"
#include "StampRecords.h"
#include "TimeStampVerifier.h"
#include "keldorpdf.h"

#include <cstdint>
#include <memory>

namespace keldorpdf {

// Declared in the order of their life: the document outlives its records and the run over them.
struct LongTermReading {
    LibraryDocument document;
    // What the document's store streams decode to, for every step that reads the store.
    DecodedStoreStreams decoded;
    StampRecords records;
    std::unique_ptr<VerifyRun> run;
    // Whether the records are to be listed (false when the request or the document failed).
    bool listed = false;
    // A stamp whose contents cannot be read is answered 2508 beside the others (the verification
    // export); otherwise the reading fails with 2508.
    bool keepUnreadable = false;
};

// Opens the request's document, collects and verifies its stamps into `reading`; answers the
// newest stamp's status or an error code. wholeList: every stamp is verified, not only the newest.
// store may be null; time 0 is now.
int ReadLongTerm(const PDFVerifyRequestEx3* request, const KELDORCertStore* store, std::int64_t time, bool wholeList,
                 LongTermReading& reading);

} // namespace keldorpdf

#endif
