/*
 * Issues a small certificate hierarchy for tests, keeps it in memory by name and mirrors it on
 * disk as PEM files. AddRoot, AddCert and AddSelfSigned all go through Make, which builds, signs,
 * stores and writes a certificate with its key; Load reads such a pair back into the same map.
 * MakeCrl signs revocation lists with an issuer's key. StandardPki uses these to set up a fixed
 * family of authorities, time-stamping certificates and CRLs. Each TestCert owns its OpenSSL
 * objects, and the references handed out stay usable only while the TestPki lives.
 */
#include "TestPki.h"
#include "OpenSslFail.h"
#include "TempDir.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lvtest {

namespace {

using detail::Fail;

// For OpenSSL calls that return exactly 1 on success. Signing returns a size and is tested
// separately. Callers continue without a test of their own, which relies on Fail not returning.
void Check(int ok, const char* what) {
    if (ok != 1) Fail(what);
}

EVP_PKEY* NewKey(KeyKind kind) {
    EVP_PKEY* key = kind == KeyKind::Rsa2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    if (key == nullptr) Fail("key generation");
    return key;
}

void SetTime(ASN1_TIME* t, std::int64_t offset) {
    // Division and remainder both round toward zero, so the two parts share a sign: -90000 becomes
    // -1 day and -3600 seconds, together 25 hours before now.
    const long days = static_cast<long>(offset / 86400);
    const long secs = static_cast<long>(offset % 86400);
    if (X509_time_adj_ex(t, static_cast<int>(days), secs, nullptr) == nullptr) Fail("time");
}

void AddExt(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (ext == nullptr) Fail(std::string("extension ") + value);
    const int ok = X509_add_ext(cert, ext, -1);
    // The certificate has its own copy by now. Freeing before Check means the extension is
    // released even when adding it failed.
    X509_EXTENSION_free(ext);
    Check(ok, "add extension");
}

// Makes a certificate larger by `bytes` zero bytes plus the encoding around them. The zeros are
// encoded as an OCTET STRING of their own, which becomes the content of a non-critical extension.
void AddPadding(X509* cert, std::size_t bytes) {
    ASN1_OBJECT* oid = OBJ_txt2obj("1.2.3.4.99.1", 1);
    ASN1_OCTET_STRING* inner = ASN1_OCTET_STRING_new();
    const std::string zeros(bytes, '\0');
    ASN1_OCTET_STRING_set(inner, reinterpret_cast<const unsigned char*>(zeros.data()), static_cast<int>(zeros.size()));
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_OCTET_STRING(inner, &der);
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(value, der, n);
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, value);
    // A failed creation is only recorded as 0 here, so that everything below is freed before Check
    // reports it.
    const int ok = ext != nullptr ? X509_add_ext(cert, ext, -1) : 0;
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(value);
    OPENSSL_free(der);
    ASN1_OCTET_STRING_free(inner);
    ASN1_OBJECT_free(oid);
    Check(ok, "padding extension");
}

std::string BioText(BIO* bio) {
    char* p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    // The text is copied out of the BIO's buffer, so the caller may free the BIO afterwards. An
    // empty BIO gives an empty string.
    return n > 0 ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

void WriteText(const std::filesystem::path& path, const std::string& text, bool secret) {
    WriteFileBytes(path, ToBytes(text));
    // Private keys get mode 0600, read and write for the owner alone, once the file exists.
    if (secret) ::chmod(path.c_str(), 0600);
}

} // namespace

Bytes ReadFileBytes(const std::filesystem::path& path) {
    // ReadFileText answers "" for a missing file, which would look like an empty one, so the file
    // is checked first.
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("testkit: cannot read " + path.string());
    std::string text = ReadFileText(path.string());
    return Bytes(text.begin(), text.end());
}

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    if (!WriteFileText(path.string(), std::string(bytes.begin(), bytes.end())))
        throw std::runtime_error("testkit: cannot write " + path.string());
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Takes over one reference to the certificate and one to the key; the destructor releases both.
TestCert::TestCert(X509* cert, EVP_PKEY* key, std::string name, std::filesystem::path certPath,
                   std::filesystem::path keyPath)
    : m_cert(cert),
      m_key(key),
      m_name(std::move(name)),
      m_certPath(std::move(certPath)),
      m_keyPath(std::move(keyPath)) {}

TestCert::~TestCert() {
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
}

Bytes TestCert::Der() const {
    unsigned char* der = nullptr;
    const int n = i2d_X509(m_cert, &der);
    return detail::TakeDer(der, n, "encode certificate");
}

std::string TestCert::Pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_cert);
    std::string out = BioText(bio);
    BIO_free(bio);
    return out;
}

// The folder is created from `m_dir`, since `dir` has already been moved from when the body runs.
TestPki::TestPki(std::filesystem::path dir) : m_dir(std::move(dir)) { std::filesystem::create_directories(m_dir); }

