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
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace lvwin32 {

namespace {

constexpr std::uintmax_t kMaxCertificateFileSize = 1024 * 1024;

unsigned long g_openCount = 0;
unsigned long g_readCount = 0;
std::int64_t g_settleNs = 3'000'000'000;

// What stat tells of one path; two equal stamps mean the path was not changed in between (as far
// as the clock's tick can tell, see Settled).
struct Stamp {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const Stamp&) const = default;
};

std::int64_t Nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Follows symbolic links, as the listing does when it asks whether an entry is a regular file.
Stamp StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_mode, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// Every change to a path sets its change time to the clock's present tick. A path whose change
// time is older than the settle time before a reading began cannot change later without a new
// change time; a more recent one could, within the same tick, so that reading is not kept.
bool Settled(const Stamp& stamp, std::int64_t readingBeganNs) {
    return !stamp.present || stamp.changedNs < readingBeganNs - g_settleNs;
}

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// A folder as read, with the stamps that must all still hold for the reading to be handed out again.
struct Reading {
    std::string directory;
    Stamp folder;
    std::vector<std::pair<std::string, Stamp>> names; // every visible name, skipped ones included
    std::shared_ptr<const CertStoreFolder> store;
};

bool StillHolds(const Reading& reading, const Stamp& folder) {
    if (!(reading.folder == folder)) return false;
    for (const auto& [name, stamp] : reading.names)
        if (!(StampOf(reading.directory + "/" + name) == stamp)) return false;
    return true;
}

// The last few readings, one per folder.
class Readings {
public:
    // OpenSSL starts first, so its clean-up at exit comes after this object frees its certificates.
    Readings() { OPENSSL_init_crypto(0, nullptr); }

    std::shared_ptr<const Reading> Find(const std::string& directory) {
        for (const auto& r : m_readings)
            if (r->directory == directory) return r;
        return nullptr;
    }
    void Keep(std::shared_ptr<const Reading> reading) {
        std::erase_if(m_readings, [&](const auto& r) { return r->directory == reading->directory; });
        if (m_readings.size() >= kSlots) m_readings.erase(m_readings.begin());
        m_readings.push_back(std::move(reading));
    }
    void Forget(const std::string& directory) {
        std::erase_if(m_readings, [&](const auto& r) { return r->directory == directory; });
    }

private:
    static constexpr std::size_t kSlots = 8;
    std::vector<std::shared_ptr<const Reading>> m_readings;
};

Readings& KeptReadings() {
    static Readings readings;
    return readings;
}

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

// The text of a name object, through its encoding's remembered text where it has one; a name the
// decoder refuses (built in code, not read) is rendered from the object.
bool TextOfName(const X509_NAME* name, std::string& text) {
    const unsigned char* der = nullptr;
    std::size_t length = 0;
    if (name != nullptr && X509_NAME_get0_der(const_cast<X509_NAME*>(name), &der, &length) == 1 &&
        CertNameToSimpleText(der, length, text))
        return true;
    return CertNameToSimpleText(name, text);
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

unsigned long CertStoreFolder::OpenCount() { return g_openCount; }

unsigned long CertStoreFolder::ReadCount() { return g_readCount; }

std::chrono::nanoseconds CertStoreFolder::SetSettleTime(std::chrono::nanoseconds settle) {
    return std::chrono::nanoseconds(std::exchange(g_settleNs, settle.count()));
}

std::shared_ptr<const CertStoreFolder> CertStoreFolder::Open(std::string_view storeName) {
    if (!IsPlainFolderName(storeName)) return nullptr;
    ++g_openCount;
    std::shared_ptr<CertStoreFolder> store(new CertStoreFolder);
    store->m_name = std::string(storeName);
    const std::string dir = CertStoreDirectory(storeName);
    if (dir.empty()) return store;

    const std::int64_t began = NowNs();
    const Stamp folder = StampOf(dir);
    if (!folder.present || !S_ISDIR(folder.mode)) {
        KeptReadings().Forget(dir);
        return store;
    }
    if (auto kept = KeptReadings().Find(dir); kept && StillHolds(*kept, folder)) return kept->store;
    ++g_readCount;

    auto reading = std::make_shared<Reading>();
    reading->directory = dir;
    reading->folder = folder;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        reading->names.emplace_back(name, Stamp{});
    }
    std::sort(reading->names.begin(), reading->names.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });

    bool settled = !ec && Settled(folder, began);
    for (auto& [name, stamp] : reading->names) {
        // Stamped before reading: a change while it is read shows at the next Open.
        const std::string path = dir + "/" + name;
        stamp = StampOf(path);
        settled = settled && Settled(stamp, began);
        if (!stamp.present || !S_ISREG(stamp.mode)) continue;
        std::vector<std::uint8_t> bytes;
        if (!ReadSmallFile(path, bytes)) continue;
        X509Ptr cert = ParseCertificateFile(bytes.data(), bytes.size());
        if (!cert) continue;
        unsigned char* der = nullptr;
        const int derLength = i2d_X509(cert.get(), &der);
        if (derLength <= 0) continue;
        Entry entry;
        entry.fileName = name;
        entry.der.assign(der, der + derLength);
        OPENSSL_free(der);
        entry.cert = std::move(cert);
        store->m_entries.push_back(std::move(entry));
    }
    reading->store = store;
    if (settled && StampOf(dir) == folder) {
        KeptReadings().Keep(std::move(reading));
    } else {
        KeptReadings().Forget(dir);
    }
    return store;
}

