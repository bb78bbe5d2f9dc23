// The result pictures on a visible time stamp's seal: "valid", "edited" or "invalid" drawn over
// the seal by swapping the objects behind "n1" and "n3" in the resources of its "FRM" form for a
// result picture (a small PDF page of the image library made into a form XObject) and back.
//
// The objects a seal held before its first mark are kept per field (document, object number,
// generation) until the document closes (ForgetSavedLayers), so that a later "not verified" puts
// the seal's own layers back. A seal without the expected resources is left as it is. Marks never
// make the document need saving.
#ifndef LVDIGSIG_RESULTMARKS_H
#define LVDIGSIG_RESULTMARKS_H

#include "HostAbi.h"
#include "TimeStamp.h"

#include <cstdint>
#include <string>

class PDFTimeStampInfo;

enum class ResultPicture { Unchanged, Restore, Valid, Edited, Invalid };

// Which picture a stored RFC 3161 or document time-stamp result calls for.
ResultPicture ChooseResultPicture(const VerifyResult& result);
// Whether the TSA certificate of a result is fully confirmed (valid, not revoked, chain verified).
bool IsFullyConfirmed(const VerifyResult& result);
// Whether the checks of a result's TSA certificate make it invalid (revoked, undetermined without
// a missing root or an expired certificate, a chain that is not trusted or invalid).
bool TsaCheckMakesInvalid(const VerifyResult& result);
// The image library's resource name: "TYPE3_" for seal kind 3, else "TYPE2_", then
// "RESULT_VALID_PDF", "RESULT_EDIT_PDF" or "RESULT_INVALID_PDF"; empty for the other pictures.
std::string ResultImageName(int sealKind, ResultPicture picture);

void ApplyResultImage(host::PDDoc doc, TimeStamp* stamp);
void ApplyLegacyResultImage(host::PDDoc doc, PDFTimeStampInfo* stamp);
// Stores the result in the field's stamp and marks its seal (slot-10 marks and every verification).
void UpdateResultMark(host::PDDoc doc, host::CosObj field, host::CosObj annotation, const VerifyResult* result);
// The entry point the handler record's init-mark callback uses.
void UpdateResultMarkFromStatus(host::PDDoc doc, host::CosObj field, host::CosObj annotation,
                                const std::int32_t status[4]);
void ForgetSavedLayers(host::PDDoc doc);
// A mark shows the result of a verification in this session only: a save writes the seals
// without them. TakeMarksOff puts each marked seal's own layers back before the host writes the
// document; PutMarksBack shows the marks again once it has been written.
void TakeMarksOff(host::PDDoc doc);
void PutMarksBack(host::PDDoc doc);

#endif
