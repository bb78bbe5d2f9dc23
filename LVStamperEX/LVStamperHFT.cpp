#include "LVStamperHFT.h"

#include "PluginEntry.h"

#include "GenerateCommand.h"
#include "StampTool.h"
#include "StamperPlugin.h"

namespace {

constexpr std::uint32_t kEntryCount = 5;
// The host counts slot 0 (never used) in a table's size: five entries need six slots.
constexpr std::uint32_t kSlotCount = kEntryCount + 1;
host::Table* gTable = nullptr;

void BuildLVStamperHFT(host::HFTServer server) {
    HOST_DURING
    auto newTable =
        host::TableSlot<host::Table* (*)(host::HFTServer, std::uint32_t)>("AcroSupport", host::support::kNewHFT);
    host::Table* table = newTable(server, kSlotCount);
    if (table != nullptr) {
        auto put = host::TableSlot<void (*)(host::Table*, std::uint32_t, void*, std::uint32_t)>(
            "AcroSupport", host::support::kReplaceEntry);
        void* const entries[kEntryCount] = {
            reinterpret_cast<void*>(&LVStamperGetMode), reinterpret_cast<void*>(&LVStamperAffixStamp),
            reinterpret_cast<void*>(&LVStamperIsPlacing), reinterpret_cast<void*>(&LVStamperClearPlacing),
            reinterpret_cast<void*>(&LVStamperCancelPlacement)};
        for (std::uint32_t selector = 1; selector <= kEntryCount; ++selector)
            put(table, selector, stamperplugin::WrapCallback(entries[selector - 1]), 0);
    }
    // Kept only when complete: a half-filled table is never handed out.
    gTable = table;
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
    s.ownTable = nullptr;
    return lvplugin::NewHFTServer("LVStamperHFT", reinterpret_cast<void*>(&LVStamperHFTProvider), s.server);
}

std::uint32_t LVStamperGetMode() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return stamperplugin::GetGenerationMode();
}

void LVStamperAffixStamp(PDFStampFigure* figure, host::AVPageView pageView) {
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