TestPki::~TestPki() = default;

const TestCert& TestPki::AddRoot(const std::string& name, CertOptions options) {
    // A root is a CA whatever the caller's options say. AddSelfSigned takes the same path but
    // leaves the flag as given.
    options.isCa = true;
    return Make(name, nullptr, options);
}

// The issuer is not required to be a CA, so a test can build a chain through a certificate that
// may not sign others.
const TestCert& TestPki::AddCert(const std::string& name, const TestCert& issuer, CertOptions options) {
    return Make(name, &issuer, options);
}

const TestCert& TestPki::AddSelfSigned(const std::string& name, CertOptions options) {
    return Make(name, nullptr, options);
}

const TestCert& TestPki::Get(const std::string& name) const {
    auto it = m_certs.find(name);
    if (it == m_certs.end()) Fail("no certificate " + name);
    return *it->second;
}

// Builds, signs and registers one certificate; a null issuer makes it self-signed. The steps are
// ordered: the subject name and public key must be in place before the issuer name and the key
// identifiers are derived from them, and signing follows the last extension.
const TestCert& TestPki::Make(const std::string& name, const TestCert* issuer, const CertOptions& options) {
    if (m_certs.count(name) != 0) Fail("duplicate certificate " + name);
    EVP_PKEY* key = nullptr;
    if (options.keyFrom != nullptr) {
        key = options.keyFrom->Key();
        // The key now belongs to two TestCert objects, each of which frees it, so it needs a
        // second reference.
        EVP_PKEY_up_ref(key);
    } else {
        key = NewKey(options.key);
    }
    X509* cert = X509_new();
    Check(X509_set_version(cert, 2), "version");
    // A serial number given in the options does not advance the counter; only automatically
    // numbered certificates use it up.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), options.serial ? *options.serial : m_nextSerial++);
    SetTime(X509_getm_notBefore(cert), options.notBefore);
    SetTime(X509_getm_notAfter(cert), options.notAfter);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(options.organization.c_str()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                               -1, 0);
    // The issuer name is a copy, so for a self-signed certificate the subject must already have
    // its O and CN entries.
    Check(X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer->Cert()) : subject), "issuer");
    Check(X509_set_pubkey(cert, key), "public key");

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Key identifiers come from this context: "hash" is computed from the new certificate's public
    // key, and "keyid" is taken from the issuer certificate.
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer->Cert() : cert, cert, nullptr, nullptr, 0);
    AddExt(cert, &ctx, NID_basic_constraints, options.isCa ? "critical,CA:TRUE" : "critical,CA:FALSE");
    // When both flags are set the CA key usage wins, and the time-stamping extended key usage is
    // still added below.
    if (options.isCa)
        AddExt(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    else if (options.timeStamping)
        AddExt(cert, &ctx, NID_key_usage, "critical,digitalSignature");
    if (options.timeStamping) AddExt(cert, &ctx, NID_ext_key_usage, "critical,timeStamping");
    AddExt(cert, &ctx, NID_subject_key_identifier, "hash");
    // "keyid:always" fails if the issuer has no subject key identifier. Certificates made here get
    // one above, but a loaded issuer must bring its own.
    if (issuer != nullptr) AddExt(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    if (!options.crlUrls.empty()) AddCrlDistributionPoints(cert, options.crlUrls);
    if (options.paddingBytes != 0) AddPadding(cert, options.paddingBytes);
    if (X509_sign(cert, issuer != nullptr ? issuer->Key() : key, EVP_sha256()) <= 0) Fail("sign certificate");

    // From here `made` owns the certificate and key. The name is also the file name: "root" gives
    // root.pem and root.key.
    auto made = std::make_unique<TestCert>(cert, key, name, m_dir / (name + ".pem"), m_dir / (name + ".key"));
    WriteText(made->CertPath(), made->Pem(), false);
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no password are passed, so the key is written as unencrypted PEM.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    WriteText(made->KeyPath(), BioText(bio), true);
    BIO_free(bio);
    // The map holds a pointer, so the returned reference stays valid when more certificates are
    // added.
    return *(m_certs[name] = std::move(made));
}

TestPkiFileError::TestPkiFileError(std::string problem, std::filesystem::path file)
    : std::runtime_error("testkit: " + problem + ": " + file.string()),
      m_problem(std::move(problem)),
      m_file(std::move(file)) {}

const TestCert& TestPki::Load(const std::string& name) {
    // A name already made or loaded is answered from memory and its files are not read again.
    if (m_certs.count(name) != 0) return *m_certs[name];
    const std::filesystem::path certPath = m_dir / (name + ".pem");
    const std::filesystem::path keyPath = m_dir / (name + ".key");
    FILE* f = std::fopen(certPath.c_str(), "rb");
    if (f == nullptr) throw TestPkiFileError("cannot open", certPath);
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    // A failed parse leaves entries in OpenSSL's error queue; clearing them keeps them from being
    // taken for errors of a later call.
    ERR_clear_error();
    if (cert == nullptr) throw TestPkiFileError("damaged certificate file", certPath);
    f = std::fopen(keyPath.c_str(), "rb");
    if (f == nullptr) {
        X509_free(cert);
        throw TestPkiFileError("cannot open", keyPath);
    }
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    // Parsing both files is not enough: the key must also belong to the certificate. Without a key
    // the comparison is skipped.
    const bool matches = key != nullptr && X509_check_private_key(cert, key) == 1;
    ERR_clear_error();
    if (!matches) {
        X509_free(cert);
        // Whether the key was missing is noted before it is freed, to choose between the two
        // messages. Nothing has entered the map yet, so a later Load reads the files again.
        const bool damaged = key == nullptr;
        EVP_PKEY_free(key);
        throw TestPkiFileError(damaged ? "damaged key file" : "key does not match the certificate", keyPath);
    }
    return *(m_certs[name] = std::make_unique<TestCert>(cert, key, name, certPath, keyPath));
}

// Returns a signed CRL in DER form. It lists the given certificates by serial number and then
// `moreRevoked` generated entries, which make the list longer.
Bytes TestPki::MakeCrl(const TestCert& issuer, const CrlOptions& options) const {
    X509_CRL* crl = X509_CRL_new();
    Check(X509_CRL_set_version(crl, 1), "crl version");
    Check(X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.Cert())), "crl issuer");
    ASN1_TIME* t = ASN1_TIME_new();
    SetTime(t, options.thisUpdate);
    Check(X509_CRL_set1_lastUpdate(crl, t), "lastUpdate");
    if (options.nextUpdate) {
        // `t` can be reused because the setters copy it; it is freed once after the last entry.
        SetTime(t, *options.nextUpdate);
        Check(X509_CRL_set1_nextUpdate(crl, t), "nextUpdate");
    }
    for (const TestCert* revoked : options.revoked) {
        X509_REVOKED* entry = X509_REVOKED_new();
        X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(revoked->Cert()));
        // Revocation is dated one minute before the CRL's own thisUpdate, so an entry is never
        // newer than its list.
        SetTime(t, options.thisUpdate - 60);
        X509_REVOKED_set_revocationDate(entry, t);
        X509_CRL_add0_revoked(crl, entry);
    }
    for (std::size_t i = 0; i < options.moreRevoked; ++i) {
        X509_REVOKED* entry = X509_REVOKED_new();
        ASN1_INTEGER* serial = ASN1_INTEGER_new();
        // Generated serials count up from 1000000: three extra entries get 1000000, 1000001 and
        // 1000002.
        ASN1_INTEGER_set_int64(serial, static_cast<std::int64_t>(1000000 + i));
        X509_REVOKED_set_serialNumber(entry, serial);
        ASN1_INTEGER_free(serial);
        SetTime(t, options.thisUpdate - 60);
        X509_REVOKED_set_revocationDate(entry, t);
        X509_CRL_add0_revoked(crl, entry);
    }
    ASN1_TIME_free(t);
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    ASN1_INTEGER_set(number, 1);
    // Each CRL made here carries number 1, so the number does not tell which of two lists is
    // newer.
    X509_CRL_add1_ext_i2d(crl, NID_crl_number, number, 0, 0);
    ASN1_INTEGER_free(number);
    // Sorting reorders the entries by serial number and must come before the signature that covers
    // them.
    X509_CRL_sort(crl);
    if (X509_CRL_sign(crl, issuer.Key(), EVP_sha256()) <= 0) Fail("sign CRL");
    unsigned char* der = nullptr;
    const int n = i2d_X509_CRL(crl, &der);
    X509_CRL_free(crl);
    return detail::TakeDer(der, n, "encode CRL");
}

