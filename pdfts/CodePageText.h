// Texts of the information entries and the embedded-file names: code page 932 (the system code page
// of the documents' users) to and from UTF-16 big-endian, through iconv.
//
// Conversions stop at the first byte sequence that does not convert and answer what was converted
// before it; they never throw and never write past the limits they are given.
#ifndef PDFTS_CODEPAGETEXT_H
#define PDFTS_CODEPAGETEXT_H

#include <cstddef>
#include <string>

namespace keldorpdf {

// UTF-16BE code units (without a byte-order mark) to code page 932, at most maxBytes bytes and
// never a split double-byte character.
std::string Utf16BEToCp932(const std::string& utf16, std::size_t maxBytes);
// Code page 932 to UTF-16BE code units (without a byte-order mark), at most maxUnits units.
std::string Cp932ToUtf16BE(const std::string& text, std::size_t maxUnits);

} // namespace keldorpdf

#endif
