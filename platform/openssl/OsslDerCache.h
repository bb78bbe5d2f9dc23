// A small cache of objects decoded from DER bytes, one per call site and thread.
//
// Verifying the many stamps of one document decodes the same tokens and the same few certificates
// (one TSA's chain) again for every stamp, and OpenSSL's decoding of a certificate costs far more
// than comparing its bytes. A cache keeps the last few decodings with their exact bytes; Find
// answers a new reference (X509: up-ref) or a shared handle, so a caller frees what it gets as
// if it had decoded it. The cache is thread-local: nothing is shared between threads, no lock.
// A call site keeps one cache for one decoding rule, so a rule that refuses bytes another rule
// accepts never sees the other's object.
#ifndef PLATFORM_OPENSSL_OSSLDERCACHE_H
#define PLATFORM_OPENSSL_OSSLDERCACHE_H

#include <openssl/x509.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace ossl {

template <typename Value, std::size_t Slots = 8>
class DerCache {
public:
    // The value kept for exactly these bytes, or an empty Value.
    Value Find(const unsigned char* der, std::size_t length) {
        for (Entry& e : m_entries)
            if (e.bytes.size() == length && length != 0 && std::memcmp(e.bytes.data(), der, length) == 0)
                return e.value;
        return Value();
    }
    // Keeps value for these bytes in place of the oldest entry.
    void Keep(const unsigned char* der, std::size_t length, Value value) {
        Entry& e = m_entries[m_next];
        m_next = (m_next + 1) % Slots;
        e.bytes.assign(reinterpret_cast<const char*>(der), length);
        e.value = std::move(value);
    }

private:
    struct Entry {
        std::string bytes;
        Value value{};
    };
    std::array<Entry, Slots> m_entries{};
    std::size_t m_next = 0;
};

// X509 references: the cache holds one reference per entry and hands out new ones.
class CertificateCache {
public:
    CertificateCache() = default;
    CertificateCache(const CertificateCache&) = delete;
    CertificateCache& operator=(const CertificateCache&) = delete;
    ~CertificateCache() {
        for (Entry& e : m_entries)
            X509_free(e.cert);
    }
    // A new reference to the certificate of these bytes, or null when they were not kept.
    X509* Find(const unsigned char* der, std::size_t length) {
        for (Entry& e : m_entries)
            if (e.cert != nullptr && e.bytes.size() == length && std::memcmp(e.bytes.data(), der, length) == 0)
                return X509_up_ref(e.cert) == 1 ? e.cert : nullptr;
        return nullptr;
    }
    // Keeps a reference of its own to cert (the caller's reference stays the caller's).
    void Keep(const unsigned char* der, std::size_t length, X509* cert) {
        if (cert == nullptr || X509_up_ref(cert) != 1) return;
        Entry& e = m_entries[m_next];
        m_next = (m_next + 1) % m_entries.size();
        X509_free(e.cert);
        e.cert = cert;
        e.bytes.assign(reinterpret_cast<const char*>(der), length);
    }

private:
    struct Entry {
        std::string bytes;
        X509* cert = nullptr;
    };
    std::array<Entry, 16> m_entries{};
    std::size_t m_next = 0;
};

} // namespace ossl

#endif
