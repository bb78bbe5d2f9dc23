#include "RangeDigest.h"

#include <vector>

#include "CFile.h"

#include <algorithm>
#include <cstring>

namespace keldorpdf {

RangeDigest::RangeDigest(int algorithm) { m_ok = KELDORHashInitEx(&m_ctx, algorithm) == KELDOR_OK && m_ctx != nullptr; }

RangeDigest::~RangeDigest() {
    if (m_ctx != nullptr) KELDORHashFinalEx(m_ctx, nullptr);
}

bool RangeDigest::Update(const void* data, std::size_t length) {
    return length == 0 || (m_ctx != nullptr && KELDORHashUpdateEx(m_ctx, data, length) == KELDOR_OK);
}

bool RangeDigest::Finish(DigestRecord& out) {
    std::memset(&out, 0, sizeof out);
    KELDORHashHandle ctx = m_ctx;
    m_ctx = nullptr;
    return ctx != nullptr && KELDORHashFinalEx(ctx, &out) == KELDOR_OK;
}

bool FeedRange(CFile& stream, std::int64_t header, std::uint64_t offset, std::uint64_t length, RangeDigest& digest) {
    // Large blocks keep the reads' cost below the digest's; memory stays bounded by one block.
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(length, std::uint64_t{1} << 20));
    stream.Seek(static_cast<LONGLONG>(header + static_cast<std::int64_t>(offset)), CFile::begin);
    while (length > 0) {
        const UINT want = static_cast<UINT>(std::min<std::uint64_t>(length, buffer.size()));
        const UINT got = stream.Read(buffer.data(), want);
        if (got == 0 || !digest.Update(buffer.data(), got)) return false;
        length -= got;
    }
    return true;
}

} // namespace keldorpdf
