// Incremental MD5 and SHA-1 over the core library's digests.
//
// Construction already opens a context; Update any number of times; Final once. After Final the
// object holds no context until Init. Failures show only as false. Destroying an object with an
// open context releases it.
#ifndef COMMON_FOUNDATION_VKMESSAGEDIGEST_H
#define COMMON_FOUNDATION_VKMESSAGEDIGEST_H

#include "keldor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VKMessageDigest {
public:
    virtual ~VKMessageDigest();
    virtual bool Init() = 0;
    virtual bool Update(const std::uint8_t* data, std::size_t length) = 0;
    virtual bool Update(const char* data, std::size_t length) {
        return Update(reinterpret_cast<const std::uint8_t*>(data), length);
    }
    virtual bool Final(std::uint8_t* out, std::size_t size) = 0;
    virtual bool Update(const std::vector<std::uint8_t>& data) {
        return Update(reinterpret_cast<const char*>(data.data()), data.size());
    }
    bool Update(const std::string& data) { return Update(data.data(), data.size()); }
};

// Shared body of the two digests: one core context, algorithm fixed by the subclass.
class VKCoreDigest : public VKMessageDigest {
public:
    ~VKCoreDigest() override;
    bool Init() override;
    using VKMessageDigest::Update;
    bool Update(const std::uint8_t* data, std::size_t length) override;

protected:
    explicit VKCoreDigest(int algorithm) : m_algorithm(algorithm) {}
    // Finishes the context into rec (forgetting it); answers the core result.
    int FinishInto(DigestRecord& rec);

    KELDORHashHandle m_context = nullptr;

private:
    int m_algorithm;
};

class VKMD5 : public VKCoreDigest {
public:
    static constexpr std::size_t kLength = 16;
    VKMD5();
    // Copies min(size, 16) digest bytes.
    bool Final(std::uint8_t* out, std::size_t size) override;
};

class VKSHA1 : public VKCoreDigest {
public:
    static constexpr std::size_t kLength = 20;
    VKSHA1();
    // Copies nothing and answers false when size < 20.
    bool Final(std::uint8_t* out, std::size_t size) override;
};

// Any algorithm the core library knows (KELDOR_HASH_*), for digests whose algorithm comes from a
// token's imprint: Final answers the whole digest as the core library's record holds it.
class VKDigest : public VKCoreDigest {
public:
    explicit VKDigest(int algorithm);
    // Copies nothing and answers false when size is below the digest's length.
    bool Final(std::uint8_t* out, std::size_t size) override;
    // The finished digest with its algorithm's OID; false (and a zeroed record) on a failure.
    bool FinalRecord(DigestRecord& out);
};

#endif
