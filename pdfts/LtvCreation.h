// Extension-of-validity (LTV) stamps behind the three LTV creation exports and the repair's
// re-stamping: verify the existing stamps, gather their certificates and CRLs, write the document
// security store and a new invisible document time stamp (zone 22) in one incremental update.
#ifndef PDFTS_LTVCREATION_H
#define PDFTS_LTVCREATION_H

#include "keldorpdf.h"

#include <cstdint>

namespace keldorpdf {

inline constexpr int kLtvOutlivesNone = 3002;
inline constexpr int kLtvOutlivesSome = 3003;
inline constexpr int kErrExistingStampInvalid = 2530;

// token and options may be null; mode 0 to 2 (checked by the exports). 1, 3002 or 3003 with the
// output written; otherwise a request, verification, collection or creation code and the output
// discarded (untouched when the existing stamps do not hold).
int CreateLtvTimeStamp(const LTVTimeStampRequest* request, TimeStampTokenBuffer* token,
                       const VerifyConnectionOptions* options, std::uint32_t mode, std::uint32_t* verifyStatusOut);

} // namespace keldorpdf

#endif
