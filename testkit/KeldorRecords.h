// The core library's records over test bytes, and a digest made through the core library.
// Header only: a test program that includes it links the core library (itself or through the
// utility library) and GoogleTest.
#ifndef TESTKIT_KELDORRECORDS_H
#define TESTKIT_KELDORRECORDS_H

#include "TestPki.h"
#include "keldor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace lvtest {

// The digest of data through the core library's hash calls, each call expected to succeed.
inline DigestRecord DigestOf(const Bytes& data, int algorithm = KELDOR_HASH_SHA256) {
    DigestRecord record{};
    KELDORHashHandle ctx = nullptr;
    EXPECT_EQ(KELDORHashInitEx(&ctx, algorithm), 1);
    EXPECT_EQ(KELDORHashUpdateEx(ctx, data.data(), data.size()), 1);
    EXPECT_EQ(KELDORHashFinalEx(ctx, &record), 1);
    return record;
}

// Records that point into bytes (which must outlive them).
inline TimeStampToken Token(const Bytes& bytes) {
    return {const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())};
}

inline CertificateBlob Blob(const Bytes& bytes, std::uint32_t format = KELDOR_FORMAT_DETECT) {
    return {const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), format};
}

// A core-library certificate store that frees itself; each certificate or CRL added is expected
// to be taken.
class CoreStore {
public:
    CoreStore() : m_store(KELDORCreateCertStore()) {}
    CoreStore& Ca(const Bytes& bytes, std::uint32_t format = KELDOR_FORMAT_DETECT) {
        const CertificateBlob b = Blob(bytes, format);
        EXPECT_EQ(KELDORAddCACert(m_store.get(), &b), 1);
        return *this;
    }
    CoreStore& Crl(const Bytes& bytes, std::uint32_t format = KELDOR_FORMAT_DETECT) {
        const CertificateBlob b = Blob(bytes, format);
        EXPECT_EQ(KELDORAddCRL(m_store.get(), &b), 1);
        return *this;
    }
    KELDORCertStore* Get() const { return m_store.get(); }

private:
    struct Free {
        void operator()(KELDORCertStore* s) const { KELDORFreeCertStore(s); }
    };
    std::unique_ptr<KELDORCertStore, Free> m_store;
};

} // namespace lvtest

#endif
