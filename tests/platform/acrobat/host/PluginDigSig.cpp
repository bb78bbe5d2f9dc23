// Test plug-in 1: serves "TestSigHFT" (slot 1 answers 42) and needs the Stamper's table at import.
#include "TestPlugin.h"

const char* const testplugin::kName = "TestDigSig";

namespace {
host::Table* gTable = nullptr;
int Answer() { return 42; }
const host::Table* Provide(host::HFTServer server, std::uint32_t version, void*) {
    if (version != 1) return nullptr;
    if (gTable == nullptr) {
        gTable = testplugin::Slot<host::Table* (*)(host::HFTServer, std::uint32_t)>("AcroSupport",
                                                                                    host::support::kNewHFT)(server, 2);
        testplugin::Slot<void (*)(host::Table*, std::uint32_t, void*, std::uint32_t)>(
            "AcroSupport", host::support::kReplaceEntry)(gTable, 1, reinterpret_cast<void*>(&Answer), 0);
    }
    return gTable;
}
} // namespace

bool testplugin::ExportHFTs() {
    Event("export");
    Slot<host::HFTServer (*)(const char*, host::HFTProvideProc, void*, void*)>(
        "AcroSupport", host::support::kNewHFTServer)("TestSigHFT", &Provide, nullptr, nullptr);
    return true;
}
bool testplugin::ImportReplaceAndRegister() {
    Event("import");
    if (GetHFT("TestStampHFT") == nullptr) {
        Event("missing TestStampHFT");
        return false;
    }
    return true;
}
bool testplugin::Init() {
    Event("init");
    return true;
}
bool testplugin::Unload() {
    Event("unload");
    return true;
}
