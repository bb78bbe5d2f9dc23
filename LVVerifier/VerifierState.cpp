// The plug-in's process-wide state and the helpers its parts share: below the lifecycle
// (VerifierPlugin.cpp), which includes the parts.
#include "VerifierState.h"

namespace verifierplugin {

PluginState& State() {
    static PluginState state;
    return state;
}

host::Atom VerifierGetExtensionName() {
    State().extensionName = host::AtomFromString("lumi:lumivane_KAVELMOR_Verifier");
    return State().extensionName;
}

void* ExtensionOwner() { return lvplugin::OwnerOf(State().extensionName); }

} // namespace verifierplugin
