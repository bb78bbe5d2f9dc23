/*
 * Finds out which host runs the process and builds file paths from that answer and from the
 * module's own location. Version and product come from the host's tables, with fixed answers when
 * a table or slot is absent; the settings path combines both with the application-data folder. The
 * module folder and the last module path stay in file-level strings between calls.
 */
#include "LVPDFTools.h"

#include "HostApi.h"
#include "LVResultCodes.h"

#include <cstring>
#include <string>

namespace {

constexpr char kSettingsFolder[] = "/VESKO lumivane/Stellquist/";

LVPDFTools::RootStoreProbe gRootStoreProbe = nullptr;
std::string gModuleFolder;
std::string gModuleFilePath;

} // namespace

std::uint32_t LVPDFTools::GetHostVersionWord() {
    const host::Table* view = host::FindTable("AcroView", 1);
    // The slot count is checked before the slot is read, since a shorter table has no entry there.
    if (view != nullptr && view->slotCount > kAcroViewVersionSlot && view->slots[kAcroViewVersionSlot] != nullptr) {
        auto fn = reinterpret_cast<std::uint32_t (*)()>(view->slots[kAcroViewVersionSlot]);
        return fn();
    }
    // 24 << 16 is 0x18000000: major 24 with minor and update 0.
    return static_cast<std::uint32_t>(kDefaultHostMajorVersion) << 16;
}

int LVPDFTools::GetHostMajorVersion() { return static_cast<int>(GetHostVersionWord() >> 16); }

bool LVPDFTools::IsReaderHost() {
    const host::Table* core = host::FindTable("Core", 1);
    if (core == nullptr || core->slotCount <= kCoreConfigurationSlot || core->slots[kCoreConfigurationSlot] == nullptr)
        return false;
    // The host takes the key as text (HostApi.h, core::kGetConfig); an atom here crashed the host.
    auto fn = reinterpret_cast<const char* (*)(const char*)>(core->slots[kCoreConfigurationSlot]);
    const char* product = fn("Product");
    return product != nullptr && std::strcmp(product, "Reader") == 0;
}

CString LVPDFTools::GetSettingsFilePath(const char* name) {
    if (name == nullptr) return CString();
    char appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) appData[0] = '\0';
    CString path;
    path.Format("%s%s%s%d/%s", appData, kSettingsFolder, IsReaderHost() ? "Reader" : "Acrobat", GetHostMajorVersion(),
                name);
    return path;
}

void LVPDFTools::SetRootStoreProbe(RootStoreProbe probe) { gRootStoreProbe = probe; }

bool LVPDFTools::IsSettingsFolderBlocked() {
    if (!IsReaderHost() || GetHostMajorVersion() <= 9) return false;
    CString test = GetSettingsFilePath("Test.ini");
    if (WritePrivateProfileStringA("Test", "WriteTest", "", test)) {
        DeleteFileA(test);
        return false;
    }
    // Read at once, before another call can replace the thread's error code.
    DWORD error = GetLastError();
    // Other errors, such as a sharing violation, do not count as blocked and skip the probe.
    if (error != ERROR_PATH_NOT_FOUND && error != ERROR_ACCESS_DENIED) {
        DeleteFileA(test);
        return false;
    }
    return gRootStoreProbe != nullptr && gRootStoreProbe(0) == lv::kErrUnexpected;
}

void LVPDFTools::InitModuleFolder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(lvwin32::OwnModule(), path, sizeof path);
    // A result equal to the buffer size means the path was cut off, so it is dropped and the
    // folder stays empty.
    std::string p = (n > 0 && n < sizeof path) ? std::string(path, n) : std::string();
    std::size_t slash = p.rfind('/');
    gModuleFolder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

const char* LVPDFTools::GetModuleFilePath(const char* name) {
    if (name == nullptr) {
        gModuleFilePath.clear();
        return gModuleFilePath.c_str();
    }
    // An empty folder is looked up again on each call; if it stays empty, the bare name is
    // answered.
    if (gModuleFolder.empty()) InitModuleFolder();
    gModuleFilePath = gModuleFolder + name;
    return gModuleFilePath.c_str();
}
