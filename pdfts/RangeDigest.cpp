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

bool RangeDigest::ContinueFrom(const RangeDigest& other) {
    if (m_ctx != nullptr) KELDORHashFinalEx(m_ctx, nullptr);
    m_ctx = nullptr;
    m_ok = other.m_ctx != nullptr && KELDORHashDuplicateEx(other.m_ctx, &m_ctx) == KELDOR_OK && m_ctx != nullptr;
    return m_ok;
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

bool PrefixDigests::Start(int algorithm, std::uint64_t length, RangeDigest& digest) {
    Running* running = nullptr;
    for (Running& r : m_running)
        if (r.algorithm == algorithm) running = &r;
    if (running == nullptr) {
        m_running.push_back(Running{algorithm, std::make_unique<RangeDigest>(algorithm)});
        running = &m_running.back();
        if (!running->digest->Ok()) {
            m_running.pop_back();
            return false;
        }
    }
    // A first range shorter than one already digested (stamps out of file order) starts afresh.
    if (running->fed > length) return FeedRange(m_stream, m_header, 0, length, digest);
    if (length > running->fed) {
        if (!FeedRange(m_stream, m_header, running->fed, length - running->fed, *running->digest)) {
            // Whatever was fed of a failed range is unknown: the running digest cannot go on.
            m_running.erase(m_running.begin() + (running - m_running.data()));
            return false;
        }
        running->fed = length;
    }
    return digest.ContinueFrom(*running->digest);
}

bool FeedRangesAfter(CFile& stream, std::int64_t header, const std::uint64_t* ranges, int count, std::uint64_t fed,
                     RangeDigest& digest) {
    if (fed > 0 && (count < 2 || ranges[0] != 0 || ranges[1] < fed)) return false;
    std::uint64_t end = 0;
    for (int i = 0; i + 1 < count; i += 2) {
        std::uint64_t offset = ranges[i];
        std::uint64_t length = ranges[i + 1];
        if (length == 0) continue;
        if (offset < end || length > UINT64_MAX - offset) return false;
        end = offset + length;
        if (i == 0) {
            offset += fed;
            length -= fed;
        }
        if (!FeedRange(stream, header, offset, length, digest)) return false;
    }
    return true;
}

} // namespace keldorpdf
