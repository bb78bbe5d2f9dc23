// The small facts about a document's signature fields that the signing (SignFlow), the handler's
// record and document callbacks (SignatureHandler) and the verification (Validation) share: the
// handler's filter, whether a widget shows a rectangle, and each open document's list of signing
// records. It stands below those three and includes none of them.
//
// The lists are process-wide: a document's list is made when the handler hears it open and goes,
// with every record left in it, when it closes; the whole set goes with the module. A record kept
// in a list must be malloc'ed and is owned by the list.
#ifndef LVDIGSIG_SIGNATUREFIELDS_H
#define LVDIGSIG_SIGNATUREFIELDS_H

#include "HostAbi.h"

class SignDocArray;

inline constexpr char kSigHandlerFilter[] = "lumi_VESKO.KAVELMOR";

host::Atom SigHandlerFilterAtom();

// False for an object of null type or one that is not a valid annotation; otherwise writes
// |right - left| and |top - bottom| (16.16) to the outputs given and answers whether the
// rectangle has both a width and a height.
bool HasVisibleRect(host::CosObj annotation, host::Fixed* width, host::Fixed* height);

// The per-document list of a document (null when the document is not open to the handler).
SignDocArray* SignDocArrayOf(host::PDDoc doc);
// Makes the document's list; a document announced twice keeps the one it has.
void OpenSignDocArray(host::PDDoc doc);
// Deletes the document's list and the records still in it; nothing when it has none.
void CloseSignDocArray(host::PDDoc doc);

#endif
