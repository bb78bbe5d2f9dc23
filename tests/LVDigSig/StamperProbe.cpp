// Test plug-in "StamperProbe": stands in for the Stamper beside the real signature-handler
// plug-in. It serves "LVStamperHFT" (selector 4 clears the placement, 5 cancels it; both only
// logged) and, as another plug-in would, calls the signature-handler plug-in's "LVDigSigHFT"
// from toolbar buttons, logging what it finds as transcript lines of kind "Event":
//   probe:Env, probe:Data      selectors 1 and 2: "env set" / "env null", "data set" / "data null"
//   probe:Record               selector 4 for the active document, twice: its document, the
//                              documents of its previous and next records, was-dirty, flags
//                              and "same" when both answers are one record
//   probe:Chain                the chain of records through the active one, oldest first
//   probe:Skip                 sets flag 512 (skip the next change) on the active record
//   probe:Version2             asks for LVDigSigHFT version 2
//   probe:Hint, probe:Figures  selectors 5 (true) and 6
//   probe:Menus                the Help menu: each item, its submenu's items in braces
//   probe:Sign                 generation mode LVPROBE_MODE (2 when unset), DigSigHFT 12 on the
//                              first signature field of the active document, mode 0 again; logs
//                              "sign <answer> flags <2|4|8 set> failure <code>"; with
//                              LVPROBE_LONGER_FILE=N the host's file length (DigSigHFT 54)
//                              answers N bytes more during that call, so the signed ranges run
//                              past the end of the saved file
//   probe:Owner                "owner <hex>" of the record's cached owner password, or "owner none"
//   probe:Validate             DigSigHFT 16 on every signature field of the active document, in
//                              order, as a viewer's validate command does; per field "validate
//                              <T> state <answer> result <status> <validity> <revocation> <chain>"
//                              with the result stored in the record's stamp ("result none" for a
//                              legacy or missing stamp); with LVPROBE_VALIDATE_FLAGS=N the record
//                              flags N are set during the calls and cleared afterwards
//   probe:Touch                the active document is changed in memory (host flags 1 and 4)
//   probe:Marks                per signature field "marks <T> n1 <object number> n3 <object number>"
//                              of the layers its seal's "FRM" form names ("none" without a seal)
//   probe:EnterModal           the host's modal state entered (AcroView 36), as a dialog of another
//                              plug-in holds it; probe:LeaveModal leaves it (AcroView 38)
// With LVPROBE_HELP_MENUS set, its init (which runs before the signature plug-in's, by file
// name) puts an item of its own into the Help menu's "AboutExtensions" and "UsingExtensions", as
// another vendor's plug-in would.
#include "AcrobatDocumentInfo.h"
#include "HostAbi.h"
#include "TestPlugin.h"
#include "LVDataManager.h"
#include "DocTimeStamp.h"
#include "HostCalls.h"
#include "PluginTables.h"
#include "TimeStamp.h"
#include "VESKO3161TimeStamp.h"
#include "UiBroker.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
using namespace host;

const char* const kName = "StamperProbe";
const Table* gDigSig = nullptr;
const Table* gHostDigSig = nullptr; // the host's "DigSigHFT"
template <typename Fn>
Fn HostDigSig(std::uint32_t selector) {
    return testplugin::Slot<Fn>(gHostDigSig, selector);
}

void Event(const std::string& what) { testplugin::Event(kName, what); }
// A slot of the signature-handler plug-in's table, typed as that plug-in serves it.
template <auto Selector>
host::ProcType<Selector> DigSig() {
    return testplugin::Slot<host::ProcType<Selector>>(gDigSig, Selector);
}

