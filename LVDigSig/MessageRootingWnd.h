// MessageRootingWnd: the plug-in's hidden window, made at init, through which it acts later from
// the host's message loop instead of inside the call that runs now:
//   - timer 150 (started by the app-initialised notification on a first run) shows the welcome
//     message 5117 once and stops;
//   - message 0x500 carries a verification result from the validation path, which runs inside
//     the host's own validation where no dialog may be shown. The window shows the result dialogs
//     once the host's call has returned.
//
// The result block (DeferredResultBlock, allocated with malloc, passed as wParam, lParam 0) names
// the stamp by its document and its field's object number and generation, never by pointer: the
// document may close, or its stamps be collected anew, before the message runs. The handler
// looks the document's record and the stamp up again and drops the result when either is gone;
// it also drops it while the host shows a modal window (the result stays in the stamp). The
// window owns the block from the moment it is posted and frees it in every case.
//
// The window lives from init to unload (the object itself to process exit).
#ifndef LVDIGSIG_MESSAGEROOTINGWND_H
#define LVDIGSIG_MESSAGEROOTINGWND_H

#include "AfxWin.h"
#include "HostAbi.h"
#include "KeldorUtilRecords.h"

#include <cstdint>

class AcrobatDocumentInfo;
class TimeStamp;

inline constexpr UINT_PTR kFirstRunTimer = 150;
inline constexpr UINT kFirstRunTimerPeriod = 1000;
inline constexpr UINT kDeferredResultMessage = 0x500;

// Names the verified field, never its record or stamp by address: the document may close or
// collect its stamps anew before the message arrives, so the presenter looks both up again
// (LookUpDeferredResult) and drops a result whose document or stamp is gone.
struct DeferredResultBlock {
    host::PDDoc doc;
    std::int32_t objectNumber; // of the stamp's signature field
    std::int32_t generation;
    bool manyStamps; // a batch over a document that holds more than one time stamp
};

// The record and stamp a deferred result names, looked up again when it is presented: false when
// the document has closed or the field's stamp is gone since it was posted (the result is then
// dropped).
bool LookUpDeferredResult(const DeferredResultBlock& block, AcrobatDocumentInfo*& record, TimeStamp*& stamp);
// Posts the result of the stamp of `field` to the plug-in's message window. False (nothing
// posted, nothing left allocated) without a window or when the block cannot be made.
bool PostDeferredResult(host::PDDoc doc, host::CosObj field, bool manyStamps);

class MessageRootingWnd : public CWnd {
public:
    MessageRootingWnd() = default;
    ~MessageRootingWnd() override = default;

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnDeferredResult(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// ---- the pieces of the result display (tests call them directly) ----

// The stamp (RFC 3161, document or legacy) of the record whose field has that object number and
// generation; null when there is none.
TimeStamp* FindStampOfField(AcrobatDocumentInfo* record, std::int32_t objectNumber, std::int32_t generation);
// Chooses and shows the result dialogs of one stamp of the record's document.
void ShowDeferredResult(AcrobatDocumentInfo* record, TimeStamp* stamp);
// Whether the document security store holds an entry for the stamp of `field`; a stamp found
// there is marked as having one.
bool StampHasVRIEntry(host::PDDoc doc, host::CosObj field, AcrobatDocumentInfo* record);
// One item per stamp of the chain of `field`'s stamp (the stamp and the document time stamps
// that extend it), each with its own copies (token, zone, certificate store); null (count 0)
// when there is no chain. Release with FreeChainPropertiesItems.
SignaturePropertiesItem* BuildChainPropertiesItems(host::CosObj field, AcrobatDocumentInfo* record, int* count);
void FreeChainPropertiesItems(SignaturePropertiesItem* items, int count);

#endif
