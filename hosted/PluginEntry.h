// The entry every plug-in gives the host: PlugInMain answers the set-up procedure, the set-up
// installs the host's tables and then runs the plug-in's handshake, and the handshake hands the
// host the extension name and the four callbacks, each wrapped by the host (Core 8). Each plug-in
// keeps its own PlugInMain and procedures; these are the steps they share. Header only: every
// plug-in compiles its own copy (hidden visibility), as it does the rest of the in-house library.
#ifndef HOSTED_PLUGINENTRY_H
#define HOSTED_PLUGINENTRY_H

#include "Afx.h"
#include "HostApi.h"
#include "HostSlots.h"
#include "LVException.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LogDirector.h"
#include "ModuleState.h"
#include "FoundationStrings.h"

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

namespace lvplugin {

// A procedure as the host's callback (Core 8).
inline void* WrapCallback(void* procedure) { return host::Call<host::core::kWrapCallback>(procedure); }

// A procedure as the host's callback (Core 8), typed as the slot that takes it wants it.
template <typename As, typename Procedure>
As WrappedAs(Procedure procedure) {
    return reinterpret_cast<As>(WrapCallback(reinterpret_cast<void*>(procedure)));
}

// A table this plug-in serves the others: `table` is the new table of `slotCount` slots (slot 0
// counts and stays empty) as soon as the host makes it, then each entry goes in, wrapped as the
// host's callback. Raises like any host call; what a raise leaves in `table` is the caller's to
// keep or drop.
inline void MakeServedTable(host::HFTServer server, std::uint32_t slotCount,
                            std::initializer_list<std::pair<std::uint32_t, void*>> entries, host::Table*& table) {
    table = host::Call<host::support::kNewHFT>(server, slotCount);
    if (table == nullptr) return;
    for (const auto& [selector, procedure] : entries)
        host::Call<host::support::kReplaceEntry>(table, selector, WrapCallback(procedure), 0);
}

// The owner a plug-in passes to host registrations: its extension name.
inline void* OwnerOf(host::Atom extensionName) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(extensionName));
}

// The host's language as a code fit for a file name (letters only); "ENU" otherwise.
inline std::string HostLanguage() {
    const char* code = nullptr;
    HOST_DURING
    code = host::Call<host::view::kGetLanguage>();
    HOST_HANDLER
    code = nullptr;
    HOST_END_HANDLER
    std::string text = code != nullptr ? code : "";
    bool letters = !text.empty() && text.size() <= 8;
    for (char c : text)
        letters = letters && std::isalpha(static_cast<unsigned char>(c)) != 0;
    return letters ? text : std::string("ENU");
}

// A table the host serves, installed in this module's registry when found (the in-house library
// finds the tables there by name); null when the host has none.
inline const host::Table* ImportTable(const char* name, std::uint32_t version) {
    const host::Table* table = host::Call<host::core::kGetHFT>(host::AtomFromString(name), version);
    if (table != nullptr) host::InstallTable(table);
    return table;
}

// A message box with the product caption (string 5108); answers the button.
inline int ShowMessage(HWND owner, UINT id, UINT type) {
    CString text;
    LoadResourceString(static_cast<int>(id), text);
    return ShowProductMessage(owner, text, type);
}

// Writes a stopped exception to the error log when it is open: string textId with the code.
inline void LogStoppedException(UINT textId, int code) {
    if (SystemLogDirector* log = GetSystemLog()) {
        CString text;
        LoadResourceString(static_cast<int>(textId), text);
        log->WriteError(text, code);
    }
}

// Runs a procedure that the host or another plug-in called: under this module's state, with
// every exception stopped here (written to the error log when it is open: an LVException with
// 5109 and its code, memory with 5109 and 101, anything else with unknownTextId and 109) so that
// none crosses the host's frame. Answers false when one was stopped.
template <typename Fn>
bool RunGuarded(Fn fn, UINT unknownTextId = IDS_UNKNOWN_EXCEPTION) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    try {
        fn();
        return true;
    } catch (const LVException& e) {
        LogStoppedException(IDS_ERROR_OCCURRED, e.GetCode());
    } catch (const std::bad_alloc&) {
        LogStoppedException(IDS_ERROR_OCCURRED, 101);
    } catch (...) {
        LogStoppedException(unknownTextId, 109);
    }
    return false;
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

// The handshake a plug-in answers: the version checked, then its name and four steps (guarded).
template <typename NameFn, typename ExportFn, typename ImportFn, typename InitFn, typename UnloadFn>
bool AnswerHandshake(std::uint32_t version, host::HandshakeRecord* record, NameFn extensionName, ExportFn exportHFTs,
                     ImportFn importReplaceAndRegister, InitFn init, UnloadFn unload,
                     UINT unknownTextId = IDS_UNKNOWN_EXCEPTION) {
    if (version != host::kHandshakeVersion || record == nullptr) return false;
    bool ok = false;
    RunGuarded(
        [&] {
            FillHandshake(record, extensionName(), exportHFTs, importReplaceAndRegister, init, unload);
            ok = true;
        },
        unknownTextId);
    return ok;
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

// SetupThenHandshake as the plain procedure PlugInMain hands the host.
template <bool (*Handshake)(std::uint32_t, host::HandshakeRecord*)>
bool Setup(std::uint32_t version, host::HandshakeRecord* record) {
    return SetupThenHandshake(version, record, Handshake);
}

// Publishes an HFT server under name that answers through provider (wrapped); false (server null)
// when the host raised.
inline bool NewHFTServer(const char* name, void* provider, host::HFTServer& server) {
    server = nullptr;
    bool ok = true;
    HOST_DURING
    auto create = host::Slot<host::support::kNewHFTServer>();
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
