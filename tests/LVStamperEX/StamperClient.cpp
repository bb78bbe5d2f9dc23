// Test plug-in "StamperClient": asks the real Stamper's "LVStamperHFT" as the signature-handler
// and Verifier plug-ins do, from toolbar buttons, and logs what it finds as transcript lines of
// kind "Event" ("StamperClient <what>"):
//   client:Mode      selector 1: "mode <n>"
//   client:Placing   selector 3: "placing <0|1>"
//   client:Clear     selector 4, then 3: "cleared placing <0|1>"
//   client:Cancel    selector 5 with no question: "cancelled"
//   client:Version2  "version 2 null" / "version 2 table"
//   client:Twice     the table asked for twice: "same" / "different"
//   client:Annots    the annotations of page 0 of the active document: "annots <n>", then for each
//                    "annot <subtype> rect <left> <bottom> <right> <top> bbox <width> <height>"
//                    (whole units, rounded; bbox of the normal appearance, 0 0 without one)
//   client:Cursor    the host's cursor: "cursor <n>"
// With LVCLIENT_VERIFY set, its init (which runs before the Stamper's, by file name) makes the
// toolbar "lumi:lumivane_KAVELMOR_Stamper" and puts the Verifier's button on it, as the Verifier
// plug-in does when it is loaded first.
#include "HostAbi.h"
#include "TestPlugin.h"
#include "HostApi.h"
#include "HostSlots.h"
#include "UiBroker.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
using namespace host;

const char* const kName = "StamperClient";

void Event(const std::string& what) { testplugin::Event(kName, what); }

const Table* Stamper(std::uint32_t version) { return Call<core::kGetHFT>(AtomFromString("LVStamperHFT"), version); }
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

Atom Key(const char* name) { return AtomFromString(name); }
CosObj Get(CosObj dict, const char* key) { return Call<cos::kDictGet>(dict, Key(key)); }
CosType TypeOf(CosObj obj) { return obj.a == 0 ? kCosNull : Call<cos::kObjGetType>(obj); }
std::int32_t Length(CosObj array) { return Call<cos::kArrayLength>(array); }
CosObj At(CosObj array, std::int32_t i) { return Call<cos::kArrayGet>(array, i); }
long Whole(CosObj number) {
    const Fixed f = Call<cos::kFixedValue>(number);
    return std::lround(f / 65536.0);
}

void OnAnnots(void*) {
    Guarded("annots", [] {
        AVDoc doc = Call<view::kGetActiveDoc>();
        if (doc == nullptr) return Event("annots none");
        PDDoc pd = Call<view::kDocGetPDDoc>(doc);
        PDPage page = Call<pdmodel::kDocAcquirePage>(pd, 0);
        CosObj annots = Get(Call<pdmodel::kPageGetCos>(page), "Annots");
        const std::int32_t n = TypeOf(annots) == kCosArray ? Length(annots) : 0;
        Event("annots " + std::to_string(n));
        for (std::int32_t i = 0; i < n; ++i) {
            CosObj a = At(annots, i);
            const std::string subtype = AtomGetString(Call<cos::kNameValue>(Get(a, "Subtype")));
            CosObj r = Get(a, "Rect");
            std::string line = "annot " + subtype + " rect";
            for (int k = 0; k < 4; ++k)
                line += " " + std::to_string(Whole(At(r, k)));
            long w = 0, h = 0;
            CosObj appearances = Get(a, "AP");
            CosObj ap = TypeOf(appearances) == kCosDict ? Get(appearances, "N") : CosObj{};
            if (TypeOf(ap) == kCosStream) {
                CosObj box = Get(Call<cos::kStreamDict>(ap), "BBox");
                w = Whole(At(box, 2)) - Whole(At(box, 0));
                h = Whole(At(box, 3)) - Whole(At(box, 1));
            }
            Event(line + " bbox " + std::to_string(w) + " " + std::to_string(h));
        }
        Call<pdmodel::kPageRelease>(page);
    });
}

void OnCursor(void*) {
    Guarded("cursor", [] { Event("cursor " + std::to_string(Call<view::kGetCursor>())); });
}

void AddButton(const char* name, ExecuteProc proc) { testplugin::AddButton(name, proc); }

bool ExportHFTs() { return true; }
bool ImportReplaceAndRegister() { return true; }
bool Init() {
    if (std::getenv("LVCLIENT_VERIFY") != nullptr) {
        const char* name = "lumi:lumivane_KAVELMOR_Stamper";
        AVToolBar bar = Call<view::kToolBarNew>(name, "lumivane KAVELMOR");
        auto verify =
            Call<view::kToolButtonNew>(AtomFromString("lumi:lumivane_KAVELMOR_Verifier"), nullptr, false, false);
        Call<view::kToolBarAddButton>(bar, verify, false, nullptr);
    }
    AddButton("client:Mode", &OnMode);
    AddButton("client:Placing", &OnPlacing);
    AddButton("client:Clear", &OnClear);
    AddButton("client:Cancel", &OnCancel);
    AddButton("client:Version2", &OnVersion2);
    AddButton("client:Twice", &OnTwice);
    AddButton("client:Annots", &OnAnnots);
    AddButton("client:Cursor", &OnCursor);
    return true;
}
bool Unload() { return true; }

} // namespace

extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion, std::uint32_t* version,
                                                                  host::SetupProc* setup, void*) {
    return testplugin::AnswerPlugInMain<&kName, &ExportHFTs, &ImportReplaceAndRegister, &Init, &Unload>(hostVersion,
                                                                                                        version, setup);
}
