// Conversions of number tokens (token path, cross-reference streams, object streams). The Text
// forms report a problem through error (left empty on success) and answer 0 then; the OrThrow forms
// raise KELDORPDFException with the same text. A value that does not fit is an error, never a
// wrapped number.
#ifndef COMMON_PDF_PDFNUMBERTEXT_H
#define COMMON_PDF_PDFNUMBERTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

int ParseInt32Text(const char* bytes, std::size_t length, std::string* error);
std::int64_t ParseInt64Text(const char* bytes, std::size_t length, std::string* error);
int ParseInt32OrThrow(const char* bytes, std::size_t length);
std::int64_t ParseInt64OrThrow(const char* bytes, std::size_t length);
bool IsInt32Text(const char* bytes, std::size_t length);

#endif
