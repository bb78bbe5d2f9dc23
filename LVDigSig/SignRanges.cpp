/*
 * Turns positions in a file and text in memory into the ranges, holes and padded text that a
 * signing needs. The two locators share one substring search, and everything they report is an
 * offset from the start of the buffer they were given. The width picked for the contents is the
 * limit against which the token's digits are later checked, so the two must agree.
 */
#include "SignRanges.h"

#include <cstring>

// The second range ends at f - h, so x = 1000, xl = 8194, f = 20000 and h = 100 give {0, 1000} and
// {9194, 10706}. The check comes before the first Add, so a refusal leaves the array as it was.
bool CollectDocTimeStampByteRanges(std::int64_t x, std::int64_t xl, std::int64_t f, std::int64_t h,
                                   LVByteRangeArray& ranges) {
    if (x < 0 || xl <= 0 || h < 0 || x + xl > f - h) return false;
    ranges.Add(HashByteRange(0, x));
    ranges.Add(HashByteRange(x + xl, f - (x + xl) - h));
    return true;
}

std::int64_t FindPattern(const char* data, std::size_t length, const char* pattern, std::size_t patternLength) {
    if (data == nullptr || patternLength == 0 || patternLength > length) return -1;
    // Comparing p + patternLength with length keeps memcmp inside the buffer, which needs no
    // terminating zero.
    for (std::size_t p = 0; p + patternLength <= length; ++p)
        if (std::memcmp(data + p, pattern, patternLength) == 0) return static_cast<std::int64_t>(p);
    return -1;
}

bool LocateDateValueIn(const char* buffer, std::size_t length, bool hex, bool aes, int textLength, std::int64_t& offset,
                       std::int64_t& holeLength) {
    const char* first = hex ? "/M <" : "/M (";
    const char* second = hex ? "/M<" : "/M(";
    std::int64_t at = FindPattern(buffer, length, first, 4);
    if (at < 0) at = FindPattern(buffer, length, second, 3);
    if (at < 0) return false;
    offset = at + 2;
    // The 2 counts the delimiters: a 23-character text takes 25 as a literal and 48 as
    // hexadecimal. With hex and aes the length is 98 whatever textLength is.
    holeLength = hex ? (aes ? 98 : textLength * 2 + 2) : textLength + 2;
    return true;
}

bool LocateImprintInfoArray(const char* buffer, std::size_t length, std::int64_t& start, std::int64_t& arrayLength) {
    const std::int64_t key = FindPattern(buffer, length, "/ImprintInfo", 11);
    if (key < 0 || static_cast<std::size_t>(key) + 12 > length) return false;
    const std::size_t from = static_cast<std::size_t>(key) + 12;
    // Both searches start at the same place, so a "]" ahead of the first "[" is refused. With "["
    // at 5 and "]" at 40 the length is 36, both brackets included.
    const std::int64_t open = FindPattern(buffer + from, length - from, "[", 1);
    const std::int64_t close = FindPattern(buffer + from, length - from, "]", 1);
    if (open < 0 || close < 0 || close < open) return false;
    start = static_cast<std::int64_t>(from) + open;
    arrayLength = close - open + 1;
    return true;
}

std::size_t DocTimeStampContentsWidth(bool willBeEncrypted, int method, int flag) {
    if (!willBeEncrypted || method == 0 || method == 2) return 8192;
    if (method == 6 || method == 7) return flag == 1 ? 8192 : 8256;
    return 0;
}

bool BuildDocTimeStampContents(const std::uint8_t* token, std::size_t length, std::size_t width, std::string& out) {
    // Each byte takes two digits, so a width of 8192 holds at most 4096 bytes, and a width of 0
    // fails here for any token.
    if (token == nullptr || length == 0 || 2 * length > width) return false;
    static const char kDigits[] = "0123456789ABCDEF";
    out.assign(width, '0');
    for (std::size_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[token[i] >> 4];
        out[2 * i + 1] = kDigits[token[i] & 15];
    }
    return true;
}
