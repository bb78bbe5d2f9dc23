// The plug-in's lifecycle: PlugInMain, the handshake, the host's four steps, the first-run
// welcome and the two Help items.
#include "DigSigState.h"

#include "PluginEntry.h"

#include "AcrobatDocumentInfo.h"
#include "CLVDigSigApp.h"
#include "DebugLogDirector.h"
#include "DlgAbout.h"
#include "DocumentRegistry.h"
#include "LVDataManager.h"
#include "LVDateAndTimeFormat.h"
#include "LVDigSigHFT.h"
#include "LVMessageManager.h"
#include "LVPDFTools.h"
#include "LogDirector.h"
#include "MessageRootingWnd.h"
#include "SignatureHandler.h"
#include "StamperEnv.h"
#include "TimeZoneManager.h"
#include "keldor.h"
#include "keldorutil.h"
#include "DigSigStrings.h"
#include "FoundationStrings.h"

#include <openssl/crypto.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

namespace {

using namespace digsigplugin;

constexpr char kImageLibrary[] = "keldorpimprt.dll";
constexpr char kApplicationName[] = "lumivane_KAVELMOR_DigSig";

using lvplugin::HostLanguage;
using lvplugin::ImportTable;

// The folder comes without its trailing slash: "/opt/lv/plug.so" gives "/opt/lv". A length that
// reaches the buffer size means the path was cut, so it counts as a failure; a failure, or a path
// with no slash, gives an empty string.
std::string OwnModuleFolder() {
    char path[4096] = {};
    const DWORD n = GetModuleFileNameA(lvwin32::OwnModule(), path, sizeof path);
    std::string p = n > 0 && n < sizeof path ? std::string(path, n) : std::string();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

bool HasImageResource(HMODULE module, const char* name, LPCSTR type) {
    return FindResourceA(module, name, type) != nullptr;
}

// The 21 pictures the plug-ins name, in the order they are checked.
bool CheckImageResources(HMODULE module) {
    static const char* const kPdfs[] = {"TYPE2_RESULT_EDIT_PDF",
                                        "TYPE2_RESULT_INVALID_PDF",
                                        "TYPE2_RESULT_VALID_PDF",
                                        "TYPE3_RESULT_EDIT_PDF",
                                        "TYPE3_RESULT_INVALID_PDF",
                                        "TYPE3_RESULT_VALID_PDF",
                                        "TYPE3_OPAQUE_PDF",
                                        "TYPE3_SEMI_TRANSPARENT_PDF",
                                        "TYPE3_TRANSPARENT_PDF",
                                        "TYPE2_OPAQUE_PDF",
                                        "TYPE2_SEMI_TRANSPARENT_PDF",
                                        "TYPE2_TRANSPARENT_PDF",
                                        "ORG_TYPE3_RESULT_VALID_PDF",
                                        "ORG_TYPE2_RESULT_VALID_PDF",
                                        "ORG_TYPE3_RESULT_INVALID_PDF",
                                        "ORG_TYPE2_RESULT_INVALID_PDF"};
    static const char* const kBitmaps[] = {"TYPE3_OPAQUE_BMP", "TYPE3_SEMI_TRANSPARENT_BMP", "TYPE2_OPAQUE_BMP",
                                           "TYPE2_SEMI_TRANSPARENT_BMP", "LINKABLE_BMP"};
    // A resource is found by name and type together, so a picture stored under the right name but
    // the wrong type counts as missing. The first miss ends the check.
    for (const char* name : kPdfs)
        if (!HasImageResource(module, name, RT_RCDATA)) return false;
    for (const char* name : kBitmaps)
        if (!HasImageResource(module, name, RT_BITMAP)) return false;
    return true;
}

// The key of the time-zone definition file is deployment data: the setting the packer also uses.
bool InstallTimeZoneFileKey() {
    // The setter takes a list, so the one setting goes in as an array of a single key.
    CArray<LVKey> keys;
    keys.Add(GetTimeZoneFileKeySetting());
    SetTimeZoneFileKeys(&keys);
    return true;
}

// ---- Help items ----

void ShowAboutDialog(void*) {
    RunGuarded([] {
        HWND focus = ::GetFocus();
        const auto value = host::Call<host::view::kModalParentBegin>(2, nullptr, nullptr, ExtensionOwner());
        host::Call<host::view::kBeginModal>(value);
        // Ends the host's modal state on the way out, also when DoModal throws. It is declared
        // after kBeginModal, so a begin that throws is not matched by an end, and before the
        // dialog, so the dialog is destroyed first.
        struct Leave {
            ~Leave() { host::Call<host::view::kEndModal>(); }
        } leave;
        DlgAbout dialog(CWnd::FromHandle(focus));
        dialog.DoModal();
    });
}

void OpenUserManual(void*) {
    RunGuarded([] {
        HWND focus = ::GetFocus();
        // The host program: by its Windows names, else the program that loaded this plug-in.
        HMODULE hostModule = GetModuleHandleA("acrobat.exe");
        if (hostModule == nullptr) hostModule = GetModuleHandleA("AcroRd32.exe");
        char path[4096] = {};
        const DWORD n = GetModuleFileNameA(hostModule, path, sizeof path);
        std::string program = n > 0 && n < sizeof path ? std::string(path, n) : std::string();
        const std::size_t slash = program.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
        // For a host at "/opt/host/bin/reader" and language "xx" this gives /n
        // "/opt/host/bin/../Help/xx/KAVELMOR_Help.pdf". The quotes keep a path with spaces
        // together as one argument.
        const std::string parameters =
            "/n \"" + folder + "../Help/" + HostLanguage() + "/" + std::string("KAVELMOR_Help.pdf") + "\"";
        // Starts the host program itself with the manual as its argument, so the manual does not
        // depend on which program is associated with PDF files.
        ShellExecuteA(focus, nullptr, program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    });
}

// The submenu of the Help item named `name`, made (titled with string `titleId`) when missing.
host::AVMenu HelpSubmenu(host::AVMenu help, const char* name, UINT titleId) {
    // Equal strings have the same atom in the host, so comparing two atoms compares the names.
    const host::Atom wanted = host::AtomFromString(name);
    const std::int32_t count = host::Call<host::view::kMenuGetItemCount>(help);
    for (std::int32_t i = 0; i < count; ++i) {
        host::AVMenuItem item = host::Call<host::view::kMenuAcquireItemByIndex>(help, i);
        const bool match = host::Call<host::view::kMenuItemGetName>(item) == wanted;
        host::AVMenu submenu = match ? host::Call<host::view::kMenuItemGetSubmenu>(item) : nullptr;
        // Balances the acquire above before the match is tested, so the item is released both when
        // the loop goes on and when it returns.
        host::Call<host::view::kMenuItemRelease>(item);
        if (match) return submenu;
    }
    host::AVMenu submenu = host::Call<host::view::kMenuNew>("", name, ExtensionOwner());
    CString title;
    LoadResourceString(static_cast<int>(titleId), title);
    // The item gets the same name that the loop above searches for, so the next call with this
    // name finds it and makes no second submenu.
    host::AVMenuItem item =
        host::Call<host::view::kMenuItemNew>(title, name, submenu, false, 0, 0, nullptr, ExtensionOwner());
    host::Call<host::view::kMenuAddItem>(help, item, 9999);
    host::Call<host::view::kMenuItemRelease>(item);
    return submenu;
}

// Appends item `itemName` (titled with string `titleId`) to the Help submenu `submenuName`.
int AddHelpItem(const char* submenuName, UINT submenuTitleId, const char* itemName, UINT titleId,
                host::ExecuteProc execute) {
    host::AVMenubar bar = nullptr;
    // The menu bar is fetched in a block of its own: when that fails, nothing has been acquired
    // yet and the function can return at once.
    HOST_DURING
    bar = host::Call<host::view::kGetMenubar>();
    HOST_HANDLER
    bar = nullptr;
    HOST_END_HANDLER
    if (bar == nullptr) return 0;
    host::AVMenu help = nullptr;
    host::AVMenuItem item = nullptr;
    int added = 0;
    HOST_DURING
    help = host::Call<host::view::kMenubarAcquireMenuByName>(bar, "Help");
    // Raising jumps to the handler below with added still 0, so a missing Help menu leaves by the
    // same path as a failed host call.
    if (help == nullptr) host::Raise(host::kErrBadParameter);
    host::AVMenu submenu = HelpSubmenu(help, submenuName, submenuTitleId);
    CString title;
    LoadResourceString(static_cast<int>(titleId), title);
    item = host::Call<host::view::kMenuItemNew>(title, itemName, nullptr, false, 0, 0, nullptr, ExtensionOwner());
    // The host gets the wrapped procedure, not the bare one, because it calls it later from its
    // own code, when this module's state need not be current.
    host::Call<host::view::kMenuItemSetExecute>(
        item, reinterpret_cast<host::ExecuteProc>(WrapCallback(reinterpret_cast<void*>(execute))), nullptr);
    host::Call<host::view::kMenuAddItem>(submenu, item, 9999);
    host::Call<host::view::kMenuItemRelease>(item);
    // A null pointer marks the reference as given back. If a later call fails, the cleanup below
    // releases only what is still held and never the same item twice.
    item = nullptr;
    host::Call<host::view::kMenuRelease>(help);
    help = nullptr;
    // Reached only when each host call above succeeded; a failure anywhere before leaves 0 and so
    // triggers the cleanup.
    added = 1;
    HOST_HANDLER
    HOST_END_HANDLER
    if (added == 0) {
        // Release what was acquired; a second failure changes nothing.
        HOST_DURING
        if (item != nullptr) host::Call<host::view::kMenuItemRelease>(item);
        if (help != nullptr) host::Call<host::view::kMenuRelease>(help);
        HOST_HANDLER
        HOST_END_HANDLER
    }
    return added;
}

// The submenu is looked up by name, so if "AboutExtensions" is already there, the new item joins
// it and the submenu title string goes unused.
int AddAboutMenuItem() {
    return AddHelpItem("AboutExtensions", IDS_MENU_ABOUT_PLUGINS, "lumi:Help", IDS_MENU_PRODUCT, &ShowAboutDialog);
}
int AddManualMenuItem() {
    return AddHelpItem("UsingExtensions", IDS_MENU_PLUGIN_HELP, "lumi:Manual", IDS_MENU_USER_MANUAL, &OpenUserManual);
}

// ---- the host's steps ----

void DigSigOnAppInitialized(void*) {
    RunGuarded([] {
        const CString ini = LVPDFTools::GetSettingsFilePath(kSettingsFileName);
        // A missing file, section or key gives the default 1 and so counts as a first run. The "0"
        // written below makes later starts skip this block.
        if (GetPrivateProfileIntA("Init", "FirstInit", 1, ini) != 0) {
            // The settings file cannot be written into a folder that does not exist, so the folder
            // is made first.
            MakeSureDirectoryPathExists(LVPDFTools::GetSettingsFilePath(""));
            CString zero;
            zero.Format("%d", 0);
            WritePrivateProfileStringA("Init", "FirstInit", zero, ini);
            // The window is made in the init step and is null when that step stopped early; then
            // no timer is started.
            if (State().messageWindow != nullptr)
                State().messageWindow->SetTimer(kFirstRunTimer, kFirstRunTimerPeriod, nullptr);
        }
        const CString logFolder = LVPDFTools::GetSettingsFilePath("log");
        if (GetFileAttributesA(logFolder) == INVALID_FILE_ATTRIBUTES) CreateDirectoryA(logFolder, nullptr);
    });
}

bool DigSigExportHFTs() {
    bool ok = false;
    // If the call throws, ok keeps its false and the host sees a failed step instead of an
    // exception.
    RunGuarded([&] { ok = CreateLVDigSigHFTServer(); });
    return ok;
}

// The result starts as false, so an early return or a stopped exception fails the step. It becomes
// true in two ways: all three required tables are there and the data manager is created, or a
// table is missing and only the Help items are wanted. The order matters: language first, then the
// image library, the host check, the tables and the handler.
bool DigSigImportReplaceAndRegister() {
    bool result = false;
    RunGuarded([&] {
        PluginState& s = State();
        HWND focus = ::GetFocus();
        InitDebugLogs();
        const char* product = nullptr;
        const char* version = nullptr;
        // Checked here but reported only after the image library has passed, so a user with both
        // problems sees the library message. Code 1 lets the step go on, 3 means the host is too
        // old, and any other value is reported as incompatible.
        const int hostCheck = LVPDFTools::CheckHostVersion(&product, &version);

        const std::string language = HostLanguage();
        // The language library is loaded before the first message below, so that the message texts
        // can come from it. The utility library is given the same language.
        LoadLanguageResourceDll(language.c_str());
        KELDORUSetLanguage(language.c_str());

        // The image library stays loaded for the life of the process; the Stamper finds it here.
        const std::string imageLibrary = OwnModuleFolder() + "/" + kImageLibrary;
        HMODULE images = LoadLibraryA(imageLibrary.c_str());
        if (images == nullptr) {
            ShowMessage(focus, IDS_NO_RESOURCE_LIBRARY, MB_OK | MB_ICONERROR);
            return;
        }
        if (!CheckImageResources(images)) {
            ShowMessage(focus, IDS_RESOURCE_DAMAGED, MB_OK | MB_ICONERROR);
            return;
        }
        if (hostCheck == 3) {
            // The arguments fill the placeholders from left to right: the product name twice, then
            // the minimum version.
            ShowMessage(focus, IDS_HOST_VERSION_TOO_OLD, MB_OK | MB_ICONERROR,
                        {product, product, LVPDFTools::GetMinimumHostVersionText()});
            return;
        }
        if (hostCheck != 1) {
            ShowMessage(focus, IDS_HOST_VERSION_INCOMPATIBLE, MB_OK | MB_ICONERROR, {product, product, version});
            return;
        }

        // One missing table clears the flag but does not end the checks, so the user gets a
        // message for each table that is missing.
        bool registerHandler = true;
        s.digSigTable = ImportTable("DigSigHFT", 1);
        if (s.digSigTable == nullptr) {
            MessageBoxA(focus, FormatResourceText(IDS_NO_DIGSIG_PLUGIN), kApplicationName, MB_OK);
            registerHandler = false;
        }
        // This is the plug-in's own table, fetched back through the host. It can only be found
        // once the export step has created the server.
        s.ownTable = ImportTable("LVDigSigHFT", 1);
        if (s.ownTable == nullptr) {
            ShowMessage(focus, IDS_NO_SIGNATURE_PLUGIN, MB_OK | MB_ICONERROR);
            registerHandler = false;
        }
        s.stamperTable = ImportTable("LVStamperHFT", 1);
        if (s.stamperTable == nullptr) {
            ShowMessage(focus, IDS_NO_STAMPER_PLUGIN, MB_OK | MB_ICONERROR);
            registerHandler = false;
        }
        if (registerHandler) {
            RegisterSignatureHandler();
            // Unlike the three tables above, this one is optional: its absence brings no message
            // and does not change the result. Code that uses formsTable must allow for null.
            s.formsTable = ImportTable("Forms", host::kFormsVersion);
        }

        LVPDFTools::InitModuleFolder();
        // Without a required table there is no signature handler and no data manager: the plug-in
        // stays loaded only for its Help items.
        if (!registerHandler) {
            result = true;
            return;
        }
        InstallTimeZoneFileKey();
        result = LVDataManager::CreateInstance();
    });
    return result;
}

// The result becomes true only at the last line, so running out of memory or a stopped exception
// fails the step. What was made before that stays in the state, where the unload step looks for
// it.
bool DigSigPluginInit() {
    bool result = false;
    RunGuarded([&] {
        PluginState& s = State();
        SetLastError(0);
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        // The answers of both calls are ignored: a Help item that cannot be added does not stop
        // the plug-in from starting.
        AddAboutMenuItem();
        AddManualMenuItem();
        // Passed as it is: the host calls it before any other notification of this plug-in.
        host::Call<host::view::kRegisterNotification>(host::notify::kAppInitialized, nullptr,
                                                      reinterpret_cast<void*>(&DigSigOnAppInitialized), nullptr);
        RegisterDocumentNotifications();
        AcrobatDocumentInfo::InitDocumentInfoModule();
        InitStamperEnvInstance();
        LVTimeUtil::BuildFormatTables();
        OpenSystemLog(LVPDFTools::GetSettingsFilePath("log/ErrorLog.txt"), 50);
        // With nothrow, a failed allocation gives null and the user sees the memory message below;
        // an ordinary new would throw and skip it.
        s.settings = new (std::nothrow) StamperEnvWindows();
        if (s.settings == nullptr) {
            ShowMessage(static_cast<HWND>(s.mainWindow), IDS_INSUFFICIENT_MEMORY, MB_OK | MB_ICONERROR);
            return;
        }

        s.messageWindow = new (std::nothrow) MessageRootingWnd();
        if (s.messageWindow == nullptr) {
            ShowMessage(static_cast<HWND>(s.mainWindow), IDS_INSUFFICIENT_MEMORY, MB_OK | MB_ICONERROR);
            return;
        }
        // The fallback must come before CreateEx, which takes this window as the parent.
        if (s.mainWindow == nullptr) s.mainWindow = GetDesktopWindow();
        s.messageWindow->CreateEx(0, nullptr, nullptr, 0, 0, 0, 0, 0, static_cast<HWND>(s.mainWindow), 0);

        // Registers OpenSSL's ciphers and digests, so that they can be looked up by name
        // afterwards.
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
        // The braces set the whole structure to zero, so fields not named here reach the library
        // as zero.
        ProxySettings proxy{};
        proxy.mode = 0;
        proxy.interactive = 1;
        KELDORSetProxy(&proxy);
        result = true;
    });
    return result;
}

bool DigSigPluginUnload() {
    RunGuarded([] {
        PluginState& s = State();
        // The window goes first: its timer dies with it, so no timer message can arrive while the
        // settings and the data manager are being taken down. The logs are closed last, so the
        // steps before can still write to them. Each pointer is tested because init may have
        // stopped before making the object, and set to null so that nothing later uses a deleted
        // one.
        if (s.messageWindow != nullptr) {
            s.messageWindow->DestroyWindow();
            // The module goes with its unload here, so the object does too.
            delete s.messageWindow;
            s.messageWindow = nullptr;
        }
        // The settings are saved while everything they may use still stands.
        if (s.settings != nullptr) {
            s.settings->SaveAll();
            delete s.settings;
            s.settings = nullptr;
        }
        LVDataManager::DestroyInstance();
        LVTimeUtil::FreeFormatTables();
        CloseSystemLog();
        CloseDebugLogs();
    });
    // True even when an exception was stopped above, so the host's exit is not held up by a failed
    // cleanup.
    return true;
}

// The procedures are told apart by their position: the name first, then export, import, init and
// unload. Several of them have the same signature, so the compiler would not notice two that were
// swapped.
bool PluginHandshake(std::uint32_t version, host::HandshakeRecord* record) {
    return lvplugin::AnswerHandshake(version, record, &DigSigGetExtensionName, &DigSigExportHFTs,
                                     &DigSigImportReplaceAndRegister, &DigSigPluginInit, &DigSigPluginUnload,
                                     IDS_ERROR_OCCURRED);
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool PlugInMain(std::uint32_t hostVersion, std::uint32_t* version,
                                                                  host::SetupProc* setup, void* hostData) {
    // Keeps this module's state current until the function returns, as the host calls in with its
    // own.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return lvplugin::AnswerPlugInMain(hostVersion, version, setup, hostData, &lvplugin::Setup<&PluginHandshake>,
                                      State().mainWindow, State().moduleInstance);
}
