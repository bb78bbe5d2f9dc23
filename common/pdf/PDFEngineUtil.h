// Small helpers shared by the engine's sources: exception raising, formatting and archive output.
// Every engine exception is thrown by value and carries its code.
#ifndef COMMON_PDF_PDFENGINEUTIL_H
#define COMMON_PDF_PDFENGINEUTIL_H

#include "KELDORException.h"
#include "LVResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CArchive;

namespace pdfengine {

// Limits that keep hostile input from exhausting the stack or looping.
inline constexpr int kMaxNestingDepth = 128;     // nested arrays and dictionaries
inline constexpr int kMaxReferenceChain = 32;    // references resolving to references
inline constexpr int kMaxLengthResolveDepth = 8; // stream Length resolutions inside each other

[[noreturn]] void ThrowPdf(const std::string& text);
[[noreturn]] void ThrowKeldor(const std::string& text, int code);
[[noreturn]] void ThrowNoMemory();
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

void WriteText(CArchive& archive, const char* text);
void WriteText(CArchive& archive, const std::string& text);
void WriteBytes(CArchive& archive, const void* bytes, std::size_t length);
// Flushes and answers the position of the archive's file.
std::uint64_t ArchivePosition(CArchive& archive);

inline bool IsPdfWhitespace(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
inline bool IsPdfDelimiter(int c) {
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}';
}
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace pdfengine

#endif
