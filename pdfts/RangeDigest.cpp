#include "RangeDigest.h"

#include <vector>

#include "CFile.h"
#include "RangeHashing.h"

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

bool RangeDigest::Restart(int algorithm) {
    if (m_ctx != nullptr) KELDORHashFinalEx(m_ctx, nullptr);
    m_ctx = nullptr;
    m_ok = KELDORHashInitEx(&m_ctx, algorithm) == KELDOR_OK && m_ctx != nullptr;
    return m_ok;
}

bool RangeDigest::Finish(DigestRecord& out) {
    std::memset(&out, 0, sizeof out);
    KELDORHashHandle ctx = m_ctx;
    m_ctx = nullptr;
    return ctx != nullptr && KELDORHashFinalEx(ctx, &out) == KELDOR_OK;
}

namespace {

// The library's window onto the file it reads: the stream's own seek and read, so the stream is
// left after the last byte read, and whatever the stream raises reaches the caller as before.
class StreamWindow final : public lvts::FileWindow {
public:
    explicit StreamWindow(CFile& stream) : m_stream(stream) {}
    std::int64_t Size() override {
        const ULONGLONG size = m_stream.GetLength();
        return size > static_cast<ULONGLONG>(INT64_MAX) ? -1 : static_cast<std::int64_t>(size);
    }
    std::int64_t ReadAt(std::int64_t position, std::uint8_t* buffer, std::int64_t count) override {
        m_stream.Seek(static_cast<LONGLONG>(position), CFile::begin);
        std::int64_t done = 0;
        while (done < count) {
            const UINT got = m_stream.Read(buffer + done, static_cast<UINT>(count - done));
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    CFile& m_stream;
};

} // namespace

bool FeedRange(CFile& stream, std::int64_t header, std::uint64_t offset, std::uint64_t length, RangeDigest& digest) {
    const std::int64_t at = header + static_cast<std::int64_t>(offset);
    // Seeks first, as callers expect: a position before the file raises, an empty range moves too.
    stream.Seek(static_cast<LONGLONG>(at), CFile::begin);
    if (length == 0) return true;
    if (length > static_cast<std::uint64_t>(INT64_MAX)) return false;
    // Blocks large enough to keep the reads' count low and small enough to stay in a core's own
    // cache between the read's copy and the digest (blocks of 1 MiB tripled the kernel's copying).
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(length, std::uint64_t{64} << 10));
    StreamWindow window(stream);
    return lvts::DigestRange(window, at, static_cast<std::int64_t>(length), digest, buffer.data(), buffer.size());
}

PrefixDigests::PrefixDigests(CFile& stream, std::int64_t header) : m_stream(stream), m_header(header) {}

PrefixDigests::~PrefixDigests() = default;

void PrefixDigests::Expect(std::uint64_t length) {
    const auto at = std::lower_bound(m_expected.begin(), m_expected.end(), length);
    if (at != m_expected.end() && *at == length) return;
    const auto position = static_cast<std::size_t>(at - m_expected.begin());
    m_expected.insert(at, length);
    for (Running& running : m_running)
        running.expectedReached = std::min(running.expectedReached, position);
}

const RangeDigest* PrefixDigests::Reach(Running& running, std::uint64_t length) {
    auto after = std::upper_bound(running.points.begin(), running.points.end(), length,
                                  [](std::uint64_t value, const Point& p) { return value < p.at; });
    const Point& base = *(after - 1); // the point at 0 is never after length
    if (base.at == length) return base.digest.get();
    auto next = std::make_unique<RangeDigest>(running.algorithm);
    if (!next->ContinueFrom(*base.digest) || !FeedRange(m_stream, m_header, base.at, length - base.at, *next))
        return nullptr;
    return running.points.insert(after, Point{length, std::move(next)})->digest.get();
}

bool PrefixDigests::Start(int algorithm, std::uint64_t length, RangeDigest& digest) {
    auto running = std::find_if(m_running.begin(), m_running.end(),
                                [algorithm](const Running& r) { return r.algorithm == algorithm; });
    if (running == m_running.end()) {
        auto first = std::make_unique<RangeDigest>(algorithm);
        if (!first->Ok()) return false;
        m_running.push_back(Running{algorithm, {}, 0});
        running = m_running.end() - 1;
        running->points.push_back(Point{0, std::move(first)});
    }
    // The lengths expected before this one get their copies on the way, so that asking for them
    // later reads nothing again; those reached already are not visited again.
    for (std::size_t& i = running->expectedReached; i < m_expected.size() && m_expected[i] < length; ++i)
        if (Reach(*running, m_expected[i]) == nullptr) return false;
    const RangeDigest* reached = Reach(*running, length);
    return reached != nullptr && digest.ContinueFrom(*reached);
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
