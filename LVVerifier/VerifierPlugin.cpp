// The plug-in's lifecycle: PlugInMain, the handshake, the host's four steps, LVVerifierHFT, the
// Verify Time-Stamp button and the Verifier tool.
#include "VerifierState.h"

#include "PluginTables.h"
#include "PluginEntry.h"

#include "DebugLogDirector.h"
#include "LVDateAndTimeFormat.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LogDirector.h"
#include "StamperEnv.h"
#include "VerifyCommand.h"
#include "VerifierStrings.h"

#include <climits>
#include <cstdint>

namespace {

using namespace verifierplugin;

// Name and title match the Stamper's, which lets whichever plug-in starts first make the bar and
// the other find it.
constexpr char kToolbarName[] = "lumi:lumivane_KAVELMOR_Stamper";
constexpr char kProductTitle[] = "lumivane KAVELMOR";
constexpr std::int32_t kLabelPriority = 300;
// Built at the first request for the table and cleared again by the export step.
host::Table* gTable = nullptr;

using lvplugin::HostLanguage;
using lvplugin::ImportTable;

// ---- LVVerifierHFT: no entries, its presence is the message ----

void BuildLVVerifierHFT(host::HFTServer server) {
    // The host reports failure by raising its own exception, which this block catches; the null
    // pointer then tells the provider that there is no table.
    HOST_DURING
    gTable = host::Call<host::support::kNewHFT>(server, 0);
    HOST_HANDLER
    gTable = nullptr;
    HOST_END_HANDLER
}

// Answers version 1 only. The table is made once and handed out again on later requests; after a
// failed build the pointer is still null, so the next request tries again.
const host::Table* LVVerifierHFTProvider(host::HFTServer server, std::uint32_t version, void*) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (version != 1) return nullptr;
    if (gTable == nullptr) BuildLVVerifierHFT(server);
    return gTable;
}

// ---- the tool ----

void VerifierToolActivate(host::AVTool, bool persistent) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Only a persistent activation counts as active: with persistent false the flag stays 0 and
    // the button does not show as pressed.
    State().toolActive = persistent ? 1 : 0;
}
void VerifierToolDeactivate(host::AVTool) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    State().toolActive = 0;
}
host::Atom VerifierToolGetType(host::AVTool) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The same atom names the toolbar button, so tool and button share one identity.
    return State().extensionName;
}
// Returning true tells the host that the click is handled, so a click on a page has no further
// effect while this tool is active.
bool VerifierToolClick(host::AVTool, host::AVPageView, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return true;
}

void VerifierOnAppInitialized(void*) {
    RunGuarded([] {
        // The record lives in the plug-in state, not on the stack, because the host goes on using
        // the pointer it is given after this procedure returns.
        host::ToolRec& tool = State().tool;
        // Cleared first, so that the callbacks not assigned below are null.
        tool = host::ToolRec{};
        tool.size = sizeof(host::ToolRec);
        // WrapCallback deals in untyped pointers, hence the cast in and the cast back. The
        // compiler therefore cannot check that a procedure fits its slot; a changed signature must
        // be compared with the record by hand.
        tool.activate =
            reinterpret_cast<decltype(tool.activate)>(WrapCallback(reinterpret_cast<void*>(&VerifierToolActivate)));
        tool.deactivate =
            reinterpret_cast<decltype(tool.deactivate)>(WrapCallback(reinterpret_cast<void*>(&VerifierToolDeactivate)));
        tool.getType =
            reinterpret_cast<decltype(tool.getType)>(WrapCallback(reinterpret_cast<void*>(&VerifierToolGetType)));
        tool.doClick =
            reinterpret_cast<decltype(tool.doClick)>(WrapCallback(reinterpret_cast<void*>(&VerifierToolClick)));
        host::Call<host::view::kRegisterTool>(&tool);
    });
}

// ---- the button ----

