// Test plug-in "StamperClient": asks the real Stamper's "LVStamperHFT" as the signature-handler
// and Verifier plug-ins do, from toolbar buttons, and logs what it finds as transcript lines of
// kind "Event" ("StamperClient <what>"):
//   client:Mode      selector 1: "mode <n>"
//   client:Placing   selector 3: "placing <0|1>"
//   client:Clear     selector 4, then 3: "cleared placing <0|1>"
//   client:Cancel    selector 5 with no question: "cancelled"
//   client:Version2  "version 2 null" / "version 2 table"
//   client:Twice     the table asked for twice: "same" / "different"
// With LVCLIENT_VERIFY set, its init (which runs before the Stamper's, by file name) makes the
// toolbar "lumi:lumivane_KAVELMOR_Stamper" and puts the Verifier's button on it, as the Verifier
// plug-in does when it is loaded first.
#include "HostAbi.h"
#include "TestPlugin.h"
#include "HostApi.h"
#include "UiBroker.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
using namespace host;

const char* const kName = "StamperClient";

void Event(const std::string& what) { testplugin::Event(kName, what); }

template <typename Fn>
Fn S(const char* table, std::uint32_t selector) {
    return TableSlot<Fn>(table, selector);
}

const Table* Stamper(std::uint32_t version) {
    return S<const Table* (*)(Atom, std::uint32_t)>("Core", core::kGetHFT)(AtomFromString("LVStamperHFT"), version);
}
template <typename Fn>
Fn Entry(std::uint32_t selector) {
    return testplugin::Slot<Fn>(Stamper(1), selector);
}

template <typename Fn>
void Guarded(const char* what, Fn fn) {
    try {
        fn();
    } catch (...) {
        Event(std::string(what) + " failed");
    }
}

void OnMode(void*) {
    Guarded("mode", [] { Event("mode " + std::to_string(Entry<std::uint32_t (*)()>(1)())); });
}
void OnPlacing(void*) {
    Guarded("placing", [] { Event(std::string("placing ") + (Entry<bool (*)()>(3)() ? "1" : "0")); });
}
void OnClear(void*) {
    Guarded("clear", [] {
        Entry<void (*)()>(4)();
        Event(std::string("cleared placing ") + (Entry<bool (*)()>(3)() ? "1" : "0"));
    });
}
void OnCancel(void*) {
    Guarded("cancel", [] {
        Entry<void (*)(bool)>(5)(false);
        Event("cancelled");
    });
}
void OnVersion2(void*) {
    Guarded("version2", [] { Event(Stamper(2) == nullptr ? "version 2 null" : "version 2 table"); });
}
void OnTwice(void*) {
    Guarded("twice", [] {
        const Table* a = Stamper(1);
        const Table* b = Stamper(1);
        Event(a != nullptr && a == b ? "same" : "different");
    });
}

void AddButton(const char* name, ExecuteProc proc) { testplugin::AddButton(name, proc); }

bool ExportHFTs() { return true; }
bool ImportReplaceAndRegister() { return true; }
bool Init() {
    if (std::getenv("LVCLIENT_VERIFY") != nullptr) {
        const char* name = "lumi:lumivane_KAVELMOR_Stamper";
        AVToolBar bar = S<AVToolBar (*)(const char*, const char*)>("AcroView", 348)(name, "lumivane KAVELMOR");
        auto verify = S<AVToolButton (*)(Atom, const void*, bool, bool)>("AcroView", 169)(
            AtomFromString("lumi:lumivane_KAVELMOR_Verifier"), nullptr, false, false);
        S<void (*)(AVToolBar, AVToolButton, bool, AVToolButton)>("AcroView", 165)(bar, verify, false, nullptr);
    }
    AddButton("client:Mode", &OnMode);
    AddButton("client:Placing", &OnPlacing);
    AddButton("client:Clear", &OnClear);
    AddButton("client:Cancel", &OnCancel);
    AddButton("client:Version2", &OnVersion2);
    AddButton("client:Twice", &OnTwice);
    return true;
}
bool Unload() { return true; }

bool Handshake(std::uint32_t version, HandshakeRecord* record) {
    return testplugin::Handshake(version, record, kName, &ExportHFTs, &ImportReplaceAndRegister, &Init, &Unload);
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion, std::uint32_t* version,
                                                                  host::SetupProc* setup, void*) {
    return testplugin::AnswerPlugInMain(hostVersion, version, setup, &Handshake);
}