// ---- LVStamperHFT ----
std::int32_t gMode = 0;
std::int32_t GetMode() { return gMode; }
void ClearPlacing() { Event("LVStamperHFT 4"); }
void CancelPlacement(bool ask) { Event(std::string("LVStamperHFT 5 ") + (ask ? "ask" : "no question")); }
const Table* Provide(HFTServer server, std::uint32_t version, void*) {
    static Table* t = nullptr;
    if (version != 1) return nullptr;
    if (t == nullptr) {
        t = Call<support::kNewHFT>(server, 6);
        auto put = Slot<support::kReplaceEntry>();
        put(t, 1, reinterpret_cast<void*>(&GetMode), 0);
        put(t, 4, reinterpret_cast<void*>(&ClearPlacing), 0);
        put(t, 5, reinterpret_cast<void*>(&CancelPlacement), 0);
    }
    return t;
}

// ---- what the buttons report ----
PDDoc ActiveDoc() {
    AVDoc av = Call<view::kGetActiveDoc>();
    return av == nullptr ? nullptr : Call<view::kDocGetPDDoc>(av);
}
std::string DocName(PDDoc doc) {
    if (doc == nullptr) return "(none)";
    std::string out = "?";
    HOST_DURING
    FileHandle file = Call<pdmodel::kDocGetFile>(doc);
    PathName path = Call<support::kFileAcquirePath>(file);
    char name[260] = {};
    Call<support::kPathGetFileName>(path, name, sizeof name);
    Call<support::kPathRelease>(path);
    out = name;
    HOST_HANDLER
    out = "(closed)";
    HOST_END_HANDLER
    return out;
}
std::string RecordName(const AcrobatDocumentInfo* r) { return r == nullptr ? "-" : DocName(r->GetPDDoc()); }

AcrobatDocumentInfo* RecordOf(PDDoc doc) { return DigSig<lvdigsighft::kGetDocumentInfo>()(doc); }

template <typename Fn>
void Guarded(const char* what, Fn fn) {
    try {
        fn();
    } catch (const HostRaise& e) {
        Event(std::string(what) + " host error " + std::to_string(e.code));
    } catch (...) {
        Event(std::string(what) + " failed");
    }
}

void OnEnv(void*) {
    Guarded("env", [] { Event(DigSig<lvdigsighft::kGetStamperEnv>()() != nullptr ? "env set" : "env null"); });
}
void OnData(void*) {
    Guarded("data", [] { Event(DigSig<lvdigsighft::kGetDataManager>()() != nullptr ? "data set" : "data null"); });
}
void OnRecord(void*) {
    Guarded("record", [] {
        PDDoc doc = ActiveDoc();
        AcrobatDocumentInfo* r = RecordOf(doc);
        AcrobatDocumentInfo* again = RecordOf(doc);
        char flags[16];
        std::snprintf(flags, sizeof flags, "%u", r->TestFlags(AcrobatDocumentInfo::kActiveForSigning) ? 32u : 0u);
        Event("record " + RecordName(r) + " prev " + RecordName(r->GetPrevious()) + " next " +
              RecordName(r->GetNext()) + " dirty " + (r->WasDirty() ? "1" : "0") + " active " + flags + " skip " +
              (r->TestFlags(AcrobatDocumentInfo::kSkipNextNotification) ? "1" : "0") +
              (again == r ? " same" : " different"));
    });
}
void OnChain(void*) {
    Guarded("chain", [] {
        AcrobatDocumentInfo* r = RecordOf(ActiveDoc());
        while (r->GetPrevious() != nullptr)
            r = r->GetPrevious();
        std::string text = "chain";
        for (AcrobatDocumentInfo* p = nullptr; r != nullptr; p = r, r = r->GetNext()) {
            if (r->GetPrevious() != p) text += " (broken)";
            text += " " + RecordName(r);
        }
        Event(text);
    });
}
void OnSkip(void*) {
    Guarded("skip", [] { RecordOf(ActiveDoc())->SetFlags(AcrobatDocumentInfo::kSkipNextNotification); });
}
void OnVersion2(void*) {
    Guarded("version2", [] {
        const Table* t = Call<core::kGetHFT>(AtomFromString("LVDigSigHFT"), 2);
        Event(t == nullptr ? "version 2 null" : "version 2 table");
    });
}
void OnHint(void*) {
    Guarded("hint", [] {
        DigSig<lvdigsighft::kSetHintShowAgain>()(true);
        Event("hint done");
    });
}
void OnFigures(void*) {
    Guarded("figures", [] {
        DigSig<lvdigsighft::kRemoveTemporaryFigures>()();
        Event("figures done");
    });
}

