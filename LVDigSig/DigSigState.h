// The signature-handler plug-in's process-wide state and the small helpers its parts share.
//
// The plug-in is loaded by the host through PlugInMain (its only export). The host then calls its
// four steps in order: export (the "LVDigSigHFT" server), import/replace/register (host check,
// resource libraries, imported tables, the signature handler), init (Help items, notifications,
// logs, settings, message window) and, at exit, unload. Everything here runs on the host's
// user-interface thread; nothing is locked. Every procedure the host or another plug-in calls
// switches to this module's state for its duration (DigSigCallback).
#ifndef LVDIGSIG_DIGSIGSTATE_H
#define LVDIGSIG_DIGSIGSTATE_H

#include "Afx.h"
#include "HostAbi.h"
#include "ModuleState.h"
#include "PluginEntry.h"
#include "FoundationStrings.h"

#include <initializer_list>

class MessageRootingWnd;
class StamperEnvWindows;

namespace digsigplugin {

struct PluginState {
    void* mainWindow = nullptr;     // the host's main window (the desktop window when it gave none)
    void* moduleInstance = nullptr; // this module as the host loaded it
    host::Atom extensionName = host::kNullAtom;
    host::HFTServer server = nullptr;
    const host::Table* digSigTable = nullptr;  // "DigSigHFT" 1
    const host::Table* ownTable = nullptr;     // "LVDigSigHFT" 1, as other plug-ins see it
    const host::Table* stamperTable = nullptr; // "LVStamperHFT" 1
    const host::Table* formsTable = nullptr;   // "Forms" 0x10002
    StamperEnvWindows* settings = nullptr;     // made at init, deleted at unload
    MessageRootingWnd* messageWindow = nullptr;
};
PluginState& State();

// The owner this plug-in passes to host registrations (notifications, handler, menu items).
void* ExtensionOwner();
using lvplugin::WrapCallback;

// Atom of "VESKO:LVStamperEX", kept in the state.
host::Atom DigSigGetExtensionName();

// A resource string in which each "%s" or "%d" takes the next argument (a number comes written as
// text; a missing argument leaves an empty text) and "%%" is a percent sign; every other "%" stays
// as it is. Texts may come from a satellite language library, so they are never used as printf
// formats.
CString FormatResourceText(UINT id, std::initializer_list<const char*> args = {});
// A message box with the product caption (string 5108); answers the button.
int ShowMessage(HWND owner, UINT id, UINT type, std::initializer_list<const char*> args = {});

// Runs a procedure that the host or another plug-in called: under this module's state, with
// every exception stopped here (written to the error log when it is open, with string 5109 and
// its code: the LVException code, 101 for memory, 109 for a host error) so that none crosses the
// host's frame. Answers false when one was stopped.
template <typename Fn>
bool RunGuarded(Fn fn) {
    return lvplugin::RunGuarded(fn, IDS_ERROR_OCCURRED);
}
void LogStoppedException(int code);

} // namespace digsigplugin

#endif
