// What a code of the shared result space means, in the words the tools print after it
// ("2508 the token does not match the data").
#ifndef TOOLS_COMMON_RESULTMEANING_H
#define TOOLS_COMMON_RESULTMEANING_H

namespace lvtool {

// The PDF time-stamp library's own results that a user meets (the tools word some themselves).
inline constexpr int kErrFileMissing = 1101;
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

// Never null; "unknown result" for a code the table does not hold.
const char* ResultMeaning(int code);

} // namespace lvtool

#endif