const CertStoreFolder::Entry* CertStoreFolder::FindBySubject(const X509_NAME* name, std::size_t from) const {
    std::string wanted;
    if (name == nullptr || !TextOfName(name, wanted)) return nullptr;
    for (std::size_t i = from; i < m_entries.size(); ++i) {
        std::string subject;
        if (TextOfName(X509_get_subject_name(m_entries[i].cert.get()), subject) && subject == wanted)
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
    // The names compared are those of a few certificates (one TSA's chain), over and over.
    static thread_local ossl::DerCache<std::string, 16> texts;
    if (std::string kept = texts.Find(der, length); !kept.empty()) {
        text = std::move(kept);
        return true;
    }
    const unsigned char* p = der;
    ERR_set_mark();
    X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(length));
    ERR_pop_to_mark();
    if (name == nullptr) return false;
    const bool ok = CertNameToSimpleText(name, text);
    X509_NAME_free(name);
    if (ok && !text.empty()) texts.Keep(der, length, text);
    return ok;
}

bool CertNamesEqual(const X509_NAME* a, const X509_NAME* b) {
    if (a == nullptr || b == nullptr) return false;
    const unsigned char* derA = nullptr;
    const unsigned char* derB = nullptr;
    std::size_t lengthA = 0, lengthB = 0;
    // Equal encodings hold equal values in equal order: their texts are equal.
    if (X509_NAME_get0_der(const_cast<X509_NAME*>(a), &derA, &lengthA) == 1 &&
        X509_NAME_get0_der(const_cast<X509_NAME*>(b), &derB, &lengthB) == 1 && lengthA == lengthB &&
        std::memcmp(derA, derB, lengthA) == 0)
        return true;
    std::string ta, tb;
    return TextOfName(a, ta) && TextOfName(b, tb) && ta == tb;
}

bool CertNamesEqual(const std::uint8_t* derA, std::size_t lengthA, const std::uint8_t* derB, std::size_t lengthB) {
    std::string ta, tb;
    if (derA != nullptr && derB != nullptr && lengthA == lengthB && std::memcmp(derA, derB, lengthA) == 0)
        return CertNameToSimpleText(derA, lengthA, ta); // the same bytes: equal when readable
    return CertNameToSimpleText(derA, lengthA, ta) && CertNameToSimpleText(derB, lengthB, tb) && ta == tb;
}

} // namespace lvwin32
