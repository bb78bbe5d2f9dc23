// Changes to the current user's system certificate stores (the folders of CertStoreFolders.h).
//
// As on Windows, putting a certificate into "ROOT" or taking one out of it asks the user first, by
// a message box through the UI broker (Yes/No, "No" being the default button, so an unattended run
// never changes what is trusted). Other stores change without a question.
//
// A certificate is identified by its bytes: adding answers "exists" only when a certificate with
// the same DER encoding is already in the store, and deleting removes only such a certificate
// (never another one that merely carries the same names). A new certificate is written as
// "<SHA-1 of its DER, hex>.cer" through a hidden temporary file and a rename, so a reader never sees
// half a file. Missing store folders are created (owner-only access).
//
// Each function answers 0 on success or the Windows error a CryptoAPI caller would read from
// GetLastError: kErrorCancelled (the user said no), kCryptEExists, kCryptENotFound,
// kEAccessDenied (the folder or file may not be changed), kEInvalidArg (not a certificate, a bad
// store name, no store folder), kEFail (any other failure).
#ifndef PLATFORM_WIN32_CERTSTOREWRITE_H
#define PLATFORM_WIN32_CERTSTOREWRITE_H

#include "Win32Types.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lvwin32 {

inline constexpr DWORD kErrorCancelled = 1223;        // ERROR_CANCELLED
inline constexpr DWORD kCryptEExists = 0x80092005u;   // CRYPT_E_EXISTS
inline constexpr DWORD kCryptENotFound = 0x80092004u; // CRYPT_E_NOT_FOUND
inline constexpr DWORD kEAccessDenied = 0x80070005u;  // E_ACCESSDENIED
inline constexpr DWORD kEInvalidArg = 0x80070057u;    // E_INVALIDARG
inline constexpr DWORD kEFail = 0x80004005u;          // E_FAIL

// Adds a certificate (DER) to the store, like CertAddEncodedCertificateToStore with
// CERT_STORE_ADD_NEW.
DWORD AddCertificateToStore(std::string_view storeName, const std::uint8_t* der, std::size_t length);

// Deletes the certificate with this DER encoding from the store, like CertDeleteCertificateFromStore.
DWORD DeleteCertificateFromStore(std::string_view storeName, const std::uint8_t* der, std::size_t length);

} // namespace lvwin32

#endif