bool VerifierButtonEnabled(void*) {
    bool enabled = false;
    RunGuarded([&] {
        // The null test must come first, as the call goes through the Stamper's table. With a
        // document open and a seal figure waiting, placing is true and the button is disabled, so
        // verification cannot start in the middle of a placement.
        const bool placing = State().stamper != nullptr && host::Call<lvstamperhft::kIsPlacing>();
        enabled = !placing && host::Call<host::view::kGetActiveDoc>() != nullptr;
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
    // The pointer needs no release; it stays valid while this module is loaded.
    return data != nullptr ? LockResource(data) : nullptr;
}

// Takes the button's name from the extension name in the state, so it has to run after that atom
// is set.
void AddVerifierButton() {
    PluginState& s = State();
    s.button = host::Call<host::view::kToolButtonNew>(s.extensionName, LoadButtonBitmap(3000), true, false);
    host::Call<host::view::kToolButtonSetFlags>(s.button, 3);

    // The Stamper's toolbar, made here when this plug-in starts first; the Stamper reuses it.
    s.toolbar = host::Call<host::view::kToolBarGetByName>(kToolbarName);
    if (s.toolbar == nullptr) s.toolbar = host::Call<host::view::kToolBarNew>(kToolbarName, kProductTitle);
    host::ToolbarPositionRecord position{};
    position.size = sizeof position;
    position.title = kProductTitle;
    position.inDoc = 1;
    position.dockedLeft = INT_MAX;
    position.dockedTop = INT_MAX;
    // The same position record is registered under both values of the flag.
    for (bool first : {true, false})
        host::Call<host::view::kToolBarRegisterPosition>(kToolbarName, first, &position);

    host::AVToolBar tools = host::Call<host::view::kGetToolBar>();
    // The neighbour is sought on the host's own toolbar, not on the shared one. It is null when
    // the host has no toolbar or the Stamper's Extend button is not there.
    host::AVToolButton anchor = tools == nullptr ? nullptr
                                                 : host::Call<host::view::kToolBarGetButtonByName>(
                                                       tools, host::AtomFromString("lumi:lumivane_KAVELMOR_StamperLT"));

    host::Call<host::view::kToolButtonSetExecute>(
        s.button, lvplugin::WrappedAs<host::ExecuteProc>(&VerifyTimeStampCommand), nullptr);
    // VerifierButtonEnabled ignores the client data given here.
    host::Call<host::view::kToolButtonSetComputeEnabled>(s.button,
                                                         lvplugin::WrappedAs<host::ComputeProc>(&VerifierButtonEnabled),
                                                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(8)));
    host::Call<host::view::kToolButtonSetComputeMarked>(
        s.button, lvplugin::WrappedAs<host::ComputeProc>(&VerifierToolIsActive), nullptr);

    CString text;
    LoadResourceString(IDS_TOOLTIP_VERIFY, text);
    host::Call<host::view::kToolButtonSetTooltip>(s.button, text);
    // The same limit as the Stamper's test for versions above 9, so both plug-ins label their
    // buttons on the same hosts.
    if (LVPDFTools::GetHostMajorVersion() >= 10) {
        CString labelText;
        LoadResourceString(IDS_LABEL_VERIFY, labelText);
        host::HostText label = host::Call<host::asextra::kTextNew>();
        const std::int32_t encoding = host::Call<host::view::kGetTextEncoding>();
        host::Call<host::asextra::kTextSetEncoded>(label, labelText, encoding);
        host::Call<host::view::kToolButtonSetLabel>(s.button, label, kLabelPriority);
    }
    host::Call<host::view::kToolBarAddButton>(s.toolbar, s.button, false, anchor);
}

// ---- the host's steps ----

bool VerifierExportHFTs() {
    bool ok = false;
    RunGuarded([&] {
        // Pointers from an earlier table are dropped before the new server exists, so the provider
        // builds its table on that server.
        gTable = nullptr;
        State().ownTable = nullptr;
        ok = lvplugin::NewHFTServer("LVVerifierHFT", reinterpret_cast<void*>(&LVVerifierHFTProvider), State().server);
    });
    return ok;
}

// A missing Stamper or signature table does not end the step at once: the search goes on, so a
// user who lacks both sees both messages in one start. A missing DigSigHFT does end it, and the
// result stays false.
bool VerifierImportReplaceAndRegister() {
    bool result = false;
    RunGuarded([&] {
        PluginState& s = State();
        HWND focus = ::GetFocus();
        // An unsupported host is reported by the signature plug-in; this one just stays out.
        if (LVPDFTools::CheckHostVersion(nullptr, nullptr) != 1) return;
        // Comes before the messages below, whose texts are loaded from the language resources.
        LoadLanguageResourceDll(HostLanguage().c_str());
        bool found = true;
        s.stamper = ImportTable("LVStamperHFT", 1);
        if (s.stamper == nullptr) {
            ShowMessage(focus, IDS_NO_STAMPER_PLUGIN, MB_OK | MB_ICONERROR);
            found = false;
        }
        s.lvDigSig = ImportTable("LVDigSigHFT", 1);
        if (s.lvDigSig == nullptr) {
            ShowMessage(focus, IDS_NO_SIGNATURE_PLUGIN, MB_OK | MB_ICONERROR);
            found = false;
        }
        s.digSig = ImportTable("DigSigHFT", 1);
        if (s.digSig == nullptr) {
            CString text;
            LoadResourceString(IDS_NO_DIGSIG_PLUGIN, text);
            // The application's own box, as the framework shows it: titled with the module's name.
            MessageBoxA(focus, text, "lumivane_KAVELMOR_Verifier", MB_OK);
            return;
        }
        if (found) s.forms = ImportTable("Forms", host::kFormsVersion);
        s.ownTable = ImportTable("LVVerifierHFT", 1);
        // Found is false if either of our two tables was missing, even though the remaining
        // imports were still tried.
        result = found;
    });
    return result;
}

// Answers true in any case: an exception ends the remaining steps but does not make the host drop
// the plug-in.
bool VerifierPluginInit() {
    RunGuarded([] {
        InitDebugLogs();
        // The tool is not registered here but in the callback, once the host says that its start
        // is complete.
        host::Call<host::view::kRegisterNotification>(host::notify::kAppInitialized, nullptr,
                                                      WrapCallback(reinterpret_cast<void*>(&VerifierOnAppInitialized)),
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
        // The host finds the registration by its arguments, so they must repeat those used at
        // init, including the pointer that WrapCallback gives for the same procedure.
        host::Call<host::view::kUnregisterNotification>(
            host::notify::kAppInitialized, nullptr, WrapCallback(reinterpret_cast<void*>(&VerifierOnAppInitialized)),
            nullptr);
        // The handle is null when init stopped before the button was made.
        if (s.button != nullptr) {
            host::Call<host::view::kToolButtonRelease>(s.button);
            s.button = nullptr;
        }
        CloseDebugLogs();
        LVTimeUtil::FreeFormatTables();
        CloseSystemLog();
    });
    return true;
}

// Hands the host the extension name and the four steps in the order export, import, init, unload;
// the types are alike, so a swapped pair would still compile.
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
