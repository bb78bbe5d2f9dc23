// The later-update questions of the plug-ins, answered by the PDF time-stamp library from the
// document's saved file: one judge for the library and the plug-ins. Kept apart from the other
// queries, so that only the plug-ins that link the library take them.
#include "DocumentQueries.h"

#include "LVResultCodes.h"
#include "PDFLibraryClient.h"
#include "RevisionChangeTable.h"
#include "TimeStamp.h"
#include "keldorpdf.h"

namespace lvts {

namespace {
// The library's judgement of the stamp's later updates; a stamp the file does not hold, or one
// without a token, has a note that counts as changed.
int ReadLaterUpdates(host::PDDoc doc, const PDFPasswords* passwords, const TimeStamp& stamp, LaterUpdateNote& note) {
    note = LaterUpdateNote{};
    note.verdict = kLaterUpdatesNotAllowed;
    if (stamp.GetToken() == nullptr || stamp.GetTokenLength() == 0) return lv::kOk;
    const PDFPasswords none{};
    const int rc = JudgeLaterUpdatesFromFile(doc, passwords != nullptr ? *passwords : none, stamp.GetToken(),
                                             static_cast<std::size_t>(stamp.GetTokenLength()), note);
    if (rc == kRevisionStampNotFound) {
        note.verdict = kLaterUpdatesNotAllowed;
        return lv::kOk;
    }
    return rc;
}
} // namespace

int ReadModifiedAfterStamp(host::PDDoc doc, const PDFPasswords* passwords, const TimeStamp& stamp, bool& modified) {
    LaterUpdateNote note{};
    const int rc = ReadLaterUpdates(doc, passwords, stamp, note);
    modified = note.verdict != kLaterUpdatesNone && note.verdict != kLaterUpdatesAllowed &&
               note.verdict != kLaterUpdatesStampsOrValidationData;
    return rc;
}

int ReadForeignRevisionsAfterStamp(host::PDDoc doc, const PDFPasswords* passwords, const TimeStamp& stamp,
                                   bool& foreign) {
    LaterUpdateNote note{};
    const int rc = ReadLaterUpdates(doc, passwords, stamp, note);
    foreign = note.verdict != kLaterUpdatesNone && note.verdict != kLaterUpdatesStampsOrValidationData;
    return rc;
}

bool IsDocumentModifiedAfterStamp(host::PDDoc doc, const PDFPasswords& known, const TimeStamp& stamp) {
    bool modified = true;
    RunWithPasswordRetry(known,
                         [&](const PDFPasswords& p) { return ReadModifiedAfterStamp(doc, &p, stamp, modified); });
    return modified;
}

bool HasForeignRevisionsAfterStamp(host::PDDoc doc, const PDFPasswords& known, const TimeStamp& stamp) {
    bool foreign = true;
    RunWithPasswordRetry(
        known, [&](const PDFPasswords& p) { return ReadForeignRevisionsAfterStamp(doc, &p, stamp, foreign); });
    return foreign;
}

} // namespace lvts
