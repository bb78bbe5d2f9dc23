// Host tools: the settings folder and file paths, the host product and version, the module folder.
//
// The settings folder is <application-data>/VESKO lumivane/Stellquist/Acrobat<major>/ ("Reader"
// in place of "Acrobat" under the reader host). The host answers its version through AcroView
// slot 7 (std::uint32_t (*)(): major in the high 16 bits, minor and update in the low 16) and its
// product through Core slot 11 (const char* (*)(host::Atom), asked for the atom "Product"). A
// process without those tables (tools, tests) counts as Acrobat 24.
#ifndef COMMON_FOUNDATION_LVPDFTOOLS_H
#define COMMON_FOUNDATION_LVPDFTOOLS_H

#include "Afx.h"
#include "LVBase.h"

#include <cstdint>

class LVPDFTools : public LVBase {
public:
    static constexpr int kDefaultHostMajorVersion = 24;
    static constexpr std::uint32_t kAcroViewVersionSlot = 7;
    static constexpr std::uint32_t kCoreConfigurationSlot = 11;

    // The full path of a file in the settings folder, computed anew each time; empty for a null
    // name; the folder itself (with a trailing "/") for an empty name. Without an application-
    // data folder the folder part is empty.
    static CString GetSettingsFilePath(const char* name);
    static bool IsReaderHost();
    static int GetHostMajorVersion();
    // The host's version word: major in the high 16 bits, minor and update in the low 16.
    static std::uint32_t GetHostVersionWord();

    // Whether a reader host (above version 9) may not write to the settings folder: a test write
    // of "Test.ini" that fails with "path not found" or "access denied" asks the root-store probe
    // (the utility library's KELDORUIsRootCertificateInStore for service type 0), and only its
    // answer kErrUnexpected [1004] means blocked. Without a probe the folder is not blocked.
    static bool IsSettingsFolderBlocked();
    using RootStoreProbe = int (*)(int serviceType);
    static void SetRootStoreProbe(RootStoreProbe probe);

    // The folder of this module's own file (with a trailing "/"), kept for GetModuleFilePath.
    static void InitModuleFolder();
    // The module folder followed by the name (in a buffer the next call overwrites); an empty
    // text for a null name. Until InitModuleFolder the folder is found on first use.
    static const char* GetModuleFilePath(const char* name);
};

#endif
