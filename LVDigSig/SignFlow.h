// Signing a time-stamp field: the three procedures the host calls for DigSigHFT 12 (BeginSign,
// PrepareSign, FinishSign) and the pieces they are made of: the token request with its retries,
// the byte ranges of a document time stamp, the document time-stamp dictionary, the contents
// writer of a document time stamp and the read-only protection of the stamped document.
//
// A document time stamp (empty widget rectangle or Visible off) gets two byte ranges. A visible
// seal (non-empty rectangle with Visible on) gets a /Sig dictionary, the seal appearance
// (SealAppearance.h) and four ranges that leave out /Contents, /M and the seal layer's data; its
// digest adds that data without the date and time texts, which the contents writer fills in with
// the token, /M and the seal's texts.
//
// In the Stamper's extension mode (3) a document time stamp is made over the document security
// store: PrepareSign gathers the validation material of the record's selected time stamps and
// writes the store (DssGenerator.h) before the host saves; when any stamp's material cannot be
// fetched it fails with 32019 and the host saves nothing. FinishSign refuses (32019, nothing
// written) a selected stamp that holds no material, and a selection without any stamp.
//
// Success shows only as flag 8 of the document's record; a failure leaves its code in the record
// (failure code) and a line with string 5151 in the error log.
#ifndef LVDIGSIG_SIGNFLOW_H
#define LVDIGSIG_SIGNFLOW_H

#include "HashByteRange.h"
#include "HostAbi.h"
#include "SignParams.h"
#include "SignRanges.h"
#include "SignToken.h"
#include "keldor.h"

#include <cstddef>
#include <cstdint>
#include <string>

class AcrobatDocumentInfo;

std::int32_t SigHandlerBeginSign(host::PDDoc doc, const std::int32_t* size, void** record, void* unused,
                                 host::CosObj widget);
bool SigHandlerPrepareSign(host::PDDoc doc, void* record, host::CosObj field, host::CosObj widget,
                           host::SignEntry** entries, std::int32_t* count);
std::int32_t SigHandlerFinishSign(host::PDDoc doc, void* record, host::CosObj field, void* unused,
                                  host::SignEntry* entries);

// The visible seal's preparation (dictionary, field value, appearance); raises a host error or
// throws LVException on failure. Null (the default) is the plug-in's own.
using VisibleSealPreparer = void (*)(host::PDDoc doc, SignParamsRecord* record, host::CosObj field, host::CosObj widget,
                                     AcrobatDocumentInfo* info);
void SetVisibleSealPreparer(VisibleSealPreparer preparer);

// ---- dates and positions ----
struct DateRecord {
    std::int16_t year, month, day, hour, minute, second, milliseconds, weekday, offsetHalfHours;
};
void GetCurrentDateRecord(DateRecord& out, std::uint32_t time);
// Formats 0 ("D:..." with the zone) and 1 ("yyyy.mm.dd hh:mm:ss ").
std::string FormatDateRecord(const DateRecord& record, int format);
// The seal's page position (whole points) from its unrotated position X, Y (16.16), the
// rotation, the crop box and the seal size.
void ComputeSealPagePosition(host::Fixed X, host::Fixed Y, int rotation, const host::FixedRect& crop, int faceType,
                             std::int32_t& x, std::int32_t& y);

// ---- signing records kept per document ----
// The atom of the field's /V /M text (at most 32 bytes), or of the empty text without one.
host::Atom GetFieldDateAtom(host::CosObj field);
// Removes the record kept under `key` in the document's list and frees it, when there is one.
void ForgetSignParams(host::PDDoc doc, host::Atom key);

// ---- read-only protection ----
// 32 random bytes, none of them 0, from the system's generator; false when it fails.
bool FillRandomNonZero(std::uint8_t* buffer, std::size_t length);

#endif
