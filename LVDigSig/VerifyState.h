// What the verification keeps and marks, shared with the result marks and the message window that
// show it: the statuses and record flags of its own, and the legacy result of each document as a
// whole, kept until the document closes. It stands below Validation, ResultMarks and
// MessageRootingWnd and includes none of them.
//
// Everything runs on the host's user-interface thread.
#ifndef LVDIGSIG_VERIFYSTATE_H
#define LVDIGSIG_VERIFYSTATE_H

#include "HostAbi.h"

#include <cstdint>

// Valid, the file unchanged, the open document changed in memory: stored as such, read as 2509.
inline constexpr int kStatusModifiedInMemory = 2591;
inline constexpr int kStatusNothingSelected = 2020;
inline constexpr int kStatusNoSignatureFields = 3200;
// Record flags of a validation.
inline constexpr std::uint32_t kFlagSealCannotShowResult = 2048;
inline constexpr std::uint32_t kFlagNoSealUpdate = 8192;

// The document's legacy result as a whole: 1 until a validation sets one.
int GetDocumentStatus(host::PDDoc doc);
void SetDocumentStatus(host::PDDoc doc, int status);
void ForgetDocumentStatus(host::PDDoc doc);

#endif
