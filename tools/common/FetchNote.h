// What lvpdf verify and lvtoken verify say when a token's check could not fetch what it needs: the address of the
// revocation list the stamp's TSA certificate names (its first http or https CRL distribution
// point), read from the token through the core and utility libraries' faces.
#ifndef TOOLS_LVPDF_FETCHNOTE_H
#define TOOLS_LVPDF_FETCHNOTE_H

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the token holds no TSA certificate or the certificate names no such URL.
std::string RevocationListUrl(const std::uint8_t* token, std::size_t length);

// "revocation list not fetched: URL (MEANING)" for a communication status (1202 to 1205), else empty.
std::string UnfetchedNote(int status, const std::uint8_t* token, std::size_t length);

#endif
