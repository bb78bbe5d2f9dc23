// Small certificate factory for tests that need hand-made names, chains and extensions.
#ifndef TESTKIT_TESTCERTIFICATES_H
#define TESTKIT_TESTCERTIFICATES_H

#include "CertStoreSandbox.h"
#include "OpensslHandles.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testcerts {

using Key = lv::EvpPkeyPtr;
using Cert = lv::OpensslPtr<X509, X509_free>;
using Name = lv::X509NamePtr;
using Crl = lv::X509CrlPtr;

struct NameEntry {
    std::string field; // "CN", "O", "C", ...
    std::string value;
    int type = MBSTRING_UTF8; // or V_ASN1_PRINTABLESTRING, ...
    int set = 0;              // 0: a new RDN; -1: join the previous RDN (multi-valued)
};

Key NewKey();
Name MakeName(const std::vector<NameEntry>& entries);
Name MakeName(const std::string& cn); // O=Test PKI, CN=cn

struct CertSpec {
    X509_NAME* subject = nullptr;
    X509_NAME* issuer = nullptr; // null: self-issued
    EVP_PKEY* key = nullptr;     // the subject's key
    EVP_PKEY* signer = nullptr;  // null: key (self-signed)
    bool ca = true;
    long notBeforeDays = -1;
    long notAfterDays = 365;
    std::vector<std::string> crlUris = {}; // one distribution point per URI
    long serial = 1;
};
Cert MakeCert(const CertSpec& spec);

// ASN.1 time text for t: "YYMMDDHHMMSSZ" or, when generalized, "YYYYMMDDHHMMSSZ".
std::string AsnTime(std::time_t t, bool generalized = false);

struct CrlSpec {
    X509_NAME* issuer = nullptr;
    EVP_PKEY* signer = nullptr;
    std::string lastUpdate = {};    // AsnTime text; empty: now - 1 day
    std::string nextUpdate = {};    // AsnTime text; empty: no nextUpdate
    std::vector<long> revoked = {}; // serial numbers
};
Crl MakeCrl(const CrlSpec& spec);
std::vector<std::uint8_t> Der(X509_CRL* crl);
std::string Pem(X509_CRL* crl);

std::vector<std::uint8_t> Der(X509* cert);
std::string Pem(X509* cert);

// Writes bytes to a file, creating its folder.
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// Now kept in testkit; the old name stays for the tests that use it.
using CertStoreSandbox = lvtest::CertStoreSandbox;

} // namespace testcerts

#endif
