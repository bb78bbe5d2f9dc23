// The Extend command: extends the validity of the document's time stamps by adding their
// validation data (the signature handler writes the document security store in generation mode 3)
// and a new document time stamp over it.
//
// ExtendValidityCommand (the Extend button) validates every stamp of the active document, refuses
// a document without time stamps (5304) or with one whose authenticity is not confirmed (5305),
// asks 5303 and then runs ExtendValidity. A refusal or a No leaves the document unchanged. After a
// successful run ReportExtendResult tells whether the covered stamps' validity was extended (5302,
// 5307 or 5310); a failed one takes the new field out again (RollbackExtension).
//
// The decisions are plain functions over the record's lists so that they can be judged on their
// own: IsAuthenticityConfirmed and JudgeExtension / ExtendResultMessage.
#ifndef LVSTAMPEREX_EXTENDCOMMAND_H
#define LVSTAMPEREX_EXTENDCOMMAND_H

#include "Afx.h"
#include "HostAbi.h"
#include "HostCos.h"

#include <cstdint>

class AcrobatDocumentInfo;
class TimeStampArrayEx;

// Execute procedure of the Extend button.
void ExtendValidityCommand(void* clientData);

// Asks the host to validate every stamp of the record's list (DigSigHFT 16 with flag 256 around
// each, flag 4096 around all); a host error ends the walk. True when the list was not empty when
// the call began.
bool ValidateAllStamps(AcrobatDocumentInfo* record);

// Every RFC 3161 and document time stamp of the list has status 2501, 2509, 2510 or 2511, TSA
// certificate validity 1, revocation 2513 and chain 2515. A list without any such stamp confirms
// nothing: false.
bool IsAuthenticityConfirmed(const TimeStampArrayEx& stamps);

// Runs the extension on the document of the page view: a new invisible field on page 0 signed in
// generation mode 3 over a copy of the record's stamps. Success is judged from the record's flags.
bool ExtendValidity(host::AVPageView pageView, bool leaveTool);

// Takes the failed field out again: from /AcroForm /Fields and from the page (at `annotIndex`),
// DigSigHFT 19; a document already saved by the signing is saved again without it.
void RollbackExtension(host::PDDoc doc, host::PDPage page, host::CosObj fields, host::CosObj widget,
                       std::int32_t annotIndex);

// What the new time stamp did for the stamps it covers.
struct ExtensionMarks {
    bool extended = false;    // some covered stamp's certificate ends before the new one's
    bool notExtended = false; // some covered stamp's certificate lasts at least as long
};
// `selected`: the record's long-term selection, the new stamp last; `newestEnd`: the notAfter
// (seconds since 1970) of the new stamp's TSA certificate. Only the stamps whose VRI time equals
// that of the stamp right before the new one (the entries this extension wrote) are judged, by
// the notAfter of their validation (TSA) certificate; stamps without a VRI entry are skipped.
ExtensionMarks JudgeExtension(const TimeStampArrayEx& selected, std::int64_t newestEnd);
// 5310 some extended and some not, 5302 all extended, 5307 none extended.
UINT ExtendResultMessage(const ExtensionMarks& marks);

// Appends the stamp log line, judges the extension, tells the user and validates the stamps again
// so that the seals show the new state.
void ReportExtendResult(host::PDDoc doc, AcrobatDocumentInfo* record);

#endif
