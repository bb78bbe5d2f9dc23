// Where a signing's bytes lie: the byte ranges of a document time stamp, the places of /M and
// /ImprintInfo in the text of a saved signature dictionary, and the /Contents text of a document
// time stamp. Pure functions over positions and buffers; nothing here reads a file.
#ifndef LVDIGSIG_SIGNRANGES_H
#define LVDIGSIG_SIGNRANGES_H

#include "HashByteRange.h"

#include <cstddef>
#include <cstdint>
#include <string>

// {0, X} and {X + Xl, F - (X + Xl) - H}; false when they do not fit the file.
bool CollectDocTimeStampByteRanges(std::int64_t contentsOffset, std::int64_t contentsLength, std::int64_t fileLength,
                                   std::int64_t header, LVByteRangeArray& ranges);
// The first place of `pattern` in the `length` bytes, or -1.
std::int64_t FindPattern(const char* data, std::size_t length, const char* pattern, std::size_t patternLength);
// The /M value after /Contents in `buffer`: offset from the buffer's start of the place right
// after "/M" and the hole's length. `hex`: the value is written as hexadecimal; `aes`: crypt
// method 6 or 7; `textLength` 23 or 17. False (2012) when no pattern is found.
bool LocateDateValueIn(const char* buffer, std::size_t length, bool hex, bool aes, int textLength, std::int64_t& offset,
                       std::int64_t& holeLength);
// The /ImprintInfo array in `buffer`: start of "[" and its length to "]". False (2012) when
// "/ImprintInfo", "[" or "]" is missing.
bool LocateImprintInfoArray(const char* buffer, std::size_t length, std::int64_t& start, std::int64_t& arrayLength);

// ---- contents of a document time stamp ----
// The width of the /Contents text: 8192 or 8256 digits; 0 when the crypt method has none.
std::size_t DocTimeStampContentsWidth(bool willBeEncrypted, int cryptMethod, int cryptFlag);
// W characters: the token's upper-case hexadecimal digits, then "0"s; false when it does not fit.
bool BuildDocTimeStampContents(const std::uint8_t* token, std::size_t length, std::size_t width, std::string& out);

#endif
