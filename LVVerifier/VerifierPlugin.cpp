// The plug-in's lifecycle: PlugInMain, the handshake, the host's four steps, LVVerifierHFT, the
// Verify Time-Stamp button and the Verifier tool.
#include "VerifierPlugin.h"

#include "PluginEntry.h"

#include "DebugLogDirector.h"
#include "LVDateAndTimeFormat.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LogDirector.h"
#include "StamperEnv.h"
#include "VerifyCommand.h"

#include <climits>
#include <cstdint>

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

namespace {

using namespace verifierplugin;

constexpr char kToolbarName[] = "lumi:lumivane_KAVELMOR_Stamper";
constexpr char kProductTitle[] = "lumivane KAVELMOR";
constexpr std::int32_t kLabelPriority = 300;
host::Table* gTable = nullptr;

using lvplugin::HostLanguage;
using lvplugin::ImportTable;
using lvplugin::View;

// ---- LVVerifierHFT: no entries, its presence is the message ----

void BuildLVVerifierHFT(host::HFTServer server) {
    HOST_DURING
    gTable = host::TableSlot<host::Table* (*)(host::HFTServer, std::uint32_t)>("AcroSupport", host::support::kNewHFT)(
        server, 0);
    HOST_HANDLER
    gTable = nullptr;
    HOST_END_HANDLER
}

const host::Table* LVVerifierHFTProvider(host::HFTServer server, std::uint32_t version, void*) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (version != 1) return nullptr;
    if (gTable == nullptr) BuildLVVerifierHFT(server);
    return gTable;
}

// ---- the tool ----

void VerifierToolActivate(host::AVTool, bool persistent) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    State().toolActive = persistent ? 1 : 0;
}
void VerifierToolDeactivate(host::AVTool) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    State().toolActive = 0;
}
host::Atom VerifierToolGetType(host::AVTool) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return State().extensionName;
}
bool VerifierToolClick(host::AVTool, host::AVPageView, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return true;
}

void VerifierOnAppInitialized(void*) {
    RunGuarded([] {
        host::ToolRec& tool = State().tool;
        tool = host::ToolRec{};
        tool.size = sizeof(host::ToolRec);
        tool.activate =
            reinterpret_cast<decltype(tool.activate)>(WrapCallback(reinterpret_cast<void*>(&VerifierToolActivate)));
        tool.deactivate =
            reinterpret_cast<decltype(tool.deactivate)>(WrapCallback(reinterpret_cast<void*>(&VerifierToolDeactivate)));
        tool.getType =
            reinterpret_cast<decltype(tool.getType)>(WrapCallback(reinterpret_cast<void*>(&VerifierToolGetType)));
        tool.doClick =
            reinterpret_cast<decltype(tool.doClick)>(WrapCallback(reinterpret_cast<void*>(&VerifierToolClick)));
        View<void (*)(host::AVTool)>(443)(&tool);
    });
}

// ---- the button ----

bool VerifierButtonEnabled(void*) {
    bool enabled = false;
    RunGuarded([&] {
        const bool placing = State().stamper != nullptr && host::TableSlot<bool (*)()>("LVStamperHFT", 3)();
        enabled = !placing && View<host::AVDoc (*)()>(12)() != nullptr;
    });
    return enabled;
}

bool VerifierToolIsActive(void*) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return State().toolActive != 0;
}

// The bytes of a BITMAP resource of this module; null when it is missing.
const void* LoadButtonBitmap(int id) {
    HMODULE own = lvwin32::OwnModule();
    HRSRC found = FindResourceA(own, MAKEINTRESOURCE(id), RT_BITMAP);
    HGLOBAL data = found != nullptr ? LoadResource(own, found) : nullptr;
    return data != nullptr ? LockResource(data) : nullptr;
}

