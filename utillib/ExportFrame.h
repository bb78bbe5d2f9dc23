// The frame of every export: switch to this library's module state, run the body (which checks its
// arguments first, in the documented order, and returns at the first failing check), and let no
// exception out: any exception becomes the frame's fallback code (1004 unless an export documents
// another). The module state is restored on every way out.
//
//     extern "C" KELDORU_API int KELDORUDoSomething(const TimeStampToken* token, int* out) {
//         return keldorutil::RunExport([&] {
//             if (!keldorutil::IsTokenPresent(token) || out == nullptr) return lv::kErrBadArgument;
//             ...
//             return lv::kOk;
//         });
//     }
#ifndef UTILLIB_EXPORTFRAME_H
#define UTILLIB_EXPORTFRAME_H

#include "LVResultCodes.h"
#include "ModuleState.h"

namespace keldorutil {

template <typename Body>
int RunExport(Body&& body, int onException = lv::kErrUnexpected) noexcept {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    try {
        return body();
    } catch (...) {
        return onException;
    }
}

// For the few exports that answer a value other than a result code (a time, a handle, a text).
template <typename Value, typename Body>
Value RunExportValue(Value onException, Body&& body) noexcept {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    try {
        return body();
    } catch (...) {
        return onException;
    }
}

}  // namespace keldorutil

#endif
