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
#include <utility>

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

// An X509 reference as a cache value: every copy holds a reference of its own, so the cache keeps
// one per entry and Find hands the caller a new one (Release gives it up to the caller).
class X509Ref {
public:
    X509Ref() = default;
    // Takes a reference of its own to cert (the caller's reference stays the caller's).
    explicit X509Ref(X509* cert) : m_cert(cert != nullptr && X509_up_ref(cert) == 1 ? cert : nullptr) {}
    X509Ref(const X509Ref& other) : X509Ref(other.m_cert) {}
    X509Ref& operator=(X509Ref other) noexcept {
        std::swap(m_cert, other.m_cert);
        return *this;
    }
    ~X509Ref() { X509_free(m_cert); }

    // The reference for the caller to free; null for an empty value.
    X509* Release() { return std::exchange(m_cert, nullptr); }

private:
    X509* m_cert = nullptr;
};

// Decoded certificates by their DER bytes: Find(...).Release() is a new reference or null.
using CertificateCache = DerCache<X509Ref, 16>;

} // namespace ossl

#endif
