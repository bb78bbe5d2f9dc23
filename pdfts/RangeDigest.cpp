#include "RangeDigest.h"

#include <vector>

#include "CFile.h"
#include "RangeHashing.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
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

// Runs body on a thread of its own. An exception leaving a thread would end the process: one that
// leaves body, or no thread to be had, ends in `failed` instead, and the callers do the work
// themselves.
void StartWorker(std::thread& worker, const std::function<void()>& body, const std::function<void()>& failed) {
    try {
        worker = std::thread([body, failed] {
            try {
                body();
            } catch (...) {
                failed();
            }
        });
    } catch (const std::system_error&) {
        failed();
    }
}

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
    // Large blocks keep the reads' cost below the digest's; memory stays bounded by one block.
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(length, std::uint64_t{1} << 20));
    StreamWindow window(stream);
    return lvts::DigestRange(window, at, static_cast<std::int64_t>(length), digest, buffer.data(), buffer.size());
}

struct ReadAheadDigest::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t header = -1;
    std::uint64_t fed = 0;
    std::uint32_t sum = 0;
    bool atEnd = false;
    bool finished = false;
    bool stop = false;
    // Copies of the running digest by position after the header, ascending: every kCopyEvery
    // bytes (thinned), and where a revision of the file ends (marks).
    std::vector<std::pair<std::uint64_t, std::unique_ptr<RangeDigest>>> copies;
    std::vector<std::pair<std::uint64_t, std::unique_ptr<RangeDigest>>> marks;
    std::thread worker;
};

namespace {
constexpr std::uint64_t kCopyEvery = std::uint64_t{1} << 20;
// At most this many copies are kept (some 750 bytes each): past it every other one goes, so a file
// of any size costs the same memory and a resumed digest reads at most 1/128 of the file again.
constexpr std::size_t kMostCopies = 256;

// Drops every other copy but the first and the newest (the one at the end of what was read).
template <typename Copies>
void ThinOut(Copies& copies) {
    if (copies.size() <= kMostCopies) return;
    Copies kept;
    kept.reserve(copies.size() / 2 + 2);
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (i % 2 == 0 || i + 1 == copies.size()) kept.push_back(std::move(copies[i]));
    copies.swap(kept);
}
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kSummedPieces = 8;
// Copies at the ends of revisions: a stamp's first range ends a little after the end of the
// revision before it, so the digest of a chain's stamp resumes from there. Thinned past this many.
constexpr std::size_t kMostMarks = 2048;
// Looking for them costs about a twentieth of the digest: a file that shows fewer than two in its
// first megabytes is taken to have few revisions, and the rest of it is not searched.
constexpr std::uint64_t kMarksProbe = std::uint64_t{4} << 20;

// Where "%%EOF" ends in data, ascending (a marker cut by the end of data is not seen).
void FindRevisionEnds(const std::uint8_t* data, std::size_t length, std::vector<std::size_t>& ends) {
    ends.clear();
    constexpr std::string_view kMarker = "%%EOF";
    const std::string_view text(reinterpret_cast<const char*>(data), length);
    for (std::size_t at = text.find(kMarker); at != std::string_view::npos; at = text.find(kMarker, at + 1))
        ends.push_back(at + kMarker.size());
}

// The adler-32 of the pieces the digest worker reads, taken on a thread of its own so that the sum
// adds nothing to the digest's time. The pieces are the worker's own buffers: the sum covers
// exactly the bytes the digest covers. Without a thread the pieces are summed where they are read.
class PieceSummer {
public:
    PieceSummer() : m_pieces(kSummedPieces, std::vector<std::uint8_t>(kPiece)) {
        for (auto& piece : m_pieces)
            m_free.push_back(piece.data());
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            m_inline = true;
        }
    }
    ~PieceSummer() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    PieceSummer(const PieceSummer&) = delete;
    PieceSummer& operator=(const PieceSummer&) = delete;

    // A buffer of kPiece bytes to read the next piece into.
    std::uint8_t* Take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_free.empty(); });
        std::uint8_t* piece = m_free.back();
        m_free.pop_back();
        return piece;
    }
    // The piece is summed after those given before it; it must not change until it is free again.
    void Give(std::uint8_t* piece, std::size_t length) {
        if (m_inline) {
            m_sum = static_cast<std::uint32_t>(adler32(m_sum, piece, static_cast<uInt>(length)));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free.push_back(piece);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.emplace_back(piece, length);
        }
        m_changed.notify_all();
    }
    // The sum of every piece given so far (waits for them).
    std::uint32_t Sum() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.empty() && m_free.size() == m_pieces.size(); });
        return m_sum;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_closed || !m_queue.empty(); });
            if (m_queue.empty()) return;
            const auto [piece, length] = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            const auto sum = static_cast<std::uint32_t>(adler32(m_sum, piece, static_cast<uInt>(length)));
            lock.lock();
            m_sum = sum;
            m_free.push_back(piece);
            m_changed.notify_all();
        }
    }

    std::vector<std::vector<std::uint8_t>> m_pieces;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint8_t*> m_free;
    std::deque<std::pair<std::uint8_t*, std::size_t>> m_queue;
    std::uint32_t m_sum = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
    bool m_closed = false;
    bool m_inline = false;
    std::thread m_thread;
};
} // namespace

