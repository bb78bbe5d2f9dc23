// The frame the three test plug-ins share: PlugInMain, the set-up that imports the host's tables
// and the handshake. Each plug-in defines its name and its four steps; every step it takes is a
// transcript line of kind "Event", so tests read the host's order from the transcript.
#ifndef TESTS_ACROHOST_TESTPLUGIN_H
#define TESTS_ACROHOST_TESTPLUGIN_H

#include "HostAbi.h"
#include "UiBroker.h"

#include <string>

namespace testplugin {

extern const char* const kName;
bool ExportHFTs();
bool ImportReplaceAndRegister();
bool Init();
bool Unload();

inline void Event(const std::string& what) { LVUIRecord("Event", "", (std::string(kName) + " " + what).c_str(), 0, 1); }

template <typename Fn>
Fn Slot(const char* table, std::uint32_t selector) {
    return host::TableSlot<Fn>(table, selector);
}

// A table by name through Core 10; null when the host has none.
inline const host::Table* GetHFT(const char* name) {
    return Slot<const host::Table* (*)(host::Atom, std::uint32_t)>("Core", host::core::kGetHFT)(
        host::AtomFromString(name), 1);
}

} // namespace testplugin

#endif
