// A text string of a PDF (a field's /T, say) as lvpdf prints it: hex strings decoded, UTF-16 with
// its byte-order mark as UTF-8, other strings as their printable ASCII, and every byte a terminal
// could take for a control sequence (a string of an encrypted file stays enciphered when written as
// hex) shown as \xNN instead.
#ifndef TOOLS_LVPDF_FIELDTEXT_H
#define TOOLS_LVPDF_FIELDTEXT_H

#include <string>

class PDBaseObj;

// Empty for anything but a string.
std::string PrintableStringValue(const PDBaseObj* value);
// The same for a string's decoded bytes.
std::string PrintableText(const std::string& bytes);

// An object as the engine writes it ("N G obj...endobj" for a numbered one), with the strings of
// an encrypted document in the clear, as the passwords given opened them.
std::string ObjectTextInClear(PDBaseObj* object);

#endif
