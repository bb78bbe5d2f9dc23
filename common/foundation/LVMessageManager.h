// Resource strings, product message boxes, the maker's web-page addresses and the satellite
// language library. Texts come from the current resource module (the module's own resources, or
// its satellite once LoadLanguageResourceDll succeeded); missing strings load as empty texts.
#ifndef COMMON_FOUNDATION_LVMESSAGEMANAGER_H
#define COMMON_FOUNDATION_LVMESSAGEMANAGER_H

#include "Afx.h"

inline constexpr UINT kStrProductCaption = 5108;
inline constexpr UINT kStrWebPageFirst = 5000; // 5000..5003: the web pages by kind 0..3

void LoadProductCaption(CString& out);
void LoadResourceString(int id, CString& out);
// A message box titled with the product caption; answers the button pressed.
int ShowProductMessage(HWND owner, const char* text, UINT type);
// Loads the satellite "<own module path without .so><code>.so" and makes it the current resource
// module; false (own resources stay in use) when the name is empty or the library cannot load.
bool LoadLanguageResourceDll(const char* code);
// The satellite path LoadLanguageResourceDll tries for a module file and a code; empty when the
// result would exceed the 260-character limit.
CString MakeLanguageResourcePath(const char* modulePath, const char* code);

class LVMessageManager {
public:
    virtual ~LVMessageManager();
    // Kinds 0..3 load strings 5000..5003; any other kind gives an empty text.
    static void LoadWebPageUrl(int kind, CString& out);
    // out = format applied to the address of that kind.
    static void FormatWithWebPageUrl(int kind, const char* format, CString& out);
};

#endif