void AddVerifierButton() {
    PluginState& s = State();
    s.button = View<host::AVToolButton (*)(host::Atom, const void*, bool, bool)>(169)(
        s.extensionName, LoadButtonBitmap(3000), true, false);
    View<void (*)(host::AVToolButton, std::int32_t)>(231)(s.button, 3);

    // The Stamper's toolbar, made here when this plug-in starts first; the Stamper reuses it.
    s.toolbar = View<host::AVToolBar (*)(const char*)>(383)(kToolbarName);
    if (s.toolbar == nullptr)
        s.toolbar = View<host::AVToolBar (*)(const char*, const char*)>(348)(kToolbarName, kProductTitle);
    host::ToolbarPositionRecord position{};
    position.size = sizeof position;
    position.title = kProductTitle;
    position.inDoc = 1;
    position.dockedLeft = INT_MAX;
    position.dockedTop = INT_MAX;
    for (bool first : {true, false})
        View<void (*)(const char*, bool, host::ToolbarPositionRecord*)>(534)(kToolbarName, first, &position);

    host::AVToolBar tools = View<host::AVToolBar (*)()>(17)();
    host::AVToolButton anchor = tools == nullptr ? nullptr
                                                 : View<host::AVToolButton (*)(host::AVToolBar, host::Atom)>(163)(
                                                       tools, host::AtomFromString("lumi:lumivane_KAVELMOR_StamperLT"));

    View<void (*)(host::AVToolButton, void*, void*)>(175)(
        s.button, WrapCallback(reinterpret_cast<void*>(&VerifyTimeStampCommand)), nullptr);
    View<void (*)(host::AVToolButton, void*, void*)>(176)(s.button,
                                                          WrapCallback(reinterpret_cast<void*>(&VerifierButtonEnabled)),
                                                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(8)));
    View<void (*)(host::AVToolButton, void*, void*)>(177)(
        s.button, WrapCallback(reinterpret_cast<void*>(&VerifierToolIsActive)), nullptr);

    CString text;
    LoadResourceString(5128, text);
    View<void (*)(host::AVToolButton, const char*)>(214)(s.button, text);
    if (LVPDFTools::GetHostMajorVersion() >= 10) {
        CString labelText;
        LoadResourceString(5260, labelText);
        host::HostText label = host::TableSlot<host::HostText (*)()>("ASExtra", 3)();
        const std::int32_t encoding = View<std::int32_t (*)()>(384)();
        host::TableSlot<void (*)(host::HostText, const char*, std::int32_t)>("ASExtra", 15)(label, labelText, encoding);
        View<void (*)(host::AVToolButton, host::HostText, std::int32_t)>(516)(s.button, label, kLabelPriority);
    }
    View<void (*)(host::AVToolBar, host::AVToolButton, bool, host::AVToolButton)>(165)(s.toolbar, s.button, false,
                                                                                       anchor);
}

// ---- the host's steps ----

bool VerifierExportHFTs() {
    bool ok = false;
    RunGuarded([&] {
        gTable = nullptr;
        State().ownTable = nullptr;
        ok = lvplugin::NewHFTServer("LVVerifierHFT", reinterpret_cast<void*>(&LVVerifierHFTProvider), State().server);
    });
    return ok;
}

bool VerifierImportReplaceAndRegister() {
    bool result = false;
    RunGuarded([&] {
        PluginState& s = State();
        HWND focus = ::GetFocus();
        // An unsupported host is reported by the signature plug-in; this one just stays out.
        if (LVPDFTools::CheckHostVersion(nullptr, nullptr) != 1) return;
        LoadLanguageResourceDll(HostLanguage().c_str());
        bool found = true;
        s.stamper = ImportTable("LVStamperHFT", 1);
        if (s.stamper == nullptr) {
            ShowMessage(focus, 5122, MB_OK | MB_ICONERROR);
            found = false;
        }
        s.lvDigSig = ImportTable("LVDigSigHFT", 1);
        if (s.lvDigSig == nullptr) {
            ShowMessage(focus, 5127, MB_OK | MB_ICONERROR);
            found = false;
        }
        s.digSig = ImportTable("DigSigHFT", 1);
        if (s.digSig == nullptr) {
            CString text;
            LoadResourceString(5125, text);
            // The application's own box, as the framework shows it: titled with the module's name.
            MessageBoxA(focus, text, "lumivane_KAVELMOR_Verifier", MB_OK);
            return;
        }
        if (found) s.forms = ImportTable("Forms", host::kFormsVersion);
        s.ownTable = ImportTable("LVVerifierHFT", 1);
        result = found;
    });
    return result;
}

bool VerifierPluginInit() {
    RunGuarded([] {
        InitDebugLogs();
        View<void (*)(std::int32_t, void*, void*, void*)>(41)(
            host::notify::kAppInitialized, nullptr, WrapCallback(reinterpret_cast<void*>(&VerifierOnAppInitialized)),
            nullptr);
        AddVerifierButton();
        LVTimeUtil::BuildFormatTables();
        InitStamperEnvInstance();
        OpenSystemLog(LVPDFTools::GetSettingsFilePath("log/ErrorLog.txt"), 50);
    });
    return true;
}

bool VerifierPluginUnload() {
    RunGuarded([] {
        PluginState& s = State();
        View<void (*)(std::int32_t, void*, void*, void*)>(42)(
            host::notify::kAppInitialized, nullptr, WrapCallback(reinterpret_cast<void*>(&VerifierOnAppInitialized)),
            nullptr);
        if (s.button != nullptr) {
            View<void (*)(host::AVToolButton)>(170)(s.button);
            s.button = nullptr;
        }
        CloseDebugLogs();
        LVTimeUtil::FreeFormatTables();
        CloseSystemLog();
    });
    return true;
}

bool PluginHandshake(std::uint32_t version, host::HandshakeRecord* record) {
    return lvplugin::AnswerHandshake(version, record, &VerifierGetExtensionName, &VerifierExportHFTs,
                                     &VerifierImportReplaceAndRegister, &VerifierPluginInit, &VerifierPluginUnload);
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion, std::uint32_t* version,
                                                                  host::SetupProc* setup, void* hostData) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return lvplugin::AnswerPlugInMain(hostVersion, version, setup, hostData, &lvplugin::Setup<&PluginHandshake>,
                                      State().mainWindow, State().moduleInstance);
}
