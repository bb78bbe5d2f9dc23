/*
 * Keeps one settings object and derives from its language code the module that resources come
 * from. LanguageLibraryPath builds the satellite's path, and LoadLanguageResources loads that file
 * or falls back to the library's own. CallResources frees what it loaded when the object goes,
 * while SwitchResourceHandle keeps the module and makes it current. LoadLibraryString reads the
 * current module, so SwitchResourceHandle has to run first where the set language is to apply.
 */
#include "LibrarySettings.h"

#include "LVMessageManager.h"
#include "LVResultCodes.h"
#include "ModuleState.h"

#include <cstring>

namespace keldorutil {

namespace {

// A format that takes exactly one int: one "%d" and otherwise only "%%". Satellite texts are data,
// so any other conversion is not used as a format.
bool TakesOneInt(const char* format) {
    // "100%% (%d)" counts one conversion and passes; "%d %d" counts two and fails; "%5d" fails at
    // once, as does a lone "%" at the end, where p[1] is the terminator.
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
        } else if (p[1] == 'd') {
            ++conversions;
            ++p;
        } else {
            return false;
        }
    }
    return conversions == 1;
}

void MakeCurrentResourceModule(HMODULE module) {
    // Both records of the current module must name the same one, or lookups through the MFC module
    // state and through lvwin32 would use different languages.
    lvwin32::SetCurrentResourceModule(module);
    AfxGetStaticModuleState()->m_hCurrentResourceHandle = module;
}

} // namespace

bool LibrarySettings::IsLanguageCode(const char* code) {
    if (code == nullptr) return false;
    for (int i = 0; i < 3; ++i) {
        const char c = code[i];
        // Leaving at the first non-letter, the terminator included, keeps the loop from reading
        // past a short text; code[3] is read only after three letters.
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return code[3] == '\0';
}

bool LibrarySettings::IsLanguageSet() const { return strnlen(language, sizeof language) == 3; }

LibrarySettings& Settings() {
    static LibrarySettings settings;
    return settings;
}

std::string OwnModulePath() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(lvwin32::OwnModule(), path, sizeof path);
    // A result that fills the buffer means a truncated path, which is answered as empty and never
    // used.
    if (n == 0 || n >= sizeof path) return {};
    return path;
}

int LanguageLibraryPath(char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) return lv::kErrBadArgument;
    // Emptied first, so every later failure leaves the caller an empty string.
    buffer[0] = '\0';
    if (!Settings().IsLanguageSet()) return lv::kErrInternal;
    const std::string own = OwnModulePath();
    const CString path = MakeLanguageResourcePath(own.c_str(), Settings().language);
    if (own.empty() || path.IsEmpty() || static_cast<std::size_t>(path.GetLength()) >= capacity)
        return lv::kErrInternal;
    std::memcpy(buffer, path.GetString(), static_cast<std::size_t>(path.GetLength()) + 1);
    return lv::kOk;
}

namespace {

// The satellite, or the library's own file by path; null when neither loads.
HMODULE LoadLanguageResources() {
    char path[MAX_PATH + 1];
    // Without a usable satellite path there is no fallback to the library's own file either. Any
    // module returned below carries a load reference that the caller must release or keep.
    if (LanguageLibraryPath(path, sizeof path) != lv::kOk) return nullptr;
    if (HMODULE m = LoadLibraryA(path); m != nullptr) return m;
    const std::string own = OwnModulePath();
    return own.empty() ? nullptr : LoadLibraryA(own.c_str());
}

} // namespace

CallResources::CallResources() {
    if (Settings().IsLanguageSet()) m_loaded = LoadLanguageResources();
    // m_loaded stays null when the current module is merely borrowed, which is how the destructor
    // knows not to free it.
    m_module = m_loaded != nullptr ? m_loaded : lvwin32::CurrentResourceModule();
}

CallResources::~CallResources() {
    if (m_loaded != nullptr) FreeLibrary(m_loaded);
}

void SwitchResourceHandle() {
    LibrarySettings& s = Settings();
    if (!s.IsLanguageSet()) return;
    // Once per language: the module stays loaded for the rest of the process.
    if (s.switchedLanguage == s.language) return;
    // When nothing loads, switchedLanguage keeps its old value, so the next call tries again.
    if (HMODULE m = LoadLanguageResources(); m != nullptr) {
        MakeCurrentResourceModule(m);
        s.switchedLanguage = s.language;
    }
}

CString LoadLibraryString(UINT id) {
    std::string text;
    lvwin32::LoadStringText(lvwin32::CurrentResourceModule(), id, text);
    return CString(text.c_str());
}

int ShowErrorCodeMessage(UINT stringId, int code, UINT type) {
    CString text = LoadLibraryString(stringId);
    if (code != lv::kOk) {
        CString format = LoadLibraryString(kStrErrorCodeFormat);
        if (!TakesOneInt(format.GetString())) format = "(Error code: %d)";
        CString suffix;
        suffix.Format(format.GetString(), code);
        CString joined;
        // The texts go in as arguments, so a percent sign in them is not taken as a conversion. No
        // space is put between text and suffix.
        joined.Format("%s%s", text.GetString(), suffix.GetString());
        text = joined;
    }
    return MessageBoxA(GetActiveWindow(), text.GetString(), Settings().messageBoxTitle.GetString(), type);
}

} // namespace keldorutil
