#include "CertStoreFolders.h"
#include "OsslDerCache.h"
#include "Win32Api.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace lvwin32 {

namespace {

constexpr std::uintmax_t kMaxCertificateFileSize = 1024 * 1024;

std::atomic<unsigned long> g_openCount{0};

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool IsPlainFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A PEM reader must never ask for a pass phrase on a terminal.
int NoPassphrase(char*, int, int, void*) { return 0; }

bool ReadSmallFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
    return ReadFileBounded(path.string(), kMaxCertificateFileSize, out) && !out.empty();
}

bool NeedsQuotes(const std::string& value) {
    if (value.empty()) return true;
    if (value.front() == ' ' || value.back() == ' ') return true;
    return value.find_first_of(",+=\"\n<>#;") != std::string::npos;
}

std::string EntryValueText(const X509_NAME_ENTRY* entry) {
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    std::string value;
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, data);
    if (n >= 0) {
        value.assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
        OPENSSL_free(utf8);
    } else if (data != nullptr) {
        // A value that is no string type: its raw bytes in hex.
        static const char digits[] = "0123456789ABCDEF";
        value.assign(1, '#');
        const unsigned char* p = ASN1_STRING_get0_data(data);
        for (int i = 0; i < ASN1_STRING_length(data); ++i) {
            value.push_back(digits[p[i] >> 4]);
            value.push_back(digits[p[i] & 0x0F]);
        }
        return value;
    }
    if (!NeedsQuotes(value)) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

} // namespace

std::string CertStoresDirectory() {
    const std::string overridden = EnvOrEmpty("LV_CERTSTORE_DIR");
    if (!overridden.empty()) {
        std::string dir = overridden;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        return dir;
    }
    const std::string base = AppDataFolder();
    if (base.empty()) return {};
    return base + "/VESKO lumivane/certstores";
}

std::string CertStoreDirectory(std::string_view storeName) {
    if (!IsPlainFolderName(storeName)) return {};
    const std::string base = CertStoresDirectory();
    if (base.empty()) return {};
    return base + "/" + std::string(storeName);
}

X509Ptr ParseCertificateFile(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr || length == 0 || length > INT_MAX) return nullptr;
    // The stores are read afresh for every check; only the decoding of unchanged bytes is saved.
    static thread_local ossl::CertificateCache cache;
    if (X509* kept = cache.Find(data, length).Release()) return X509Ptr(kept);
    // A file that is not a certificate leaves nothing behind in the OpenSSL error queue.
    ERR_set_mark();
    const unsigned char* p = data;
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
    if (!cert) {
        if (BIO* bio = BIO_new_mem_buf(data, static_cast<int>(length)); bio != nullptr) {
            cert.reset(PEM_read_bio_X509(bio, nullptr, NoPassphrase, nullptr));
            BIO_free(bio);
        }
    }
    ERR_pop_to_mark();
    if (cert) cache.Keep(data, length, ossl::X509Ref(cert.get()));
    return cert;
}

unsigned long CertStoreFolder::OpenCount() { return g_openCount.load(); }

std::unique_ptr<CertStoreFolder> CertStoreFolder::Open(std::string_view storeName) {
    if (!IsPlainFolderName(storeName)) return nullptr;
    ++g_openCount;
    std::unique_ptr<CertStoreFolder> store(new CertStoreFolder);
    store->m_name = std::string(storeName);
    const std::string dir = CertStoreDirectory(storeName);
    if (dir.empty()) return store;

    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());

    for (const auto& path : files) {
        std::vector<std::uint8_t> bytes;
        if (!ReadSmallFile(path, bytes)) continue;
        X509Ptr cert = ParseCertificateFile(bytes.data(), bytes.size());
        if (!cert) continue;
        unsigned char* der = nullptr;
        const int derLength = i2d_X509(cert.get(), &der);
        if (derLength <= 0) continue;
        Entry entry;
        entry.fileName = path.filename().string();
        entry.der.assign(der, der + derLength);
        OPENSSL_free(der);
        entry.cert = std::move(cert);
        store->m_entries.push_back(std::move(entry));
    }
    return store;
}

const CertStoreFolder::Entry* CertStoreFolder::FindBySubject(const X509_NAME* name, std::size_t from) const {
    std::string wanted;
    if (name == nullptr || !CertNameToSimpleText(name, wanted)) return nullptr;
    for (std::size_t i = from; i < m_entries.size(); ++i) {
        std::string subject;
        if (CertNameToSimpleText(X509_get_subject_name(m_entries[i].cert.get()), subject) && subject == wanted)
            return &m_entries[i];
    }
    return nullptr;
}

const CertStoreFolder::Entry* CertStoreFolder::FindByEncoding(const std::uint8_t* der, std::size_t length) const {
    if (der == nullptr || length == 0) return nullptr;
    for (const auto& entry : m_entries)
        if (entry.der.size() == length && std::memcmp(entry.der.data(), der, length) == 0) return &entry;
    return nullptr;
}

bool CertNameToSimpleText(const X509_NAME* name, std::string& text) {
    text.clear();
    if (name == nullptr) return false;
    const int count = X509_NAME_entry_count(name);
    int previousSet = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (entry == nullptr) return false;
        const int set = X509_NAME_ENTRY_set(entry);
        if (i > 0) text += (set == previousSet) ? " + " : ", ";
        previousSet = set;
        text += EntryValueText(entry);
    }
    return true;
}

bool CertNameToSimpleText(const std::uint8_t* der, std::size_t length, std::string& text) {
    text.clear();
    if (der == nullptr || length == 0 || length > LONG_MAX) return false;
    const unsigned char* p = der;
    ERR_set_mark();
    X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(length));
    ERR_pop_to_mark();
    if (name == nullptr) return false;
    const bool ok = CertNameToSimpleText(name, text);
    X509_NAME_free(name);
    return ok;
}

bool CertNamesEqual(const X509_NAME* a, const X509_NAME* b) {
    std::string ta, tb;
    return CertNameToSimpleText(a, ta) && CertNameToSimpleText(b, tb) && ta == tb;
}

bool CertNamesEqual(const std::uint8_t* derA, std::size_t lengthA, const std::uint8_t* derB, std::size_t lengthB) {
    std::string ta, tb;
    return CertNameToSimpleText(derA, lengthA, ta) && CertNameToSimpleText(derB, lengthB, tb) && ta == tb;
}

} // namespace lvwin32