bool FirstField(PDDoc, CosObj field, void* data) {
    *static_cast<CosObj*>(data) = field;
    return false;
}
// The host's file length, stretched while a signing runs with LVPROBE_LONGER_FILE.
std::int64_t (*gFileLength)(FileHandle) = nullptr;
std::int64_t gLonger = 0;
std::int64_t LongerFileLength(FileHandle file) { return gFileLength(file) + gLonger; }
void ReplaceHostDigSig(std::uint32_t selector, void* proc) {
    Call<support::kReplaceEntry>(const_cast<Table*>(gHostDigSig), selector, proc, 0);
}

void OnSign(void*) {
    Guarded("sign", [] {
        PDDoc doc = ActiveDoc();
        CosObj field{};
        HostDigSig<void (*)(PDDoc, bool (*)(PDDoc, CosObj, void*), void*)>(digsig::kEnumFields)(doc, &FirstField,
                                                                                                &field);
        const char* mode = std::getenv("LVPROBE_MODE");
        gMode = mode != nullptr ? std::atoi(mode) : 2;
        const char* longer = std::getenv("LVPROBE_LONGER_FILE");
        gLonger = longer != nullptr ? std::atoll(longer) : 0;
        if (gLonger != 0) {
            gFileLength = HostDigSig<std::int64_t (*)(FileHandle)>(digsig::kFileLength);
            ReplaceHostDigSig(digsig::kFileLength, reinterpret_cast<void*>(&LongerFileLength));
        }
        auto restore = [] {
            gMode = 0;
            if (gLonger != 0) ReplaceHostDigSig(digsig::kFileLength, reinterpret_cast<void*>(gFileLength));
        };
        bool ok = false;
        try {
            ok = HostDigSig<bool (*)(PDDoc, CosObj, Atom)>(digsig::kSignField)(doc, field,
                                                                               AtomFromString("lumi_VESKO.KAVELMOR"));
        } catch (...) {
            restore();
            throw;
        }
        restore();
        // As the Stamper does: the stamp left by the signing is taken and deleted.
        if (auto* data = DigSig<lvdigsighft::kGetDataManager>()()) {
            delete data->GetLastTimeStamp();
            data->SetLastTimeStamp(nullptr);
        }
        AcrobatDocumentInfo* r = RecordOf(doc);
        std::string flags;
        for (std::uint32_t f : {2u, 4u, 8u})
            if (r->TestFlags(f)) flags += (flags.empty() ? "" : "|") + std::to_string(f);
        Event(std::string("sign ") + (ok ? "1" : "0") + " flags " + (flags.empty() ? "0" : flags) + " failure " +
              std::to_string(r->GetFailureCode()));
    });
}

void OnOwner(void*) {
    Guarded("owner", [] {
        std::uint8_t password[32] = {};
        int length = sizeof password;
        if (!RecordOf(ActiveDoc())->GetOwnerPassword(password, length) || length == 0) {
            Event("owner none");
            return;
        }
        std::string hex;
        char two[3];
        for (int i = 0; i < length; ++i) {
            std::snprintf(two, sizeof two, "%02x", password[i]);
            hex += two;
        }
        Event("owner " + hex);
    });
}