ReadAheadDigest::ReadAheadDigest(const CFile& stream, int algorithm, bool sumBytes)
    : m_stream(stream), m_algorithm(algorithm), m_sumBytes(sumBytes), m_shared(std::make_unique<Shared>()) {
    StartWorker(
        m_shared->worker, [this] { Run(); },
        [this] {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->finished = true;
            m_shared->changed.notify_all();
        });
}

ReadAheadDigest::~ReadAheadDigest() {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
    }
    if (m_shared->worker.joinable()) m_shared->worker.join();
}

void ReadAheadDigest::Run() {
    Shared& s = *m_shared;
    auto finish = [&s] {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.finished = true;
        s.changed.notify_all();
    };
    char head[1024];
    const UINT got = m_stream.ReadAt(head, sizeof head, 0);
    const std::string_view text(head, got);
    const std::size_t at = text.find("%PDF-");
    auto running = std::make_unique<RangeDigest>(m_algorithm);
    auto first = std::make_unique<RangeDigest>(m_algorithm);
    if (at == std::string_view::npos || !running->Ok() || !first->ContinueFrom(*running)) return finish();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.header = static_cast<std::int64_t>(at);
        s.copies.emplace_back(0, std::move(first));
    }
    // A reader that found another header waits for this news only.
    s.changed.notify_all();
    // Small pieces are digested while they are still in the cache they were read into.
    std::vector<std::uint8_t> buffer(kPiece);
    std::unique_ptr<PieceSummer> summer = m_sumBytes ? std::make_unique<PieceSummer>() : nullptr;
    std::vector<std::size_t> ends;
    std::size_t marked = 0;
    std::uint64_t fed = 0;
    bool atEnd = false;
    bool failed = false;
    while (!atEnd && !failed) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.stop) break;
        }
        const std::uint64_t copyAt = fed + kCopyEvery;
        while (fed < copyAt) {
            std::uint8_t* piece = summer ? summer->Take() : buffer.data();
            const UINT n = m_stream.ReadAt(piece, static_cast<UINT>(kPiece), at + fed);
            if (summer) summer->Give(piece, n);
            if (n == 0) {
                atEnd = true;
                break;
            }
            // The piece is digested up to each end of a revision in it, a copy kept there.
            if (fed < kMarksProbe || marked >= 2)
                FindRevisionEnds(piece, n, ends);
            else
                ends.clear();
            std::size_t done = 0;
            for (std::size_t end : ends) {
                if (!running->Update(piece + done, end - done)) break;
                done = end;
                auto mark = std::make_unique<RangeDigest>(m_algorithm);
                if (!mark->ContinueFrom(*running)) break;
                std::lock_guard<std::mutex> lock(s.mutex);
                s.marks.emplace_back(fed + end, std::move(mark));
                ++marked;
                if (s.marks.size() > kMostMarks) ThinOut(s.marks);
            }
            if (!running->Update(piece + done, n - done)) {
                failed = true;
                break;
            }
            fed += n;
        }
        if (failed) break;
        auto copy = std::make_unique<RangeDigest>(m_algorithm);
        if (!copy->ContinueFrom(*running)) break;
        const std::uint32_t sum = atEnd && summer ? summer->Sum() : 0;
        std::lock_guard<std::mutex> lock(s.mutex);
        s.fed = fed;
        if (atEnd) s.sum = summer ? sum : 1;
        s.copies.emplace_back(fed, std::move(copy));
        ThinOut(s.copies);
        s.changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.atEnd = atEnd;
    }
    finish();
}

bool ReadAheadDigest::Resume(int algorithm, std::int64_t header, std::uint64_t length, RangeDigest& digest,
                             std::uint64_t& at) {
    return ResumeWhen(algorithm, header, length, digest, at, true);
}

bool ReadAheadDigest::ResumeNow(int algorithm, std::int64_t header, std::uint64_t length, RangeDigest& digest,
                                std::uint64_t& at) {
    return ResumeWhen(algorithm, header, length, digest, at, false);
}

bool ReadAheadDigest::ResumeWhen(int algorithm, std::int64_t header, std::uint64_t length, RangeDigest& digest,
                                 std::uint64_t& at, bool waitForLength) {
    if (algorithm != m_algorithm) return false;
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    // A worker that found another header serves nothing here: no waiting for it to read on.
    s.changed.wait(lock, [&] {
        return s.finished || (s.header >= 0 && (s.header != header || !waitForLength || s.fed >= length));
    });
    if (s.header != header) return false;
    const RangeDigest* best = nullptr;
    // The latest copy at or before length, of either kind; a mark may lie beyond what was fed.
    for (const auto* kind : {&s.copies, &s.marks}) {
        auto after = std::upper_bound(kind->begin(), kind->end(), length,
                                      [](std::uint64_t value, const auto& copy) { return value < copy.first; });
        if (after == kind->begin()) continue;
        const auto& [position, copy] = *(after - 1);
        if (best == nullptr || position > at) {
            best = copy.get();
            at = position;
        }
    }
    return best != nullptr && digest.ContinueFrom(*best);
}

