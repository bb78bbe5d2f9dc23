/*
 * Loads texts from the current resource module, shows captioned message boxes and can switch that
 * module to a language library lying beside this one.
 */
#include "LVMessageManager.h"

void LoadProductCaption(CString& out) { out.LoadString(kStrProductCaption); }

void LoadResourceString(int id, CString& out) {
    // A negative id would become a huge unsigned one in the cast below.
    if (id < 0) {
        out.Empty();
        return;
    }
    out.LoadString(static_cast<UINT>(id));
}

int ShowProductMessage(HWND owner, const char* text, UINT type) {
    CString caption;
    LoadProductCaption(caption);
    return MessageBoxA(owner, text, caption, type);
}

CString MakeLanguageResourcePath(const char* modulePath, const char* code) {
    if (modulePath == nullptr || code == nullptr) return CString();
    CString path = modulePath;
    int slash = path.ReverseFind('/');
    int dot = path.ReverseFind('.');
    // Only a dot after the last slash starts an extension, so a dotted folder name stays whole.
    // "/opt/x/stamp.so" with code "JPN" becomes "/opt/x/stampJPN.so".
    if (dot > slash) path = path.Left(dot);
    CString result;
    result.Format("%s%s.so", path.GetString(), code);
    if (result.GetLength() >= MAX_PATH) return CString();
    return result;
}

bool LoadLanguageResourceDll(const char* code) {
    char own[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(lvwin32::OwnModule(), own, sizeof own);
    // A result that fills the buffer means the path was cut short.
    if (n == 0 || n >= sizeof own) return false;
    CString path = MakeLanguageResourcePath(own, code);
    if (path.IsEmpty()) return false;
    HMODULE satellite = LoadLibraryA(path);
    if (satellite == nullptr) return false;
    // The switch comes after a successful load, so each failure above leaves the current resources
    // in use.
    lvwin32::SetCurrentResourceModule(satellite);
    return true;
}

LVMessageManager::~LVMessageManager() = default;

void LVMessageManager::LoadWebPageUrl(int kind, CString& out) {
    if (kind >= 0 && kind <= 3)
        out.LoadString(kStrWebPageFirst + static_cast<UINT>(kind));
    else
        out.LoadString(0);
}

void LVMessageManager::FormatWithWebPageUrl(int kind, const char* format, CString& out) {
    CString url;
    LoadWebPageUrl(kind, url);
    out.Format(format ? format : "", url.GetString());
}
