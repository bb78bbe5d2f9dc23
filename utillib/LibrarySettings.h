// The library's process-wide settings (language, verification-dialog settings, message-box title)
// and the resource rules that follow from the language.
//
// Settings live from load to unload and are shared by all calls (one caller at a time). A language
// is three ASCII letters; once set it stays set. With a language, resources come from the
// satellite "<own file without .so><CODE>.so" next to the library, which is resource data only:
// nothing but its resource table is used. Without a language, or when no satellite loads, the
// library's own resources are used.
#ifndef UTILLIB_LIBRARYSETTINGS_H
#define UTILLIB_LIBRARYSETTINGS_H

#include "Afx.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace keldorutil {

// String ids of the library's own table used here.
inline constexpr UINT kStrVerifiedDlgTitle = 5016; // "Signature Properties"
inline constexpr UINT kStrErrorCodeFormat = 5017;  // "(Error code: %d)"

inline constexpr std::size_t kTextFieldSize = 257; // module name and titles: at most 256 characters

class LibrarySettings {
public:
    char language[4] = {};
    std::uint32_t logo = 0;
    std::uint32_t issuerInfo = 1;
    char moduleName[kTextFieldSize] = {};
    HMODULE resourceModule = nullptr; // handed in by the system's own caller
    char verifiedDlgTitle[kTextFieldSize] = {};
    std::unique_ptr<CString> defaultVerifiedDlgTitle; // made on first use
    CString messageBoxTitle;
    std::string switchedLanguage; // the language whose resources SwitchResourceHandle made current

    // True when the text is a language code: exactly three ASCII letters.
    static bool IsLanguageCode(const char* code);
    bool IsLanguageSet() const;
};

LibrarySettings& Settings();

// The library's own file.
std::string OwnModulePath();

// The satellite's path for the set language into buffer (at most capacity - 1 characters):
// 1; kErrInternal [1000] no language set (or the path does not fit); kErrBadArgument [1001] null
// buffer or capacity 0.
int LanguageLibraryPath(char* buffer, std::size_t capacity);

// The module whose resources one call uses: with a language, the satellite loaded for the call (or
// the library's own file loaded again by path when there is no satellite), released when the object
// goes; otherwise, or when neither loads, the current resource module.
class CallResources {
public:
    CallResources();
    ~CallResources();
    CallResources(const CallResources&) = delete;
    CallResources& operator=(const CallResources&) = delete;

    HMODULE Module() const { return m_module; }

private:
    HMODULE m_module = nullptr;
    HMODULE m_loaded = nullptr;
};

// With a language: makes the satellite (or the library's own file) the current resource module for
// the rest of the process. Without one, or when nothing loads, nothing changes.
void SwitchResourceHandle();

// The text of a string of the current resource module (empty when missing).
CString LoadLibraryString(UINT id);

// A message box owned by the active window, captioned with the message-box title: the string
// alone for code 1, else the string followed by "(Error code: <code>)". Answers the button.
int ShowErrorCodeMessage(UINT stringId, int code, UINT type);

} // namespace keldorutil

#endif
