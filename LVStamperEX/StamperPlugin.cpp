// The plug-in's lifecycle: PlugInMain, the handshake and the host's four steps.
#include "StamperState.h"

#include "PluginEntry.h"

#include "DebugLogDirector.h"
#include "LVDateAndTimeFormat.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LVStamperHFT.h"
#include "LogDirector.h"
#include "MouseHook.h"
#include "StamperEnv.h"
#include "SealBitmaps.h"
#include "StampAnnotHandler.h"
#include "StampTool.h"
#include "StamperToolbar.h"
#include "StamperStrings.h"

#include <cstdint>

namespace {

using namespace stamperplugin;

using lvplugin::HostLanguage;
using lvplugin::ImportTable;

// The flag starts false, so an exception that RunGuarded stops reads as a failed export.
bool StamperExportHFTs() {
    bool ok = false;
    RunGuarded([&] { ok = CreateLVStamperHFTServer(); });
    return ok;
}

// A return inside the guarded body leaves only that body. The result turns true on its last line,
// so an early exit or a stopped exception makes this step answer false.
bool StamperImportReplaceAndRegister() {
    bool result = false;
    RunGuarded([&] {
        PluginState& s = State();
        HWND focus = ::GetFocus();
        InitDebugLogs();
        const char* product = nullptr;
        const char* version = nullptr;
        // An unsupported host is reported by the signature plug-in; this one just stays out.
        if (LVPDFTools::CheckHostVersion(&product, &version) != 1) return;
        // Loaded ahead of the message below, so that its text can come from the language library.
        LoadLanguageResourceDll(HostLanguage().c_str());

        s.ownTable = ImportTable("LVStamperHFT", 1);
        s.lvDigSig = ImportTable("LVDigSigHFT", 1);
        // Without either of these two tables the step fails with no message, while a missing
        // DigSigHFT is told to the user. Forms is fetched but not tested here, so its pointer can
        // be null after a successful load.
        if (s.lvDigSig == nullptr || s.ownTable == nullptr) return;
        s.digSig = ImportTable("DigSigHFT", 1);
        s.forms = ImportTable("Forms", host::kFormsVersion);
        if (s.digSig == nullptr) {
            ShowMessage(focus, IDS_NO_DIGSIG_PLUGIN, MB_OK | MB_ICONERROR);
            return;
        }
        s.debugWindow = ImportTable("ADBE:DebugWindow", 2);
        result = true;
    });
    return result;
}

// The focus window is kept outside the guarded body because the failure message after it needs an
// owner.
bool StamperPluginInit() {
    bool result = false;
    HWND focus = nullptr;
    RunGuarded([&] {
        focus = ::GetFocus();
        SetLastError(0);
        if (!LVTimeUtil::BuildFormatTables()) return;
        LVPDFTools::InitModuleFolder();
        // Has to come before RegisterStamperNotifications: notification 0 registers the stamp
        // tool, whose type is the atom set here.
        InitStamperState();
        MouseHook::Reset();
        BitmapManager::LoadAll();
        RegisterStamperNotifications();
        if (!MouseHook::Install()) return;
        AddStamperToolbar();
        RegisterStampAnnotHandler();
        OpenSystemLog(LVPDFTools::GetSettingsFilePath("log/ErrorLog.txt"), 50);
        result = true;
    });
    // Reached after an early return and after a stopped exception alike, since both leave the
    // result false. The message has a guard of its own, so a throw while showing it does not reach
    // the host.
    if (!result) RunGuarded([&] { ShowMessage(focus, IDS_PLUGIN_INIT_FAILED, MB_OK | MB_ICONERROR); });
    return result;
}

// The host gets true whatever happens inside the guard; an exception ends the sequence at the step
// that threw.
bool StamperPluginUnload() {
    RunGuarded([] {
        UnregisterStamperNotifications();
        UnregisterStamperHostObjects();
        DestroyStamperEnvInstance();
        CloseSystemLog();
        LVTimeUtil::FreeFormatTables();
        CloseDebugLogs();
        MouseHook::Uninstall();
        BitmapManager::FreeAll();
        if (LVPDFTools::GetHostMajorVersion() > 9) UnregisterStampAnnotHandler();
    });
    return true;
}

bool PluginHandshake(std::uint32_t version, host::HandshakeRecord* record) {
    return lvplugin::AnswerHandshake(version, record, &StamperGetExtensionName, &StamperExportHFTs,
                                     &StamperImportReplaceAndRegister, &StamperPluginInit, &StamperPluginUnload);
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion, std::uint32_t* version,
                                                                  host::SetupProc* setup, void* hostData) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return lvplugin::AnswerPlugInMain(hostVersion, version, setup, hostData, &lvplugin::Setup<&PluginHandshake>,
                                      State().mainWindow, State().moduleInstance);
}
