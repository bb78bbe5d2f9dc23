// The entry every plug-in gives the host: PlugInMain answers the set-up procedure, the set-up
// installs the host's tables and then runs the plug-in's handshake, and the handshake hands the
// host the extension name and the four callbacks, each wrapped by the host (Core 8). Each plug-in
// keeps its own PlugInMain and procedures; these are the steps they share. Header only: every
// plug-in compiles its own copy (hidden visibility), as it does the rest of the in-house library.
#ifndef COMMON_FOUNDATION_PLUGINENTRY_H
#define COMMON_FOUNDATION_PLUGINENTRY_H

#include "HostAbi.h"
#include "HostApi.h"
#include "LVPDFTools.h"

#include <cstdint>

namespace lvplugin {

// A procedure as the host's callback (Core 8).
inline void* WrapCallback(void* procedure) {
    return host::TableSlot<void* (*)(void*)>("Core", host::core::kWrapCallback)(procedure);
}

// The handshake's answer: the extension name and the four callbacks, wrapped.
template <typename ExportFn, typename ImportFn, typename InitFn, typename UnloadFn>
void FillHandshake(host::HandshakeRecord* record, host::Atom extensionName, ExportFn exportHFTs,
                   ImportFn importReplaceAndRegister, InitFn init, UnloadFn unload) {
    auto wrapped = [](auto procedure) {
        return reinterpret_cast<host::PluginCallback>(WrapCallback(reinterpret_cast<void*>(procedure)));
    };
    record->extensionName = extensionName;
    record->exportHFTs = wrapped(exportHFTs);
    record->importReplaceAndRegister = wrapped(importReplaceAndRegister);
    record->init = wrapped(init);
    record->unload = wrapped(unload);
}

// The set-up the host calls after PlugInMain: the host's tables first, then the handshake.
inline bool SetupThenHandshake(std::uint32_t version, host::HandshakeRecord* record,
                               bool (*handshake)(std::uint32_t, host::HandshakeRecord*)) {
    if (record == nullptr) return false;
    try {
        host::ImportHostTables(record->core);
    } catch (...) {
        return false;
    }
    return handshake(version, record);
}

// Publishes an HFT server under name that answers through provider (wrapped); false (server null)
// when the host raised.
inline bool NewHFTServer(const char* name, void* provider, host::HFTServer& server) {
    server = nullptr;
    bool ok = true;
    HOST_DURING
    auto create = host::TableSlot<host::HFTServer (*)(const char*, host::HFTProvideProc, void*, void*)>(
        "AcroSupport", host::support::kNewHFTServer);
    server = create(name, reinterpret_cast<host::HFTProvideProc>(WrapCallback(provider)), nullptr, nullptr);
    HOST_HANDLER
    ok = false;
    HOST_END_HANDLER
    return ok;
}

// PlugInMain's answer: keeps what the host tells of itself and hands it the set-up procedure.
inline bool AnswerPlugInMain(std::uint32_t hostVersion, std::uint32_t* version, host::SetupProc* setup, void* hostData,
                             host::SetupProc procedure, void*& mainWindow, void*& moduleInstance) {
    if (version == nullptr || setup == nullptr) return false;
    if (const auto* data = static_cast<const host::HostData*>(hostData)) {
        mainWindow = data->mainWindow;
        moduleInstance = data->moduleInstance;
        LVPDFTools::SetMainWindow(data->mainWindow);
    }
    *version = hostVersion < host::kHandshakeVersion ? hostVersion : host::kHandshakeVersion;
    *setup = procedure;
    return true;
}

} // namespace lvplugin

#endif