bool ReadAheadDigest::WholeFile(std::int64_t header, std::uint64_t& length, std::uint32_t& sum) {
    Shared& s = *m_shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.finished; });
    if (!s.atEnd || s.header != header) return false;
    length = s.fed;
    sum = s.sum;
    return true;
}

struct PrefixDigests::Chain {
    std::mutex mutex;
    std::condition_variable changed;
    int algorithm = 0;
    std::vector<std::uint64_t> lengths;             // the announced lengths when it started
    std::vector<std::unique_ptr<RangeDigest>> made; // by index into lengths
    std::size_t done = 0;                           // lengths[0, done) have their copies
    bool ended = false;                             // no more copies come
    std::atomic<bool> stop{false};                  // asked at every piece read
    std::thread worker;
};

PrefixDigests::PrefixDigests(CFile& stream, std::int64_t header, ReadAheadDigest* ahead)
    : m_stream(stream), m_header(header), m_ahead(ahead) {}

PrefixDigests::~PrefixDigests() {
    if (!m_chain) return;
    m_chain->stop = true;
    if (m_chain->worker.joinable()) m_chain->worker.join();
}

void PrefixDigests::StartChain(int algorithm) {
    auto chain = std::make_unique<Chain>();
    chain->algorithm = algorithm;
    chain->lengths = m_expected;
    chain->made.resize(m_expected.size());
    m_chain = std::move(chain);
    auto end = [this] {
        std::lock_guard<std::mutex> lock(m_chain->mutex);
        m_chain->ended = true;
        m_chain->changed.notify_all();
    };
    StartWorker(
        m_chain->worker,
        [this, end] {
            RunChain();
            end();
        },
        end);
}

void PrefixDigests::RunChain() {
    Chain& c = *m_chain;
    RangeDigest running(c.algorithm);
    if (!running.Ok()) return;
    std::vector<std::uint8_t> buffer(kPiece);
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        if (c.stop) return;
        const std::uint64_t length = c.lengths[i];
        // The read-ahead's latest copy before length may lie beyond the chain's last one.
        RangeDigest resumed(c.algorithm);
        std::uint64_t copyAt = 0;
        // Without waiting for it: the chain must stop at once when its owner goes.
        if (m_ahead != nullptr && m_ahead->ResumeNow(c.algorithm, m_header, length, resumed, copyAt) && copyAt > at &&
            copyAt <= length) {
            if (!running.ContinueFrom(resumed)) return;
            at = copyAt;
        }
        while (at < length) {
            if (c.stop) return;
            const UINT want = static_cast<UINT>(std::min<std::uint64_t>(length - at, kPiece));
            const UINT got = m_stream.ReadAt(buffer.data(), want, static_cast<ULONGLONG>(m_header) + at);
            if (got == 0 || !running.Update(buffer.data(), got)) return; // the caller finds the cause
            at += got;
        }
        auto copy = std::make_unique<RangeDigest>(c.algorithm);
        if (!copy->ContinueFrom(running)) return;
        std::lock_guard<std::mutex> lock(c.mutex);
        c.made[i] = std::move(copy);
        c.done = i + 1;
        c.changed.notify_all();
    }
}

int PrefixDigests::FromChain(int algorithm, std::uint64_t length, RangeDigest& digest) {
    if (!m_chain && m_running.empty() && m_expected.size() >= 2 && m_header >= 0) StartChain(algorithm);
    if (!m_chain || m_chain->algorithm != algorithm) return 0;
    Chain& c = *m_chain;
    const auto it = std::lower_bound(c.lengths.begin(), c.lengths.end(), length);
    if (it == c.lengths.end() || *it != length) return 0;
    const auto index = static_cast<std::size_t>(it - c.lengths.begin());
    std::unique_lock<std::mutex> lock(c.mutex);
    c.changed.wait(lock, [&] { return c.done > index || c.ended; });
    if (c.done <= index || !c.made[index]) return -1;
    return digest.ContinueFrom(*c.made[index]) ? 1 : -1;
}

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
    std::uint64_t from = base.at;
    // The worker's latest copy before length may be ahead of the nearest copy of our own.
    std::uint64_t at = 0;
    const bool resumed = m_ahead != nullptr && m_ahead->Resume(running.algorithm, m_header, length, *next, at) &&
                         at > base.at && at <= length;
    if (resumed)
        from = at;
    else if (!next->ContinueFrom(*base.digest))
        return nullptr;
    if (!FeedRange(m_stream, m_header, from, length - from, *next)) return nullptr;
    return running.points.insert(after, Point{length, std::move(next)})->digest.get();
}

bool PrefixDigests::Start(int algorithm, std::uint64_t length, RangeDigest& digest) {
    if (FromChain(algorithm, length, digest) == 1) return true;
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
