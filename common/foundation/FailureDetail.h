// What the last failing call into this module found, in words: the PDF engine's reason for a
// malformed file ("bad hex char", "too deep nesting"), the name of an issuer a certificate walk
// could not place, the cap that validation data passed. The result code stays the answer;
// the detail is for a caller that wants to print more than the code's meaning.
//
// One per module (each library holds its own copy of the foundation) and thread. It describes the
// last outermost export that answered anything but 1: an export that answers 1 and notes nothing
// (a Free export called before the caller prints) leaves the earlier detail in place. The export
// frame (ExportFrame.h) notes the reason of a malformed-PDF exception that reaches it unless the
// call noted a detail already; code that turns a failure into a code on the way notes what it
// found itself.
#ifndef COMMON_FOUNDATION_FAILUREDETAIL_H
#define COMMON_FOUNDATION_FAILUREDETAIL_H

#include "KELDORException.h"

#include <cstdint>
#include <string>

namespace lv {

// Keeps text (at most 1,023 bytes of it) as the detail; an empty text changes nothing.
void NoteFailureDetail(const std::string& text);
// The frame's note for an exception: a malformed-PDF exception's first reason (the one an inner
// object gave, else its own text), when nothing was noted yet; other exceptions note nothing.
void NoteExceptionDetail(const KELDORException& e);
std::string FailureDetail();
void ClearFailureDetail();

// Copies the detail into text (capacity *length bytes, zero-terminated) and sets *length to its
// length without the terminator: 1; kErrBufferTooSmall [1002] when it does not fit (*length then
// tells what it needs); 1006 for a null pointer. An empty detail is "".
int CopyFailureDetail(char* text, std::uint32_t* length);

// One export frame. The outermost of nested frames sets the detail aside and starts empty; when
// its call answered 1 (or a value) and noted nothing, the earlier detail comes back.
class ExportDepth {
public:
    ExportDepth();
    ~ExportDepth();
    ExportDepth(const ExportDepth&) = delete;
    ExportDepth& operator=(const ExportDepth&) = delete;
    // Answers result, remembering whether the call failed.
    int Result(int result);

private:
    bool m_outermost;
    bool m_failed = false;
    std::string m_earlier;
};

} // namespace lv

#endif
