// Exports of the library frame.
#include "ExportFrame.h"
#include "keldorutil.h"

extern "C" KELDORU_API int KELDORUGetLibVer(int* major, int* minor, int* build) {
    return lv::RunExport([&] {
        if (major != nullptr) *major = 5;
        if (minor != nullptr) *minor = 21;
        if (build != nullptr) *build = 105;
        return lv::kOk;
    });
}
