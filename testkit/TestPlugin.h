// The pieces every small test plug-in repeats: an "Event" line in the transcript, a slot of a table
// it got from the host (HostRaise when the slot is missing), a button on the host's tools toolbar,
// and the handshake with PlugInMain's answer. Header only: each test plug-in compiles its own copy.
#ifndef TESTKIT_TESTPLUGIN_H
#define TESTKIT_TESTPLUGIN_H

#include "HostAbi.h"
#include "HostApi.h"
#include "HostSlots.h"
#include "UiBroker.h"

#include <cstdint>
#include <string>

namespace testplugin {

// "Event: <plug-in> <what>" in the transcript.
inline void Event(const char* plugin, const std::string& what) {
    LVUIRecord("Event", "", (std::string(plugin) + " " + what).c_str(), 0, 1);
}

// A slot of a table the plug-in holds; HostRaise (kErrGeneral) when the table or the slot is missing.
template <typename Fn>
Fn Slot(const host::Table* table, std::uint32_t selector) {
    if (table == nullptr || selector >= table->slotCount || table->slots[selector] == nullptr)
        throw host::HostRaise{host::kErrGeneral};
    return reinterpret_cast<Fn>(table->slots[selector]);
}

// A button named `name` on the tools toolbar that runs `proc` (AcroView 169: name, picture, long
// only, separator).
inline void AddButton(const char* name, host::ExecuteProc proc) {
    using namespace host;
    auto toolbar = Call<view::kGetToolBar>();
    auto button = Call<view::kToolButtonNew>(AtomFromString(name), nullptr, false, false);
    Call<view::kToolButtonSetExecute>(button, proc, nullptr);
    Call<view::kToolBarAddButton>(toolbar, button, false, nullptr);
}

// The handshake: the host's tables, then the name and the four callbacks as they are.
inline bool Handshake(std::uint32_t version, host::HandshakeRecord* record, const char* name,
                      host::PluginCallback exportHFTs, host::PluginCallback importReplaceAndRegister,
                      host::PluginCallback init, host::PluginCallback unload) {
    if (version != host::kHandshakeVersion || record == nullptr) return false;
    host::ImportHostTables(record->core);
    record->extensionName = host::AtomFromString(name);
    record->exportHFTs = exportHFTs;
    record->importReplaceAndRegister = importReplaceAndRegister;
    record->init = init;
    record->unload = unload;
    return true;
}

// PlugInMain's answer: the handshake version both sides speak and the set-up procedure.
inline bool AnswerPlugInMain(std::uint32_t hostVersion, std::uint32_t* version, host::SetupProc* setup,
                             host::SetupProc procedure) {
    *version = hostVersion < host::kHandshakeVersion ? hostVersion : host::kHandshakeVersion;
    *setup = procedure;
    return true;
}

// PlugInMain's answer for a plug-in whose name and four steps are fixed: the set-up it hands the
// host runs Handshake with them.
template <const char* const* Name, host::PluginCallback ExportHFTs, host::PluginCallback ImportReplaceAndRegister,
          host::PluginCallback Init, host::PluginCallback Unload>
bool AnswerPlugInMain(std::uint32_t hostVersion, std::uint32_t* version, host::SetupProc* setup) {
    return AnswerPlugInMain(
        hostVersion, version, setup, [](std::uint32_t handshakeVersion, host::HandshakeRecord* record) {
            return Handshake(handshakeVersion, record, *Name, ExportHFTs, ImportReplaceAndRegister, Init, Unload);
        });
}

} // namespace testplugin

#endif