// Adds one distribution point per URL, each with a single URI as its full name. Call it at most
// once per certificate: X509V3_ADD_DEFAULT fails when the extension is already there.
void AddCrlDistributionPoints(X509* cert, const std::vector<std::string>& urls) {
    CRL_DIST_POINTS* points = sk_DIST_POINT_new_null();
    for (const std::string& url : urls) {
        DIST_POINT* dp = DIST_POINT_new();
        dp->distpoint = DIST_POINT_NAME_new();
        dp->distpoint->type = 0;
        dp->distpoint->name.fullname = GENERAL_NAMES_new();
        GENERAL_NAME* gn = GENERAL_NAME_new();
        ASN1_IA5STRING* uri = ASN1_IA5STRING_new();
        ASN1_STRING_set(uri, url.data(), static_cast<int>(url.size()));
        // The set0 call and the pushes below pass ownership upward, so freeing `points` at the end
        // releases the whole tree.
        GENERAL_NAME_set0_value(gn, GEN_URI, uri);
        sk_GENERAL_NAME_push(dp->distpoint->name.fullname, gn);
        sk_DIST_POINT_push(points, dp);
    }
    const int ok = X509_add1_ext_i2d(cert, NID_crl_distribution_points, points, 0, X509V3_ADD_DEFAULT);
    sk_DIST_POINT_pop_free(points, DIST_POINT_free);
    Check(ok, "CRL distribution points");
}

