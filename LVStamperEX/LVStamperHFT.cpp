/*
 * Offers other plug-ins a small function table through which they can ask about a stamp under way,
 * affix a placed figure or cancel a placement. The provider builds the table on the first version
 * 1 request and keeps it for later ones. The entries hold no logic of their own; they pass on to
 * the shared plug-in state, CreateTimeStamp and the stamp tool.
 */
#include "LVStamperHFT.h"

#include "PluginEntry.h"
#include "PluginTables.h"

#include "GenerateCommand.h"
#include "StampTool.h"
#include "StamperState.h"

namespace {

// Null also after a failed build, so the next request tries again.
host::Table* gTable = nullptr;

void BuildLVStamperHFT(host::HFTServer server) {
    HOST_DURING
    // A half-filled table is never handed out: a raise drops it.
    using namespace lvstamperhft;
    lvplugin::MakeServedTable(server, kSlotCount,
                              {{kGetMode, host::SlotEntry<kGetMode, &LVStamperGetMode>()},
                               {kAffixStamp, host::SlotEntry<kAffixStamp, &LVStamperAffixStamp>()},
                               {kIsPlacing, host::SlotEntry<kIsPlacing, &LVStamperIsPlacing>()},
                               {kClearPlacing, host::SlotEntry<kClearPlacing, &LVStamperClearPlacing>()},
                               {kCancelPlacement, host::SlotEntry<kCancelPlacement, &LVStamperCancelPlacement>()}},
                              gTable);
    HOST_HANDLER
    gTable = nullptr;
    HOST_END_HANDLER
}

} // namespace

const host::Table* LVStamperHFTProvider(host::HFTServer server, std::uint32_t version, void*) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (version != 1) return nullptr;
    if (gTable == nullptr) BuildLVStamperHFT(server);
    return gTable;
}

bool CreateLVStamperHFTServer() {
    stamperplugin::PluginState& s = stamperplugin::State();
    // Cleared first, so it is null even when the server cannot be made.
    s.ownTable = nullptr;
    return lvplugin::NewHFTServer("LVStamperHFT", reinterpret_cast<void*>(&LVStamperHFTProvider), s.server);
}

std::uint32_t LVStamperGetMode() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return stamperplugin::GetGenerationMode();
}

void LVStamperAffixStamp(PDFStampFigure* figure, host::AVPageView pageView) {
    // The true makes CreateTimeStamp leave the stamp tool once signing was tried; its answer is
    // dropped.
    stamperplugin::RunGuarded([&] { CreateTimeStamp(figure, pageView, true); });
}

bool LVStamperIsPlacing() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return stamperplugin::IsPlacingStamp();
}

void LVStamperClearPlacing() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    stamperplugin::SetPlacing(false);
}

void LVStamperCancelPlacement(bool ask) {
    // Exactly the stamp tool's Escape key; flags 1 skips its question.
    stamperplugin::RunGuarded([&] { StampToolKeyDown(StampToolRecord(), 27, ask ? 0 : 1); });
}
