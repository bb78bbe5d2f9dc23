// What a code of the shared result space means, in the words the tools print after it
// ("2508 the token does not match the data").
#ifndef TOOLS_COMMON_RESULTMEANING_H
#define TOOLS_COMMON_RESULTMEANING_H

#include <string>

namespace lvtool {

// The PDF time-stamp library's own results that a user meets (the tools word some themselves).
inline constexpr int kErrUrlTooLong = 1201;
inline constexpr int kErrExistingStampInvalid = 2530;
inline constexpr int kErrFileMissing = 1101;
inline constexpr int kErrBadHandle = 3050;
inline constexpr int kErrBadOpenFlags = 3053;
inline constexpr int kErrMemoryTooShort = 3054;
inline constexpr int kErrAlreadyWritten = 3055;
inline constexpr int kErrZoneKey = 3100;
inline constexpr int kErrZoneMinutes = 3101;
inline constexpr int kErrWorkFolderMissing = 3102;
inline constexpr int kErrCheckMode = 3103;
inline constexpr int kErrSealKind = 3104;
inline constexpr int kErrSealBackground = 3105;
inline constexpr int kErrSealOrigin = 3106;
inline constexpr int kErrSealUnit = 3107;
inline constexpr int kErrSealDateFormat = 3108;
inline constexpr int kErrSealTimeFormat = 3109;
inline constexpr int kErrSealReserved = 3110;
inline constexpr int kErrReferencedSignature = 3130;
inline constexpr int kErrNoSuchPage = 3131;
inline constexpr int kErrCreatedStampNotVerified = 3161;
inline constexpr int kErrNoTimeStamp = 3200;
inline constexpr int kErrOtherContentsFormat = 3201;
inline constexpr int kErrUnsupportedDigest = 3202;
inline constexpr int kErrNoProperty = 3404;
inline constexpr int kErrNoImages = 3405;
inline constexpr int kErrCertNotYetValid = 3406;
inline constexpr int kErrCertExpired = 3407;
inline constexpr int kErrNothingToRepair = 3408;
inline constexpr int kErrNotRepairable = 3409;
inline constexpr int kErrNotEncrypted = 3455;
inline constexpr int kErrChangeNotAllowed = 3901;
inline constexpr int kErrReadOnlyTarget = 1104;
inline constexpr int kErrSharingViolation = 3051;
inline constexpr int kErrTargetExists = 3052;
inline constexpr int kErrWorkFileCreate = 3056;
inline constexpr int kErrWorkFileDelete = 3057;
inline constexpr int kErrStampNotInPage = 3132;
inline constexpr int kErrTokenRefused = 3134;
// The local check of a new token: 3150 + (its verification status - 2502).
inline constexpr int kErrCheckCertExpired = 3150;
inline constexpr int kErrCheckCertInvalid = 3151;
inline constexpr int kErrCheckRevoked = 3152;
inline constexpr int kErrCheckCrlExpired = 3153;
inline constexpr int kErrCheckRevocationUnknown = 3154;
inline constexpr int kErrCheckNotTrusted = 3155;
inline constexpr int kErrCheckTokenAltered = 3156;
inline constexpr int kErrCheckFailed = 3160;

// Never null; a code the table does not hold is still called a failure.
const char* ResultMeaning(int code);

// The engine's account of a malformed file in plain words (its own texts are kept as they are
// thrown, one of them misspelt).
std::string DetailWords(const std::string& detail);

} // namespace lvtool

#endif