std::string CrlToPem(const Bytes& der) {
    // d2i moves the pointer it is given past the parsed bytes, so it works on a separate variable.
    const unsigned char* p = der.data();
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    if (crl == nullptr) Fail("CRL does not parse");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(bio, crl);
    std::string out = BioText(bio);
    BIO_free(bio);
    X509_CRL_free(crl);
    return out;
}

namespace {

// Authorities cover the whole span that at-time checks look at; TSA certificates a month back.
CertOptions Ca(std::vector<std::string> crlUrls, KeyKind key) {
    CertOptions o;
    o.isCa = true;
    o.notBefore = -3LL * 365 * 86400;
    o.notAfter = 10LL * 365 * 86400;
    o.crlUrls = std::move(crlUrls);
    o.key = key;
    return o;
}

// The end of validity is left at the CertOptions default; only the start is moved back, by 30
// days.
CertOptions Tsa(std::vector<std::string> crlUrls, KeyKind key) {
    CertOptions o;
    o.timeStamping = true;
    o.notBefore = -30LL * 86400;
    o.crlUrls = std::move(crlUrls);
    o.key = key;
    return o;
}

// Changes only the validity, to a span from two years ago until yesterday, so the certificate is
// otherwise like the one passed in.
CertOptions Expired(CertOptions o) {
    o.notBefore = -2LL * 365 * 86400;
    o.notAfter = -86400;
    return o;
}

} // namespace

// Members are initialised in the order the class declares them, so `pki` and each issuer must be
// declared before the certificates that use them. `tsaBadIssuer` is signed by `notCa`, whose CA
// flag is not set here, and so has a faulty chain on purpose of the options used.
StandardPki::StandardPki(const std::filesystem::path& dir, const std::string& baseUrl, KeyKind key)
    : pki(dir),
      root(pki.AddRoot("root", Ca({}, key))),
      inter(pki.AddCert("inter", root, Ca({baseUrl + kRootCrlPath}, key))),
      tsa(pki.AddCert("tsa", inter, Tsa({baseUrl + kInterCrlPath}, key))),
      tsaExpired(pki.AddCert("tsa-expired", inter, Expired(Tsa({baseUrl + kInterCrlPath}, key)))),
      tsaRevoked(pki.AddCert("tsa-revoked", inter, Tsa({baseUrl + kInterCrlPath}, key))),
      tsaDirect(pki.AddCert("tsa-direct", root, Tsa({baseUrl + kRootCrlPath}, key))),
      tsaSelfSigned(pki.AddSelfSigned("tsa-selfsigned", Tsa({}, key))),
      tsaNoCdp(pki.AddCert("tsa-nocdp", inter, Tsa({}, key))),
      tsaHttpsCdp(pki.AddCert("tsa-httpscdp", inter, Tsa({"https://127.0.0.1:1/crl/inter.crl"}, key))),
      notCa(pki.AddCert("notca", inter, CertOptions{})),
      tsaBadIssuer(pki.AddCert("tsa-badissuer", notCa, Tsa({baseUrl + kInterCrlPath}, key))),
      otherRoot(pki.AddRoot("other-root", Ca({}, key))) {
    CrlOptions current;
    current.revoked = {&tsaRevoked};
    // Ten days back is -864000 seconds, so MakeCrl dates the revocation of `tsaRevoked` at
    // -864060.
    current.thisUpdate = -10LL * 86400;
    interCrl = pki.MakeCrl(inter, current);
    // The variants start as copies of `current`, so they differ from it in nextUpdate alone: one
    // day ago here, absent in the next.
    CrlOptions expired = current;
    expired.nextUpdate = -86400;
    interCrlExpired = pki.MakeCrl(inter, expired);
    CrlOptions open = current;
    open.nextUpdate.reset();
    interCrlNoNextUpdate = pki.MakeCrl(inter, open);
    // The root's lists name no revoked certificate here and share the date of the intermediate's
    // lists.
    CrlOptions rootCurrent;
    rootCurrent.thisUpdate = current.thisUpdate;
    rootCrl = pki.MakeCrl(root, rootCurrent);
    CrlOptions rootOpen = rootCurrent;
    rootOpen.nextUpdate.reset();
    rootCrlNoNextUpdate = pki.MakeCrl(root, rootOpen);
}

} // namespace lvtest
