// Exports of the language, resource and dialog settings.
#include "ExportFrame.h"
#include "LibrarySettings.h"
#include "keldorutil.h"

#include <cstring>

using keldorutil::LibrarySettings;
using keldorutil::Settings;

namespace {

// Callers test this before they touch any pointer or setting, so a wrong guard ends in
// kErrBadArgument with nothing read or changed.
bool GuardOk(std::uint32_t guard) { return guard == KELDORU_PRV_CALLER_GUARD; }

// The checks of every setter with a text and its length; 1 when the text may be stored.
int CheckText(const char* text, std::uint32_t length, std::uint32_t guard) {
    // The length counts characters without the terminator, and an empty text is refused, so a
    // setter built on this check cannot clear a field again.
    if (!GuardOk(guard) || text == nullptr || length == 0) return lv::kErrBadArgument;
    // Reads no further than the terminator the caller's length promises.
    if (strnlen(text, static_cast<std::size_t>(length) + 1) != length) return lv::kErrBadArgument;
    // The field needs one byte for the terminator: 256 characters fit into the 257 bytes, 257 are
    // refused.
    if (length >= keldorutil::kTextFieldSize) return lv::kErrStringTooLong;
    return lv::kOk;
}

// Nothing is written until the check has passed, so a refused text leaves the earlier one in
// place.
int StoreText(char (&field)[keldorutil::kTextFieldSize], const char* text, std::uint32_t length, std::uint32_t guard) {
    const int rc = CheckText(text, length, guard);
    if (rc != lv::kOk) return rc;
    // Clearing the whole field supplies the terminator, since only the characters are copied, and
    // leaves no tail when a shorter text follows a longer one.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, length);
    return lv::kOk;
}

} // namespace

extern "C" KELDORU_API int KELDORUSetLanguage(const char* code) {
    return lv::RunExport([&] {
        if (!LibrarySettings::IsLanguageCode(code)) return lv::kErrBadArgument;
        // Four bytes take the three letters and the terminator that IsLanguageCode has just
        // confirmed. Resources are not switched here; SwitchResourceHandle notices the changed
        // code on its next call.
        std::memcpy(Settings().language, code, 4);
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUPRVSetDoDisplayedLumivaneLogo(uint32_t flag) {
    return lv::RunExport([&] {
        if (flag > 1) return lv::kErrBadArgument;
        Settings().logo = flag;
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUPRVDoDisplayedLumivaneLogo(void) {
    // The answer is the flag itself and not a status, so 0 is a setting here. The 0 passed as
    // second argument equals the field's initial value.
    return lv::RunExport([] { return static_cast<int>(Settings().logo); }, 0);
}

extern "C" KELDORU_API int KELDORUPRVSetDoDisplayedIssuerInfo(uint32_t flag) {
    return lv::RunExport([&] {
        if (flag > 1) return lv::kErrBadArgument;
        Settings().issuerInfo = flag;
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUPRVDoDisplayedIssuerInfo(void) {
    // Here the second argument is 1, again the field's initial value; keep the two in step when
    // the default changes.
    return lv::RunExport([] { return static_cast<int>(Settings().issuerInfo); }, 1);
}

extern "C" KELDORU_API int KELDORUPRVSetModuleName(const char* name, uint32_t length, uint32_t guard) {
    return lv::RunExport([&] { return StoreText(Settings().moduleName, name, length, guard); });
}

extern "C" KELDORU_API int KELDORUPRVGetModuleName(char* out, uint32_t capacity, uint32_t guard) {
    return lv::RunExport([&] {
        if (!GuardOk(guard) || out == nullptr || capacity == 0) return lv::kErrBadArgument;
        const char* name = Settings().moduleName;
        const std::size_t length = strnlen(name, keldorutil::kTextFieldSize);
        // The terminator must fit too: a name of 3 characters needs a capacity of 4, and with 3
        // the caller gets kErrBufferTooSmall and an untouched buffer. A name that was never set is
        // copied as an empty string.
        if (length >= capacity) return lv::kErrBufferTooSmall;
        std::memcpy(out, name, length);
        out[length] = '\0';
        return lv::kOk;
    });
}

extern "C" KELDORU_API int KELDORUPRVSetVerifiedDlgTitle(const char* title, uint32_t length, uint32_t guard) {
    return lv::RunExport([&] { return StoreText(Settings().verifiedDlgTitle, title, length, guard); });
}

// A title set by the caller wins; otherwise the default is loaded again on every call, so it
// follows a language set in between. The pointer refers to storage inside the settings: the caller
// must not free it, nor keep it across a later call that may replace the text.
extern "C" KELDORU_API const char* KELDORUPRVGetVerifiedDlgTitle(void) {
    return lv::RunExportValue<const char*>("", [] {
        LibrarySettings& s = Settings();
        if (s.verifiedDlgTitle[0] != '\0') return static_cast<const char*>(s.verifiedDlgTitle);
        keldorutil::SwitchResourceHandle();
        if (!s.defaultVerifiedDlgTitle) s.defaultVerifiedDlgTitle = std::make_unique<CString>();
        *s.defaultVerifiedDlgTitle = keldorutil::LoadLibraryString(keldorutil::kStrVerifiedDlgTitle);
        return s.defaultVerifiedDlgTitle->GetString();
    });
}

extern "C" KELDORU_API int KELDORUPRVSetMessageDlgTitle(const char* title, uint32_t length, uint32_t guard) {
    return lv::RunExport([&] {
        // The message-box title is a CString and not a fixed field, so the text passes through a
        // zeroed local buffer to get the same checks and a sure terminator.
        char buffer[keldorutil::kTextFieldSize] = {};
        const int rc = StoreText(buffer, title, length, guard);
        if (rc == lv::kOk) Settings().messageBoxTitle = buffer;
        return rc;
    });
}

extern "C" KELDORU_API int KELDORUPRVSetResourceDLL(struct LVModule* module, uint32_t guard) {
    return lv::RunExport([&] {
        if (!GuardOk(guard)) return lv::kErrBadArgument;
        // Only the handle is recorded, null included: nothing is loaded or released, and the
        // current resource module stays as it is.
        Settings().resourceModule = module;
        return lv::kOk;
    });
}

extern "C" KELDORU_API struct LVModule* KELDORUPRVGetResourceDLL(void) {
    return lv::RunExportValue<struct LVModule*>(nullptr, [] { return Settings().resourceModule; });
}
