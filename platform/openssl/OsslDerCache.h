// A small cache of objects decoded from DER bytes, one per call site and thread.
//
// Verifying the many stamps of one document decodes the same tokens and the same few certificates
// (one TSA's chain) again for every stamp, and OpenSSL's decoding of a certificate costs far more
// than comparing its bytes. A cache keeps the last few decodings with their exact bytes; Find
// answers a new reference (certificates and CRLs: up-ref) or a shared handle, so a caller frees what it gets as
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

// An OpenSSL reference as a cache value: every copy holds a reference of its own, so the cache
// keeps one per entry and Find hands the caller a new one (Release gives it up to the caller).
template <typename Object, int (*UpRef)(Object*), void (*Free)(Object*)>
class OsslRef {
public:
    OsslRef() = default;
    // Takes a reference of its own to object (the caller's reference stays the caller's).
    explicit OsslRef(Object* object) : m_object(object != nullptr && UpRef(object) == 1 ? object : nullptr) {}
    OsslRef(const OsslRef& other) : OsslRef(other.m_object) {}
    OsslRef& operator=(OsslRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~OsslRef() { Free(m_object); }

    // The reference for the caller to free; null for an empty value.
    Object* Release() { return std::exchange(m_object, nullptr); }

private:
    Object* m_object = nullptr;
};

using X509Ref = OsslRef<X509, X509_up_ref, X509_free>;
using X509CrlRef = OsslRef<X509_CRL, X509_CRL_up_ref, X509_CRL_free>;

// Decoded certificates and CRLs by their DER bytes: Find(...).Release() is a new reference or null.
using CertificateCache = DerCache<X509Ref, 16>;
using CrlCache = DerCache<X509CrlRef, 8>;

} // namespace ossl

#endif
