// MessageRootingWnd: the plug-in's hidden window, made at init, through which it acts later from
// the host's message loop instead of inside the call that runs now:
//   - timer 150 (started by the app-initialised notification on a first run) shows the welcome
//     message 5117 once and stops;
//   - message 0x500 carries a verification result (a DeferredResultBlock allocated with malloc,
//     as wParam) from the validation path; the window owns the block from the moment it is
//     posted and frees it in every case. A result that arrives while the host shows a modal
//     window is dropped.
// The window lives from init to unload (the object itself to process exit).
#ifndef LVDIGSIG_MESSAGEROOTINGWND_H
#define LVDIGSIG_MESSAGEROOTINGWND_H

#include "AfxWin.h"
#include "HostAbi.h"

#include <cstdint>

class AcrobatDocumentInfo;
class TimeStamp;

inline constexpr UINT_PTR kFirstRunTimer = 150;
inline constexpr UINT kFirstRunTimerPeriod = 1000;
inline constexpr UINT kDeferredResultMessage = 0x500;

// Names the verified field, never its record or stamp by address: the document may close or
// collect its stamps anew before the message arrives, so the presenter looks both up again
// (LookUpDeferredResult in Validation.h) and drops a result whose document or stamp is gone.
struct DeferredResultBlock {
    host::PDDoc doc;
    std::int32_t objNum;     // the signature field's object number
    std::int32_t generation; // and generation
    bool manyStamps;         // the document holds more than one time stamp
};

class MessageRootingWnd : public CWnd {
public:
    MessageRootingWnd() = default;
    ~MessageRootingWnd() override = default;

    // Shows the result dialogs of one verification (the validation part installs it; without one
    // nothing is shown).
    using ResultPresenter = void (*)(const DeferredResultBlock* block);
    static void SetResultPresenter(ResultPresenter presenter);

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnDeferredResult(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

#endif
