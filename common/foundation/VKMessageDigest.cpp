/*
 * Wraps the core library's hash context in objects that take data in pieces. The concrete
 * constructors open the context, Update feeds it, and finishing gives it up, so Init must run
 * again before reuse.
 */
#include "VKMessageDigest.h"

#include <algorithm>
#include <cstring>

VKMessageDigest::~VKMessageDigest() = default;

VKCoreDigest::~VKCoreDigest() {
    if (m_context != nullptr) {
        // Finishing is what releases the context here; the digest it produces is thrown away.
        DigestRecord scratch;
        FinishInto(scratch);
    }
}

bool VKCoreDigest::Init() {
    if (m_context != nullptr) {
        DigestRecord scratch;
        FinishInto(scratch);
    }
    return KELDORHashInitEx(&m_context, m_algorithm) == KELDOR_OK;
}

bool VKCoreDigest::Update(const std::uint8_t* data, std::size_t length) {
    return KELDORHashUpdateEx(m_context, data, length) == KELDOR_OK;
}

int VKCoreDigest::FinishInto(DigestRecord& rec) {
    std::memset(&rec, 0, sizeof rec);
    // The member is cleared before the call, so even a failed finish leaves no handle for the
    // destructor to finish again.
    KELDORHashHandle ctx = m_context;
    m_context = nullptr;
    return KELDORHashFinalEx(ctx, &rec);
}

VKMD5::VKMD5() : VKCoreDigest(KELDOR_HASH_MD5) { Init(); }

bool VKMD5::Final(std::uint8_t* out, std::size_t size) {
    DigestRecord rec;
    int rc = FinishInto(rec);
    if (out != nullptr) std::memcpy(out, rec.digest, std::min<std::size_t>(size, rec.length));
    return rc == KELDOR_OK;
}

VKSHA1::VKSHA1() : VKCoreDigest(KELDOR_HASH_SHA1) { Init(); }

bool VKSHA1::Final(std::uint8_t* out, std::size_t size) {
    DigestRecord rec;
    int rc = FinishInto(rec);
    // The context is already finished at this point, so a refused buffer also costs the digest; a
    // retry needs Init and all the data again.
    if (out == nullptr || size < rec.length || size < kLength) return false;
    std::memcpy(out, rec.digest, rec.length);
    return rc == KELDOR_OK;
}

VKDigest::VKDigest(int algorithm) : VKCoreDigest(algorithm) { Init(); }

bool VKDigest::Final(std::uint8_t* out, std::size_t size) {
    DigestRecord rec;
    if (!FinalRecord(rec) || out == nullptr || size < rec.length) return false;
    std::memcpy(out, rec.digest, rec.length);
    return true;
}

bool VKDigest::FinalRecord(DigestRecord& out) {
    if (m_context == nullptr) {
        std::memset(&out, 0, sizeof out);
        return false;
    }
    if (FinishInto(out) != KELDOR_OK || out.length == 0 || out.length > sizeof out.digest) {
        std::memset(&out, 0, sizeof out);
        return false;
    }
    return true;
}
