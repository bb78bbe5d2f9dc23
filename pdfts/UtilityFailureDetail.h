// The utility library keeps the detail of its own failures (FailureDetail.h, one per module): a
// result taken from it is described to this library's callers in its words.
//
// Use: wrap the result of a utility export called on the caller's thread. A result other than 1
// and 2501 takes over the utility library's detail, when it has one; the result passes unchanged.
#ifndef PDFTS_UTILITYFAILUREDETAIL_H
#define PDFTS_UTILITYFAILUREDETAIL_H

#include "FailureDetail.h"
#include "LVResultCodes.h"
#include "keldorutil.h"

#include <string>

namespace keldorpdf {

inline int WithUtilityDetail(int result) {
    if (result == lv::kOk || result == lv::kStatusValid) return result;
    char text[1024];
    std::uint32_t length = sizeof text;
    if (KELDORUPRVGetFailureDetail(text, &length) == lv::kOk && length > 0)
        lv::NoteFailureDetail(std::string(text, length));
    return result;
}

} // namespace keldorpdf

#endif
