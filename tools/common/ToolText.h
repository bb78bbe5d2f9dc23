// Text at the tools' edge: the command line and the terminal speak UTF-8, the PDF time-stamp
// library's information texts are code page 932 (its face says so). The tools convert here, in
// both directions, through iconv.
//
// Utf8ToCp932 converts the whole text or nothing: a character code page 932 cannot hold, one it
// holds only as another character (it would read back changed), or bytes that are no UTF-8 answer
// false with that character (or the bad byte, as \xNN) in *offending, so nothing is ever stored
// garbled. Cp932ToUtf8 never fails: a byte that does not convert shows
// as U+FFFD and the rest still converts.
#ifndef TOOLS_COMMON_TOOLTEXT_H
#define TOOLS_COMMON_TOOLTEXT_H

#include <string>

namespace lvtool {

bool Utf8ToCp932(const std::string& utf8, std::string& cp932, std::string* offending);
std::string Cp932ToUtf8(const std::string& cp932);
// UTF-16BE code units (without a byte-order mark) as UTF-8; a unit that does not convert (a lone
// surrogate, an odd last byte) shows as U+FFFD.
std::string Utf16BEToUtf8(const std::string& utf16);
// A byte as \xNN, for text a terminal could take for a control sequence.
std::string EscapedByte(unsigned char byte);

} // namespace lvtool

#endif
