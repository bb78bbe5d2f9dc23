// The frame of every exported function of both libraries: switch to the calling library's module
// state, run the body (which checks its arguments first, in the documented order, and returns at the
// first failing check), and let no exception out. The module state is restored on every way out.
//
//     extern "C" KELDORU_API int KELDORUDoSomething(const TimeStampToken* token, int* out) {
//         return lv::RunExport([&] {
//             if (!keldorutil::IsTokenPresent(token) || out == nullptr) return lv::kErrBadArgument;
//             ...
//             return lv::kOk;
//         });
//     }
//
// RunExport turns any exception into its fallback code (kErrUnexpected [1004] unless an export documents
// another). RunCodedExport first keeps the code a KELDORException carries and answers kErrNoMemory [1005]
// for an allocation failure; only other exceptions get the fallback. Both keep the reason of a
// malformed-PDF exception as the module's failure detail (FailureDetail.h), which the outermost
// frame empties first.
#ifndef COMMON_FOUNDATION_EXPORTFRAME_H
#define COMMON_FOUNDATION_EXPORTFRAME_H

#include "FailureDetail.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "ModuleState.h"

#include <new>

namespace lv {

template <typename Body>
int RunExport(Body&& body, int onException = kErrUnexpected) noexcept {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ExportDepth depth;
    try {
        return depth.Result(body());
    } catch (const KELDORException& e) {
        NoteExceptionDetail(e);
        return depth.Result(onException);
    } catch (...) {
        return depth.Result(onException);
    }
}

template <typename Body>
int RunCodedExport(Body&& body, int onException = kErrUnexpected) noexcept {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ExportDepth depth;
    try {
        return depth.Result(body());
    } catch (const KELDORException& e) {
        NoteExceptionDetail(e);
        return depth.Result(e.GetCode());
    } catch (const std::bad_alloc&) {
        return depth.Result(kErrNoMemory);
    } catch (...) {
        return depth.Result(onException);
    }
}

// For the few exports that answer a value other than a result code (a time, a handle, a text).
template <typename Value, typename Body>
Value RunExportValue(Value onException, Body&& body) noexcept {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ExportDepth depth;
    try {
        return body();
    } catch (...) {
        return onException;
    }
}

} // namespace lv

#endif
