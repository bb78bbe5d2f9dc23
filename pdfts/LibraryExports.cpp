// The handle, version and settings exports.
#include "CKeldorpdflibwApp.h"
#include "DocumentHandle.h"
#include "ExportFrame.h"
#include "LVResultCodes.h"
#include "Win32Api.h"
#include "keldorpdf.h"

using namespace keldorpdf;

namespace {
// Read from the top byte: 05, 04, then 0x0091, which is 9 * 16 + 1 = 145.
constexpr std::int32_t kLibraryVersion = 0x05040091; // 5.4, build 145
}

extern "C" KELDORPDF_API int KELDORPDFDocOpenFile(const char* path, int32_t flags, KELDORPDFDocument** out) {
    return lv::RunCodedExport([&] { return OpenFileHandle(path, flags, out); });
}

extern "C" KELDORPDF_API int KELDORPDFDocOpenMemory(uint8_t* buffer, uint32_t length, int32_t flags,
                                                    KELDORPDFDocument** out) {
    return lv::RunCodedExport([&] { return OpenMemoryHandle(buffer, length, flags, out); });
}

extern "C" KELDORPDF_API int KELDORPDFDocClose(KELDORPDFDocument* document) {
    return lv::RunCodedExport([&] { return CloseHandle(document); });
}

extern "C" KELDORPDF_API void KELDORPDFPRVRemoveWorkFiles(void) { lvwin32::RemoveListedWorkFiles(); }

extern "C" KELDORPDF_API int KELDORPDFGetLibVersion(int32_t* out) {
    return lv::RunCodedExport([&] {
        // Tested before the write, so a null pointer gives an error code instead of a fault.
        if (out == nullptr) return kErrNullArgument;
        *out = kLibraryVersion;
        return lv::kOk;
    });
}

// Outside the export frame: a frame would set aside the very detail this hands out.
extern "C" KELDORPDF_API int KELDORPDFPRVGetFailureDetail(char* text, uint32_t* length) {
    // With no frame around this export, the module state is switched here by hand.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return lv::CopyFailureDetail(text, length);
}

extern "C" KELDORPDF_API int32_t KELDORPDFGetVerifyTarget(void) {
    return lv::RunExportValue<int32_t>(1, [] { return TheApp().m_verifyTarget; });
}

extern "C" KELDORPDF_API int KELDORPDFSetVerifyTarget(int32_t target) {
    return lv::RunCodedExport([&] {
        // Only 0 and 1 pass; a refused value leaves the earlier setting in force. The setting
        // belongs to the application object, not to a handle, so it affects later verifications of
        // every document: the long-term reading passes it to CollectStamps.
        if (target != 0 && target != 1) return lv::kErrBadArgument;
        TheApp().m_verifyTarget = target;
        return lv::kOk;
    });
}

// These two keep the caller's module state.
extern "C" KELDORPDF_API uint32_t KELDORPDFGetVerifyMode(void) { return TheApp().m_verifyMode; }

extern "C" KELDORPDF_API int KELDORPDFSetVerifyMode(uint32_t mode) {
    // The parameter is unsigned, so a caller's -1 arrives as 4294967295 and is refused by this one
    // comparison. Modes 0, 1 and 2 are stored.
    if (mode > 2) return lv::kErrBadArgument;
    TheApp().m_verifyMode = mode;
    return lv::kOk;
}
