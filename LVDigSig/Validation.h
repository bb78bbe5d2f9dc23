// Validation of the system's time stamps when the host's digital-signature component asks for it:
// Validate (verify one field and, newest first, the document time stamps that extend it), the
// validity state the host shows, verifying again a field signed while the document is open, and
// the deferred result that the message window presents once the host's call has returned.
//
// Results are stored in the stamps of the document's record (AcrobatDocumentInfo) and last until
// the next validation or until the record collects its stamps anew. Status 2591 (valid, the file
// unchanged, the open document changed in memory) is stored as such and read as 2509 everywhere.
// The legacy result of the document as a whole is kept per document here until it closes
// (ForgetValidationState); a warning held back in a batch goes to the record's pending warning,
// which the Verifier's command shows when the batch ends.
//
// Everything runs on the host's user-interface thread, inside the host's call.
#ifndef LVDIGSIG_VALIDATION_H
#define LVDIGSIG_VALIDATION_H

#include "HostAbi.h"
#include "TimeStamp.h"
#include "VerifyState.h"

#include <cstdint>
#include <string>

class AcrobatDocumentInfo;

// ---- handler slots ----
std::int32_t SigHandlerValidate(host::PDDoc doc, host::CosObj field, host::AVPageView pageView, std::int32_t,
                                std::int32_t, std::int16_t fromHost);
void SigHandlerRevalidateKnown(host::PDDoc doc, host::CosObj field, host::CosObj annotation);
std::int32_t SigHandlerGetValidState(host::PDDoc doc, host::CosObj field);
// The properties of the field's time stamp: the token dialog (with the stamp's certificates when
// the document holds validation data for it) or, for the legacy format, its properties dialog.
void SigHandlerShowProperties(host::PDDoc doc, host::CosObj field);

// The host's validity state of a stored RFC 3161 or document time-stamp result: 1 not verified,
// 2 invalid, 3 valid, 4 valid with a fully confirmed TSA certificate.
int ValidStateOf(const VerifyResult& result);
// The legacy document result's state: 2 -> 2, 3 -> 4, anything else 1.
int LegacyValidStateOf(int documentStatus);
// Whether a status leads to the seal update and the result dialog.
bool IsShownStatus(int status);
// Good for an extension stamp: a valid or edited status with a fully confirmed TSA certificate.
bool IsGoodExtensionResult(const VerifyResult& result);

// Verifies the stamps selected from `fromIndex` (those with validation data and the one after),
// newest first; answers the result of the first of them (2020 when none is selected).
VerifyResult VerifyAllTimeStamps(AcrobatDocumentInfo* record, int fromIndex);
// The last signed signature field whose /V /Filter is the system's filter; a null object for none.
host::CosObj FindLastOwnSignatureField(host::PDDoc doc);
// Whether a legacy result leads to the result dialog (2, 3, 4); 5 shows message 5174.
bool ShowLegacyVerificationMessage(host::PDDoc doc, int legacyResult);

// ---- per-document state (the legacy result itself is in VerifyState.h) ----
void ForgetValidationState(host::PDDoc doc);

#endif
