// Small helpers shared by the engine's sources: exception raising, formatting and archive output.
// Every engine exception is thrown by value and carries its code.
#ifndef COMMON_PDF_PDFENGINEUTIL_H
#define COMMON_PDF_PDFENGINEUTIL_H

#include "KELDORException.h"
#include "LVResultCodes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The lexer asks of every byte whether it is white-space (NUL, TAB, LF, FF, CR, SPACE), a
// delimiter (% ( ) / < > [ ] { }) or a digit: one table look-up; anything outside a byte (-1 at
// the end) is none of them. A byte has one class at most, so a class compares equal.
namespace detail {
enum : std::uint8_t { kWhitespaceClass = 1, kDelimiterClass = 2, kDigitClass = 4 };
// The classes that end a regular token (a name, a number, a keyword).
inline constexpr std::uint8_t kTokenEndClasses = kWhitespaceClass | kDelimiterClass;
struct CharClasses {
    std::uint8_t of[256] = {};
    constexpr CharClasses() {
        for (int c : {0, 9, 10, 12, 13, 32})
            of[c] = kWhitespaceClass;
        for (char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'})
            of[static_cast<unsigned char>(c)] = kDelimiterClass;
        for (int c = '0'; c <= '9'; ++c)
            of[c] = kDigitClass;
    }
};
inline constexpr CharClasses kCharClasses{};
inline bool HasClass(int c, std::uint8_t mask) {
    return static_cast<unsigned>(c) < 256u && (kCharClasses.of[static_cast<unsigned>(c)] & mask) != 0;
}
} // namespace detail
inline bool IsPdfWhitespace(int c) { return detail::HasClass(c, detail::kWhitespaceClass); }
inline bool IsPdfDelimiter(int c) { return detail::HasClass(c, detail::kDelimiterClass); }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Whether the eight bytes at p are decimal digits, and if so their value, in a few word steps: a
// cross-reference table has one such run per object.
inline bool EightDigits(const std::uint8_t* p, std::uint64_t& value) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, 8);
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kZeros = 0x3030303030303030u;
    // '0'..'9' keep 3 in the high nibble with and without 6 added; ':'..'?' lose it.
    if ((x & kHigh) != kZeros || ((x + 0x0606060606060606u) & kHigh) != kZeros) return false;
    x -= kZeros;
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    // Neighbours merged pairwise: the first byte is the most significant digit.
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFu;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFu;
    value = (x * 10000 + (x >> 32)) & 0xFFFFFFFFu;
    return true;
}
inline int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace pdfengine

#endif
