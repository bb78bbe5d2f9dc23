// The Stamper plug-in's process-wide state and the small helpers its parts share.
//
// The host loads the plug-in through PlugInMain (its only export) and calls its four steps in
// order: export (the "LVStamperHFT" server), import/replace/register (host check, satellite
// library, the tables it needs: without "LVDigSigHFT" it does not load), init (format tables,
// mouse hook, toolbar, error log) and, at exit, unload. Everything runs on the host's
// user-interface thread; nothing is locked. Every procedure the host or another plug-in calls
// switches to this module's state for its duration (RunGuarded).
#ifndef LVSTAMPEREX_STAMPERSTATE_H
#define LVSTAMPEREX_STAMPERSTATE_H

#include "Afx.h"
#include "HostAbi.h"
#include "HostApi.h"
#include "ModuleState.h"
#include "PluginEntry.h"

#include <cstdint>

namespace stamperplugin {

// The generation under way, as the signature handler reads it while it signs.
enum GenerationMode : std::uint32_t { kIdle = 0, kVisible = 1, kInvisible = 2, kExtension = 3 };

struct PluginState {
    void* mainWindow = nullptr;                 // the host's main window (owner of boxes without a document)
    void* moduleInstance = nullptr;             // this module as the host loaded it
    host::Atom extensionName = host::kNullAtom; // "lumi:lumivane_KAVELMOR_Stamper"
    host::Atom toolAtom = host::kNullAtom;      // the stamp tool's type (the same name)
    host::HFTServer server = nullptr;
    const host::Table* ownTable = nullptr;    // "LVStamperHFT" 1, as other plug-ins see it
    const host::Table* lvDigSig = nullptr;    // "LVDigSigHFT" 1
    const host::Table* digSig = nullptr;      // the host's "DigSigHFT" 1
    const host::Table* forms = nullptr;       // "Forms" 0x10002
    const host::Table* debugWindow = nullptr; // "ADBE:DebugWindow" 2, may be absent
    std::uint32_t generationMode = kIdle;
    std::int32_t placing = 0;         // 1 while a temporary seal figure waits on a page
    std::int32_t stampToolActive = 0; // the stamp tool is the host's active tool
    host::AVToolBar toolbar = nullptr;
    host::AVToolButton generateButton = nullptr;
    host::AVToolButton extendButton = nullptr;
    host::AVToolButton preferencesButton = nullptr;
    host::AVToolButton logButton = nullptr;
};
PluginState& State();

using lvplugin::LogStoppedException;
using lvplugin::RunGuarded;
using lvplugin::ShowMessage;
using lvplugin::WrapCallback;

// Atom of "lumi:lumivane_KAVELMOR_Stamper", kept in the state.
host::Atom StamperGetExtensionName();

void SetGenerationMode(std::uint32_t mode);
std::uint32_t GetGenerationMode();
bool IsPlacingStamp();
void SetPlacing(bool placing);
void SetStampToolActive(bool active);
bool IsStampToolActive();
// The tool atom set; the placing and tool-active flags cleared.
void InitStamperState();

} // namespace stamperplugin

#endif
