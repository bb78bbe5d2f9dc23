// Mode 2 of the creation: the stamp just written is verified like any other before the creation
// reports success.
#include "CreationCore.h"

#include "LVResultCodes.h"

namespace keldorpdf {

int VerifyCreatedStamp(CreationCall& /*call*/) {
    // The library's verification of a written output joins here; until it does, a creation that
    // asks for it cannot claim a verified stamp.
    return lv::kErrUnexpected;
}

} // namespace keldorpdf
