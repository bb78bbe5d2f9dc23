// The document registry: one AcrobatDocumentInfo record for every open document that any of the
// three plug-ins asked about (LVDigSigHFT selector 4), and the host notifications that keep each
// record's was-dirty flag and busy count in step with what the user does.
//
// The registry owns its records: a record lives from the first request for its document until
// the host says the document closes (notification 77), which unlinks it from the chain of records
// (previous = older, next = newer), deletes it and forgets the document. Records are found by the
// document's handle only. A notification for a document nobody asked about yet makes its record
// (77 excepted). While a record's busy count is above 0 (between notifications 55 and 58, host
// operations that are not the user's edits) changes do not mark it dirty; clean notifications
// still clear it. One change notification after the validator set flag 512 is swallowed, and so
// is a change of only the appearance ("AP") of a signed signature field.
//
// Everything runs on the host's user-interface thread; nothing is locked.
#ifndef LVDIGSIG_DOCUMENTREGISTRY_H
#define LVDIGSIG_DOCUMENTREGISTRY_H

#include "HostAbi.h"

class AcrobatDocumentInfo;

// The record of a document; made (with the newest record as its previous one) when missing and
// `create` is set, else null. A failed allocation throws LVException 101.
AcrobatDocumentInfo* GetTrackedDocumentInfo(host::PDDoc doc, bool create);
// Unlinks and deletes the document's record; nothing for an untracked document.
void ForgetTrackedDocument(host::PDDoc doc);
// Registers the seventeen notification handlers (AcroView 41) and empties the newest pointer.
void RegisterDocumentNotifications();
void MarkDocumentChanged(const host::PDDoc* doc);
void MarkDocumentUnchanged(host::PDDoc doc);
// LVDigSigHFT 5: the show-again state of every open tip window.
void SetHintShowAgainForAll(bool showAgain);
// LVDigSigHFT 6: removes every temporary stamp figure (newest record first) and closes every tip.
void RemoveTemporaryFiguresForAll();
// The newest record (null when none).
AcrobatDocumentInfo* NewestTrackedDocumentInfo();

// Called by the document-reset notification once the document is clean again, to free the
// validation path's revocation-list cache (installed by the validation part; none until then).
using CacheRelease = void (*)();
void SetRevocationCacheRelease(CacheRelease release);

#endif
