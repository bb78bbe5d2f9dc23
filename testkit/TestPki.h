// Test-only PKI: keys, certificates and CRLs made with OpenSSL at test time, written as PEM files
// into a folder the test owns (nothing of it is ever committed).
//
// A TestPki owns every certificate it made; references stay valid for its lifetime. Times are
// offsets in seconds from the moment of creation. StandardPki builds the set most tests need, with
// CRL distribution points under a loopback base URL, so start the HTTP server first and hand its
// BaseUrl() in.
#ifndef TESTKIT_TESTPKI_H
#define TESTKIT_TESTPKI_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lvtest {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes ToBytes(const std::string& text);

enum class KeyKind { EcP256, Rsa2048 };

class TestCert;

struct CertOptions {
    bool isCa = false;
    bool timeStamping = false; // critical extendedKeyUsage timeStamping (and keyUsage digitalSignature)
    std::int64_t notBefore = -3600;
    std::int64_t notAfter = 365LL * 86400;
    std::vector<std::string> crlUrls; // one CRL distribution point per URL, in order
    std::size_t paddingBytes = 0;     // an extra non-critical extension of about that many bytes
    KeyKind key = KeyKind::EcP256;
    const TestCert* keyFrom = nullptr; // reuse this certificate's key instead of a new one
    std::optional<long> serial;        // none: the next serial number of this PKI
    std::string organization = "LV Test PKI";
};

class TestCert {
public:
    TestCert(X509* cert, EVP_PKEY* key, std::string name, std::filesystem::path certPath,
             std::filesystem::path keyPath);
    ~TestCert();
    TestCert(const TestCert&) = delete;
    TestCert& operator=(const TestCert&) = delete;

    X509* Cert() const { return m_cert; }
    EVP_PKEY* Key() const { return m_key; }
    const std::string& Name() const { return m_name; }
    Bytes Der() const;
    std::string Pem() const;
    const std::filesystem::path& CertPath() const { return m_certPath; } // PEM
    const std::filesystem::path& KeyPath() const { return m_keyPath; }   // PEM, mode 0600

private:
    X509* m_cert;
    EVP_PKEY* m_key;
    std::string m_name;
    std::filesystem::path m_certPath;
    std::filesystem::path m_keyPath;
};

struct CrlOptions {
    std::vector<const TestCert*> revoked;
    std::size_t moreRevoked = 0; // that many further entries (serial numbers 1000000 and up): a large CRL
    std::int64_t thisUpdate = -3600;
    std::optional<std::int64_t> nextUpdate = 7LL * 86400; // none: the CRL has no nextUpdate
};

// Why TestPki::Load could not load a certificate or key, naming the file.
class TestPkiFileError : public std::runtime_error {
public:
    TestPkiFileError(std::string problem, std::filesystem::path file);
    // "cannot open", "damaged certificate file", "damaged key file", "key does not match the
    // certificate"
    const std::string& Problem() const { return m_problem; }
    const std::filesystem::path& File() const { return m_file; }

private:
    std::string m_problem;
    std::filesystem::path m_file;
};

class TestPki {
public:
    explicit TestPki(std::filesystem::path dir);
    ~TestPki();

    const TestCert& AddRoot(const std::string& name, CertOptions options = {});
    const TestCert& AddCert(const std::string& name, const TestCert& issuer, CertOptions options);
    // A self-signed end-entity certificate (no CA flag), e.g. a self-signed TSA.
    const TestCert& AddSelfSigned(const std::string& name, CertOptions options);
    // Loads a certificate and key written earlier by a TestPki (lvtsa's later runs); throws
    // TestPkiFileError for a file that is missing or damaged, or a key of another certificate.
    const TestCert& Load(const std::string& name);
    const TestCert& Get(const std::string& name) const;

    // A CRL of `issuer`, DER.
    Bytes MakeCrl(const TestCert& issuer, const CrlOptions& options = {}) const;

    const std::filesystem::path& Dir() const { return m_dir; }

private:
    const TestCert& Make(const std::string& name, const TestCert* issuer, const CertOptions& options);
    std::filesystem::path m_dir;
    std::map<std::string, std::unique_ptr<TestCert>> m_certs;
    long m_nextSerial = 0x1001;
};

std::string CrlToPem(const Bytes& der);

// Adds a CRL distribution points extension to cert with one distribution point per URL (a single
// point naming them all would read differently).
void AddCrlDistributionPoints(X509* cert, const std::vector<std::string>& urls);

// The usual hierarchy: root -> inter -> tsa, with the variants tests need. Authorities are valid
// from three years back for ten years, TSA certificates from 30 days back for a year, CRLs from
// 10 days back for 7 days ahead.
//   root          self-signed CA, no CRL distribution point
//   inter         CA issued by root; CDP <base>/crl/root.crl
//   tsa           TSA issued by inter; CDP <base>/crl/inter.crl
//   tsaExpired    as tsa, expired yesterday
//   tsaRevoked    as tsa, listed in interCrl
//   tsaDirect     TSA issued by root; CDP <base>/crl/root.crl
//   tsaSelfSigned self-signed TSA certificate
//   tsaNoCdp      TSA issued by inter without CRL distribution point
//   tsaHttpsCdp   TSA issued by inter whose only CDP is https://
//   notCa         end-entity certificate issued by inter (not a CA)
//   tsaBadIssuer  TSA issued by notCa (invalid chain)
//   otherRoot     an unrelated self-signed CA
// CRLs (DER): rootCrl, interCrl (revokes tsaRevoked), interCrlExpired (nextUpdate passed, revokes
// tsaRevoked), interCrlNoNextUpdate, rootCrlNoNextUpdate.
class StandardPki {
public:
    static constexpr const char* kRootCrlPath = "/crl/root.crl";
    static constexpr const char* kInterCrlPath = "/crl/inter.crl";

    StandardPki(const std::filesystem::path& dir, const std::string& baseUrl, KeyKind key = KeyKind::EcP256);

    TestPki pki;
    const TestCert& root;
    const TestCert& inter;
    const TestCert& tsa;
    const TestCert& tsaExpired;
    const TestCert& tsaRevoked;
    const TestCert& tsaDirect;
    const TestCert& tsaSelfSigned;
    const TestCert& tsaNoCdp;
    const TestCert& tsaHttpsCdp;
    const TestCert& notCa;
    const TestCert& tsaBadIssuer;
    const TestCert& otherRoot;
    Bytes rootCrl;
    Bytes interCrl;
    Bytes interCrlExpired;
    Bytes interCrlNoNextUpdate;
    Bytes rootCrlNoNextUpdate;
};

} // namespace lvtest

#endif
