#include "LVDigSigHFT.h"

#include "PluginEntry.h"

#include "AcrobatDocumentInfo.h"
#include "DigSigPlugin.h"
#include "DocumentRegistry.h"
#include "LVDataManager.h"
#include "StamperEnv.h"

namespace {

constexpr std::uint32_t kEntryCount = 7;
host::Table* gTable = nullptr;

void BuildLVDigSigHFT(host::HFTServer server) {
    HOST_DURING
    auto newTable =
        host::TableSlot<host::Table* (*)(host::HFTServer, std::uint32_t)>("AcroSupport", host::support::kNewHFT);
    gTable = newTable(server, kEntryCount);
    if (gTable != nullptr) {
        auto put = host::TableSlot<void (*)(host::Table*, std::uint32_t, void*, std::uint32_t)>(
            "AcroSupport", host::support::kReplaceEntry);
        void* const entries[] = {nullptr,
                                 reinterpret_cast<void*>(&LVDigSigGetStamperEnv),
                                 reinterpret_cast<void*>(&LVDigSigGetDataManager),
                                 nullptr,
                                 reinterpret_cast<void*>(&LVDigSigGetDocumentInfo),
                                 reinterpret_cast<void*>(&LVDigSigSetHintShowAgain),
                                 reinterpret_cast<void*>(&LVDigSigRemoveTemporaryFigures)};
        for (std::uint32_t selector = 1; selector < kEntryCount; ++selector)
            if (entries[selector] != nullptr) put(gTable, selector, digsigplugin::WrapCallback(entries[selector]), 0);
    }
    HOST_HANDLER
    HOST_END_HANDLER
}

} // namespace

const host::Table* LVDigSigHFTProvider(host::HFTServer server, std::uint32_t version, void*) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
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
