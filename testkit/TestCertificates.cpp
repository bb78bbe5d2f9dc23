/*
 * Builds keys, names, certificates and CRLs with OpenSSL from plain spec structs, and turns the
 * results into DER, PEM or files. A caller normally makes a key and a name first, points a spec at
 * them and passes it to MakeCert or MakeCrl. The specs only borrow those pointers, so the handles
 * behind them must outlive the call. Signing comes last in both, because the signature covers the
 * fields set before it.
 */
#include "TestCertificates.h"

#include "TestPki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace testcerts {

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("EVP_EC_gen");
    return key;
}

Name MakeName(const std::vector<NameEntry>& entries) {
    Name name(X509_NAME_new());
    for (const auto& e : entries) {
        // The -1 after the length appends the entry, so the order of `entries` is the order in the
        // encoded name. Passing the length means the value need not end at a zero byte.
        if (X509_NAME_add_entry_by_txt(name.get(), e.field.c_str(), e.type,
                                       reinterpret_cast<const unsigned char*>(e.value.data()),
                                       static_cast<int>(e.value.size()), -1, e.set) != 1)
            throw std::runtime_error("X509_NAME_add_entry_by_txt");
    }
    return name;
}

Name MakeName(const std::string& cn) { return MakeName({{"O", "Test PKI"}, {"CN", cn}}); }

namespace {
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives OpenSSL the issuer and subject certificates, for extension values that are
    // derived from them.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) throw std::runtime_error("X509V3_EXT_conf_nid " + value);
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}
} // namespace

Cert MakeCert(const CertSpec& spec) {
    Cert cert(X509_new());
    // Version numbers are encoded from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), spec.serial);
    X509_set_subject_name(cert.get(), spec.subject);
    X509_set_issuer_name(cert.get(), spec.issuer != nullptr ? spec.issuer : spec.subject);
    // Both times are offsets in seconds from now: the default of -1 day becomes -86400, so a new
    // certificate is already valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.notAfterDays * 86400L);
    X509_set_pubkey(cert.get(), spec.key);
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    if (spec.ca) AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!spec.crlUris.empty()) lvtest::AddCrlDistributionPoints(cert.get(), spec.crlUris);
    // X509_sign returns the signature's size on success, so the test is for a positive value, not
    // for 1.
    if (X509_sign(cert.get(), spec.signer != nullptr ? spec.signer : spec.key, EVP_sha256()) <= 0)
        throw std::runtime_error("X509_sign");
    return cert;
}

// The time is written in UTC. For t = 0 the short form is "700101000000Z" (13 characters) and the
// long one "19700101000000Z" (15), the lengths ParseTime tells apart.
std::string AsnTime(std::time_t t, bool generalized) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    if (generalized)
        std::strftime(buf, sizeof buf, "%Y%m%d%H%M%SZ", &tm);
    else
        std::strftime(buf, sizeof buf, "%y%m%d%H%M%SZ", &tm);
    return buf;
}

namespace {
// The caller owns the returned time. A text of any length other than 13 is tried as
// GeneralizedTime and throws if it does not fit.
ASN1_TIME* ParseTime(const std::string& text) {
    ASN1_TIME* t = ASN1_TIME_new();
    // 13 characters: UTCTime; 15: GeneralizedTime. Kept as given, whatever the year.
    const int ok =
        text.size() == 13 ? ASN1_UTCTIME_set_string(t, text.c_str()) : ASN1_GENERALIZEDTIME_set_string(t, text.c_str());
    if (ok != 1) throw std::runtime_error("bad time " + text);
    return t;
}
} // namespace

Crl MakeCrl(const CrlSpec& spec) {
    Crl crl(X509_CRL_new());
    // CRL versions also count from zero: 1 means v2, the version that allows extensions and a
    // missing nextUpdate differs from that only in being optional.
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), spec.issuer);
    ASN1_TIME* last = ParseTime(spec.lastUpdate.empty() ? AsnTime(std::time(nullptr) - 86400) : spec.lastUpdate);
    // The set1 call copies the time, so `last` is freed here; the same holds for `next` below.
    X509_CRL_set1_lastUpdate(crl.get(), last);
    ASN1_TIME_free(last);
    if (!spec.nextUpdate.empty()) {
        ASN1_TIME* next = ParseTime(spec.nextUpdate);
        X509_CRL_set1_nextUpdate(crl.get(), next);
        ASN1_TIME_free(next);
    }
    for (long serial : spec.revoked) {
        X509_REVOKED* r = X509_REVOKED_new();
        ASN1_INTEGER* sn = ASN1_INTEGER_new();
        ASN1_INTEGER_set(sn, serial);
        X509_REVOKED_set_serialNumber(r, sn);
        ASN1_INTEGER_free(sn);
        // Each entry is dated one hour ago, later than the default lastUpdate of one day ago.
        ASN1_TIME* when = ParseTime(AsnTime(std::time(nullptr) - 3600));
        X509_REVOKED_set_revocationDate(r, when);
        ASN1_TIME_free(when);
        // The add0 call hands `r` to the CRL, which frees it, so there is no free here.
        X509_CRL_add0_revoked(crl.get(), r);
    }
    // Sorting by serial number changes the encoded list, so it has to happen before signing.
    X509_CRL_sort(crl.get());
    if (X509_CRL_sign(crl.get(), spec.signer, EVP_sha256()) <= 0) throw std::runtime_error("X509_CRL_sign");
    return crl;
}

std::vector<std::uint8_t> Der(X509_CRL* crl) {
    unsigned char* p = nullptr;
    // With a null pointer passed in, i2d allocates the buffer itself, and it must be released with
    // OPENSSL_free.
    const int n = i2d_X509_CRL(crl, &p);
    std::vector<std::uint8_t> out(p, p + n);
    OPENSSL_free(p);
    return out;
}

std::string Pem(X509_CRL* crl) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(bio, crl);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own memory, so the text is copied out before the BIO is freed.
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::vector<std::uint8_t> Der(X509* cert) {
    unsigned char* p = nullptr;
    const int n = i2d_X509(cert, &p);
    std::vector<std::uint8_t> out(p, p + n);
    OPENSSL_free(p);
    return out;
}

std::string Pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace testcerts
