/*
 * Registers a function table server with the host and answers requests for its table.
 * CreateLVDigSigHFTServer hands the host the provider callback; the provider builds the table when
 * gTable is still null and returns that shared pointer afterwards. The served functions hold no
 * logic of their own: they switch to this module's MFC state, since calls arrive from other
 * modules, and pass the request on to the plug-in state, the data manager or the document
 * registry.
 */
#include "LVDigSigHFT.h"

#include "PluginEntry.h"
#include "PluginTables.h"

#include "AcrobatDocumentInfo.h"
#include "DigSigState.h"
#include "DocumentRegistry.h"
#include "LVDataManager.h"
#include "StamperEnv.h"

namespace {

host::Table* gTable = nullptr;

// A host error during the build ends here and does not reach the requester. As long as gTable is
// null the provider answers null and tries the build again on the next request.
void BuildLVDigSigHFT(host::HFTServer server) {
    HOST_DURING
    using namespace lvdigsighft;
    lvplugin::MakeServedTable(
        server, kSlotCount,
        {{kGetStamperEnv, host::SlotEntry<kGetStamperEnv, &LVDigSigGetStamperEnv>()},
         {kGetDataManager, host::SlotEntry<kGetDataManager, &LVDigSigGetDataManager>()},
         {kGetDocumentInfo, host::SlotEntry<kGetDocumentInfo, &LVDigSigGetDocumentInfo>()},
         {kSetHintShowAgain, host::SlotEntry<kSetHintShowAgain, &LVDigSigSetHintShowAgain>()},
         {kRemoveTemporaryFigures, host::SlotEntry<kRemoveTemporaryFigures, &LVDigSigRemoveTemporaryFigures>()}},
        gTable);
    HOST_HANDLER
    HOST_END_HANDLER
}

} // namespace

const host::Table* LVDigSigHFTProvider(host::HFTServer server, std::uint32_t version, void*) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The version is checked before the build, so a request for another version never creates the
    // table.
    if (version != 1) return nullptr;
    if (gTable == nullptr) BuildLVDigSigHFT(server);
    return gTable;
}

bool CreateLVDigSigHFTServer() {
    digsigplugin::PluginState& s = digsigplugin::State();
    s.ownTable = nullptr;
    return lvplugin::NewHFTServer("LVDigSigHFT", reinterpret_cast<void*>(&LVDigSigHFTProvider), s.server);
}

StamperEnv* LVDigSigGetStamperEnv() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return digsigplugin::State().settings;
}

LVDataManager* LVDigSigGetDataManager() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return LVDataManager::GetInstance();
}

AcrobatDocumentInfo* LVDigSigGetDocumentInfo(host::PDDoc doc) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return GetTrackedDocumentInfo(doc, true);
}

void LVDigSigSetHintShowAgain(bool showAgain) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    SetHintShowAgainForAll(showAgain);
}

void LVDigSigRemoveTemporaryFigures() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    RemoveTemporaryFiguresForAll();
}