bool AllFields(PDDoc, CosObj field, void* data) {
    static_cast<std::vector<CosObj>*>(data)->push_back(field);
    return true;
}
// The result a stamp keeps, by its contents kind (2 RFC 3161 token, 3 document time stamp).
std::string StoredResult(TimeStamp* stamp) {
    const VerifyResult* r = nullptr;
    if (stamp != nullptr && stamp->GetFormatVersionMajor() == 2)
        r = &static_cast<VESKO3161TimeStamp*>(stamp)->m_verifyResult;
    if (stamp != nullptr && stamp->GetFormatVersionMajor() == 3) r = &static_cast<DocTimeStamp*>(stamp)->m_verifyResult;
    if (r == nullptr) return "none";
    return std::to_string(r->status) + " " + std::to_string(r->validity) + " " + std::to_string(r->revocation) + " " +
           std::to_string(r->chain);
}
void OnValidate(void*) {
    Guarded("validate", [] {
        PDDoc doc = ActiveDoc();
        std::vector<CosObj> fields;
        HostDigSig<void (*)(PDDoc, bool (*)(PDDoc, CosObj, void*), void*)>(digsig::kEnumFields)(doc, &AllFields,
                                                                                                &fields);
        const char* flagText = std::getenv("LVPROBE_VALIDATE_FLAGS");
        const std::uint32_t flags = flagText != nullptr ? static_cast<std::uint32_t>(std::atoi(flagText)) : 0;
        AcrobatDocumentInfo* r = RecordOf(doc);
        if (flags != 0) r->SetFlags(flags);
        for (CosObj field : fields) {
            const std::int32_t state =
                HostDigSig<std::int32_t (*)(CosObj, AVPageView, std::int32_t, std::int32_t, std::int32_t,
                                            std::int32_t)>(digsig::kValidate)(field, nullptr, 0, 0, 0, 0);
            Event("validate " + lvhost::StringValue(lvhost::DictGet(field, "T")) + " state " + std::to_string(state) +
                  " result " + StoredResult(RecordOf(doc)->FindTimeStampByField(field)));
        }
        if (flags != 0) RecordOf(doc)->ClearFlags(flags);
    });
}
// The object number behind a layer name of the seal's "FRM" resources, "none" when there is none.
std::string LayerNumber(CosObj field, const char* layer) {
    CosObj at = field;
    for (const char* key : {"AP", "N", "Resources", "XObject", "FRM", "Resources", "XObject", layer}) {
        const host::CosType type = lvhost::CosType(at);
        if (type != host::kCosDict && type != host::kCosStream) return "none";
        at = lvhost::DictGet(at, key);
    }
    return lvhost::CosType(at) == host::kCosNull ? "none" : std::to_string(lvhost::ObjNum(at));
}
void OnMarks(void*) {
    Guarded("marks", [] {
        std::vector<CosObj> fields;
        HostDigSig<void (*)(PDDoc, bool (*)(PDDoc, CosObj, void*), void*)>(digsig::kEnumFields)(ActiveDoc(), &AllFields,
                                                                                                &fields);
        for (CosObj field : fields)
            Event("marks " + lvhost::StringValue(lvhost::DictGet(field, "T")) + " n1 " + LayerNumber(field, "n1") +
                  " n3 " + LayerNumber(field, "n3"));
    });
}
void OnEnterModal(void*) {
    Guarded("modal", [] {
        Call<view::kBeginModal>(1);
        Event("modal entered");
    });
}
void OnLeaveModal(void*) {
    Guarded("modal", [] {
        Call<view::kEndModal>();
        Event("modal left");
    });
}
void OnTouch(void*) {
    Guarded("touch", [] {
        PDDoc doc = ActiveDoc();
        lvhost::DocSetFlags(doc, lvhost::DocFlags(doc) | kDocNeedsSave | kDocModifiedSinceOpen);
    });
}
std::string AtomText(Atom a) {
    const char* s = AtomGetString(a);
    return s == nullptr ? "" : s;
}
void OnMenus(void*) {
    Guarded("menus", [] {
        AVMenubar bar = Call<view::kGetMenubar>();
        AVMenu help = Call<view::kMenubarAcquireMenuByName>(bar, "Help");
        std::string text = "Help:";
        const std::int32_t n = Call<view::kMenuGetItemCount>(help);
        for (std::int32_t i = 0; i < n; ++i) {
            AVMenuItem item = Call<view::kMenuAcquireItemByIndex>(help, i);
            text += " " + AtomText(Call<view::kMenuItemGetName>(item));
            if (AVMenu sub = Call<view::kMenuItemGetSubmenu>(item)) {
                text += "{";
                const std::int32_t m = Call<view::kMenuGetItemCount>(sub);
                for (std::int32_t j = 0; j < m; ++j) {
                    AVMenuItem s = Call<view::kMenuAcquireItemByIndex>(sub, j);
                    text += (j == 0 ? "" : " ") + AtomText(Call<view::kMenuItemGetName>(s));
                }
                text += "}";
            }
        }
        Event(text);
    });
}

