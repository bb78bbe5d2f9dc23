/*
 * Joins the steps that a plug-in defines in testplugin to the host. PlugInMain settles the version
 * and hands back Handshake, which then fills the host's record with the name and the four steps.
 * The host tables are imported before the name becomes an atom.
 */
#include "TestPlugin.h"

namespace {

bool Handshake(std::uint32_t version, host::HandshakeRecord* record) {
    if (version != host::kHandshakeVersion || record == nullptr) return false;
    host::ImportHostTables(record->core);
    record->extensionName = host::AtomFromString(testplugin::kName);
    record->exportHFTs = &testplugin::ExportHFTs;
    record->importReplaceAndRegister = &testplugin::ImportReplaceAndRegister;
    record->init = &testplugin::Init;
    record->unload = &testplugin::Unload;
    return true;
}

} // namespace

// Answers with the lower of the two versions. An older host thus gets its own number back, which
// Handshake would refuse.
extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion, std::uint32_t* version,
                                                                  host::SetupProc* setup, void*) {
    *version = hostVersion < host::kHandshakeVersion ? hostVersion : host::kHandshakeVersion;
    *setup = &Handshake;
    return true;
}
