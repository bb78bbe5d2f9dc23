// The tables the plug-ins serve each other through the host, by selector and with one procedure
// type per slot (the same scheme as the host's own tables, HostSlots.h).
//
// "LVDigSigHFT" (version 1) is served by the signature-handler plug-in, "LVStamperHFT" (version 1)
// by the Stamper. Either may be absent: callers ask host::FindTable first and treat a missing
// table as "no such plug-in". The servers build their entries with host::SlotEntry, so a served
// procedure that does not fit its slot does not compile.
#ifndef HOSTED_PLUGINTABLES_H
#define HOSTED_PLUGINTABLES_H

#include "HostSlots.h"

#include <cstdint>

class AcrobatDocumentInfo;
class LVDataManager;
class PDFStampFigure;
class StamperEnv;

namespace lvdigsighft {
inline constexpr const char* kName = "LVDigSigHFT";
enum Selector : std::uint32_t {
    kGetStamperEnv = 1,          // the shared settings; null before init and after unload
    kGetDataManager = 2,         // null before import/register and after unload
    kGetDocumentInfo = 4,        // the document's record, made on the first request
    kSetHintShowAgain = 5,       // every open tip window's show-again state
    kRemoveTemporaryFigures = 6, // every temporary stamp figure and tip window goes
    kSlotCount = 7,
};
} // namespace lvdigsighft

namespace lvstamperhft {
inline constexpr const char* kName = "LVStamperHFT";
enum Selector : std::uint32_t {
    kGetMode = 1,         // 0 idle, 1 visible, 2 invisible, 3 extension
    kAffixStamp = 2,      // affixes a placed seal figure
    kIsPlacing = 3,       // true while a temporary seal figure waits on a page
    kClearPlacing = 4,    // clears that state
    kCancelPlacement = 5, // cancels a placement, asking first when told to
    kSlotCount = 6,
};
} // namespace lvstamperhft

namespace host {
HOST_TABLE(lvdigsighft::Selector, lvdigsighft::kName, 1);
HOST_TABLE(lvstamperhft::Selector, lvstamperhft::kName, 1);

HOST_PROC(lvdigsighft::kGetStamperEnv, StamperEnv* (*)());
HOST_PROC(lvdigsighft::kGetDataManager, LVDataManager* (*)());
HOST_PROC(lvdigsighft::kGetDocumentInfo, AcrobatDocumentInfo* (*)(PDDoc));
HOST_PROC(lvdigsighft::kSetHintShowAgain, void (*)(bool showAgain));
HOST_PROC(lvdigsighft::kRemoveTemporaryFigures, void (*)());

HOST_PROC(lvstamperhft::kGetMode, std::uint32_t (*)());
HOST_PROC(lvstamperhft::kAffixStamp, void (*)(PDFStampFigure*, AVPageView));
HOST_PROC(lvstamperhft::kIsPlacing, bool (*)());
HOST_PROC(lvstamperhft::kClearPlacing, void (*)());
HOST_PROC(lvstamperhft::kCancelPlacement, void (*)(bool ask));
} // namespace host

#endif