void AddButton(const char* name, ExecuteProc proc) { testplugin::AddButton(name, proc); }

// Puts an item of another vendor into the Help submenu `name` (which the host shows).
void AddVendorItem(const char* name, const char* item) {
    AVMenubar bar = Call<view::kGetMenubar>();
    AVMenu help = Call<view::kMenubarAcquireMenuByName>(bar, "Help");
    const std::int32_t n = Call<view::kMenuGetItemCount>(help);
    for (std::int32_t i = 0; i < n; ++i) {
        AVMenuItem it = Call<view::kMenuAcquireItemByIndex>(help, i);
        if (AtomText(Call<view::kMenuItemGetName>(it)) != name) continue;
        AVMenu sub = Call<view::kMenuItemGetSubmenu>(it);
        auto newItem = Slot<view::kMenuItemNew>();
        Call<view::kMenuAddItem>(sub, newItem(item, item, nullptr, false, 0, 0, nullptr, nullptr), 9999);
        return;
    }
    Event(std::string("no Help submenu ") + name);
}

bool ExportHFTs() {
    Call<support::kNewHFTServer>("LVStamperHFT", &Provide, nullptr, nullptr);
    return true;
}
bool ImportReplaceAndRegister() {
    gHostDigSig = Call<core::kGetHFT>(AtomFromString("DigSigHFT"), 1);
    gDigSig = Call<core::kGetHFT>(AtomFromString("LVDigSigHFT"), 1);
    if (gDigSig == nullptr) {
        Event("no LVDigSigHFT");
    } else {
        // The signature plug-in has imported, not yet initialised: no settings object yet.
        Event(DigSig<lvdigsighft::kGetStamperEnv>()() != nullptr ? "env at import set" : "env at import null");
    }
    return true;
}
bool Init() {
    if (std::getenv("LVPROBE_HELP_MENUS") != nullptr) {
        AddVendorItem("AboutExtensions", "other:About");
        AddVendorItem("UsingExtensions", "other:Manual");
    }
    AddButton("probe:Env", &OnEnv);
    AddButton("probe:Data", &OnData);
    AddButton("probe:Record", &OnRecord);
    AddButton("probe:Chain", &OnChain);
    AddButton("probe:Skip", &OnSkip);
    AddButton("probe:Version2", &OnVersion2);
    AddButton("probe:Hint", &OnHint);
    AddButton("probe:Figures", &OnFigures);
    AddButton("probe:Menus", &OnMenus);
    AddButton("probe:Sign", &OnSign);
    AddButton("probe:Owner", &OnOwner);
    AddButton("probe:Validate", &OnValidate);
    AddButton("probe:Touch", &OnTouch);
    AddButton("probe:Marks", &OnMarks);
    AddButton("probe:EnterModal", &OnEnterModal);
    AddButton("probe:LeaveModal", &OnLeaveModal);
    return true;
}
bool Unload() { return true; }

} // namespace

extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion, std::uint32_t* version,
                                                                  host::SetupProc* setup, void*) {
    return testplugin::AnswerPlugInMain<&kName, &ExportHFTs, &ImportReplaceAndRegister, &Init, &Unload>(hostVersion,
                                                                                                        version, setup);
}
