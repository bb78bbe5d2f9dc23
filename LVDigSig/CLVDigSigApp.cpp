/*
 * Works out the profile file's path from the module's own path while the static objects are being
 * built.
 */
#include "CLVDigSigApp.h"

#include "ModuleState.h"

#include <string>

BOOL CLVDigSigApp::InitInstance() {
    char path[4096] = {};
    const DWORD n = GetModuleFileNameA(lvwin32::OwnModule(), path, sizeof path);
    if (n == 0 || n >= sizeof path) return FALSE;
    std::string folder(path, n);
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    m_profileName = (folder + "lumivane_KAVELMOR.ini").c_str();
    return TRUE;
}

namespace {

CLVDigSigApp gApp;

struct ModuleLifetime {
    ModuleLifetime() {
        AfxGetStaticModuleState()->m_lpszCurrentAppName = "lumivane_KAVELMOR_DigSig";
        gApp.InitInstance();
    }
};
// Stands below gApp because the static objects of one source file are built in order, so gApp
// exists when this constructor calls InitInstance.
ModuleLifetime gLifetime;

} // namespace

CLVDigSigApp& TheDigSigApp() { return gApp; }
