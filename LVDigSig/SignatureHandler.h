// The signature handler "lumi_VESKO.KAVELMOR": the 312-byte record registered with the host's
// digital-signature component (DigSigHFT 1), and the callbacks that follow a document's life.
//
// The record is a process-wide static, filled once; registering again hands the host the same
// record. Slots not listed stay null. Signing is slots 14, 34 and 35 (SignFlow.h), validation
// slots 8, 11 and 15 (Validation.h); the properties view (slot 9) shows nothing yet.
//
// Per-document signing data lives in a SignDocArray per document, kept in a process-wide list
// keyed by the document's handle: made when the document opens (slot 0), deleted with every
// record left in it when it closes (slot 1). A record kept there must be malloc'ed and owned by
// the list (the host frees the signing record it was handed with AcroSupport 3: keep a copy).
#ifndef LVDIGSIG_SIGNATUREHANDLER_H
#define LVDIGSIG_SIGNATUREHANDLER_H

#include "HostAbi.h"
#include "SignatureFields.h"

class SignDocArray;

// Nothing without the imported DigSigHFT table.
void RegisterSignatureHandler();
const char* SigHandlerUIName();
// The record as registered (tests look at its slots); null before the first registration.
const unsigned char* SignatureHandlerRecord();

// The procedures of the record (slot numbers in HostAbi.h, namespace sighandler).
void SigHandlerOpenDoc(host::PDDoc doc);
void SigHandlerCloseDoc(host::PDDoc doc);
void SigHandlerNoOp();
void SigHandlerMarkActiveDoc();
void SigHandlerInitMark(host::PDDoc doc, host::CosObj field, host::CosObj annotation);
void SigHandlerForgetSignature(host::PDDoc doc, host::CosObj field);
bool SigHandlerAlwaysTrue();

// Marks the seal of a stamp that has not been verified yet (the verification-marks part installs
// it; without one nothing is drawn). `status` is the 16-byte status record: its first word 1 for
// a legacy stamp, 2500 for every other kind.
using ResultMarkUpdater = void (*)(host::PDDoc doc, host::CosObj field, host::CosObj annotation,
                                   const std::int32_t status[4]);
void SetResultMarkUpdater(ResultMarkUpdater updater);

#endif
