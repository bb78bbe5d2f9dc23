// The Verifier plug-in's process-wide state and the small helpers its parts share.
//
// The plug-in adds one button, "Verify Time-Stamp" (on the Stamper's toolbar, made here when the
// Stamper has not made it yet), and one tool; it verifies nothing itself: its command asks the
// host's digital-signature component to validate each time stamp of the active document, which
// calls the signature-handler plug-in. It serves "LVVerifierHFT", a table without entries whose
// presence tells the other plug-ins that the Verifier is loaded.
//
// The host loads it through PlugInMain (its only export) and calls its four steps in order:
// export (the "LVVerifierHFT" server), import/replace/register (host check, satellite library,
// the Stamper's, the signature plug-in's and the host's signing tables), init (notification,
// button, format tables, settings, error log) and, at exit, unload. Everything runs on the host's
// user-interface thread; nothing is locked. Every procedure the host calls switches to this
// module's state for its duration (RunGuarded).
#ifndef LVVERIFIER_VERIFIERSTATE_H
#define LVVERIFIER_VERIFIERSTATE_H

#include "Afx.h"
#include "HostAbi.h"
#include "HostApi.h"
#include "ModuleState.h"
#include "PluginEntry.h"

#include <cstdint>

namespace verifierplugin {

struct PluginState {
    void* mainWindow = nullptr;
    void* moduleInstance = nullptr;
    host::Atom extensionName = host::kNullAtom; // "lumi:lumivane_KAVELMOR_Verifier"
    host::HFTServer server = nullptr;
    const host::Table* ownTable = nullptr; // "LVVerifierHFT" 1 (no entries)
    const host::Table* stamper = nullptr;  // "LVStamperHFT" 1
    const host::Table* lvDigSig = nullptr; // "LVDigSigHFT" 1
    const host::Table* digSig = nullptr;   // the host's "DigSigHFT" 1
    const host::Table* forms = nullptr;    // "Forms" 0x10002
    host::AVToolBar toolbar = nullptr;
    host::AVToolButton button = nullptr;
    host::ToolRec tool{};        // registered once the host has started; the host keeps the pointer
    std::int16_t toolActive = 0; // the Verifier tool is the host's active tool
};
PluginState& State();

using lvplugin::LogStoppedException;
using lvplugin::RunGuarded;
using lvplugin::ShowMessage;
using lvplugin::WrapCallback;

// Atom of "lumi:lumivane_KAVELMOR_Verifier", kept in the state (also the button's and tool's name).
host::Atom VerifierGetExtensionName();
// The owner this plug-in passes to host registrations.
void* ExtensionOwner();

} // namespace verifierplugin

#endif
