// The plug-in's process-wide state and the helpers its parts share: below the lifecycle
// (StamperPlugin.cpp), which includes the parts.
#include "StamperState.h"

#include <cstdint>

namespace stamperplugin {

PluginState& State() {
    static PluginState state;
    return state;
}

host::Atom StamperGetExtensionName() {
    State().extensionName = host::AtomFromString("lumi:lumivane_KAVELMOR_Stamper");
    return State().extensionName;
}

void SetGenerationMode(std::uint32_t mode) { State().generationMode = mode; }
std::uint32_t GetGenerationMode() { return State().generationMode; }
bool IsPlacingStamp() { return (State().placing & 0xFF) != 0; }
void SetPlacing(bool placing) { State().placing = placing ? 1 : 0; }
void SetStampToolActive(bool active) { State().stampToolActive = active ? 1 : 0; }
bool IsStampToolActive() { return State().stampToolActive != 0; }
void InitStamperState() {
    State().toolAtom = host::AtomFromString("lumi:lumivane_KAVELMOR_Stamper");
    State().placing = 0;
    State().stampToolActive = 0;
}

} // namespace stamperplugin
