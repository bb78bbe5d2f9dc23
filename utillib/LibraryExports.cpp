// Exports of the library frame.
#include "ExportFrame.h"
#include "FailureDetail.h"
#include "keldorutil.h"

extern "C" KELDORU_API int KELDORUGetLibVer(int* major, int* minor, int* build) {
    return lv::RunExport([&] {
        if (major != nullptr) *major = 5;
        if (minor != nullptr) *minor = 21;
        if (build != nullptr) *build = 105;
        return lv::kOk;
    });
}

// Outside the export frame: a frame would set aside the very detail this hands out.
extern "C" KELDORU_API int KELDORUPRVGetFailureDetail(char* text, uint32_t* length) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return lv::CopyFailureDetail(text, length);
}
