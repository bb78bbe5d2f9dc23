// Hashing signed byte ranges: one stage over a window onto the file's bytes, used by the library
// (a window over its own open file) and by the plug-ins (a window over the host's file).
//
// Use: make a window over the bytes, then DigestRange/DigestRanges into any digest with
// Update(const std::uint8_t*, std::size_t). Positions handed to DigestRanges count from the
// "%PDF-" header (the header offset is added); DigestRange takes absolute positions.
//
// Every range is held against the window's size before a byte is read: a range that does not lie
// wholly inside the file, a short read, a failed read or a failed digest update answers false and
// the digest must then be thrown away. Reads go through the caller's buffer in pieces of at most
// its size; nothing else is allocated. Whatever a window raises passes through untouched.
#ifndef COMMON_TIMESTAMP_RANGEHASHING_H
#define COMMON_TIMESTAMP_RANGEHASHING_H

#include "HashByteRange.h"

#include <cstddef>
#include <cstdint>

namespace lvts {

class FileWindow {
public:
    virtual ~FileWindow() = default;
    // The file's size; negative when it cannot be had.
    virtual std::int64_t Size() = 0;
    // Reads up to `count` bytes at the absolute `position`; the count read, negative on a failure.
    virtual std::int64_t ReadAt(std::int64_t position, std::uint8_t* buffer, std::int64_t count) = 0;
};

// Where the read bytes go; DigestSinkOf wraps any digest.
class DigestSink {
public:
    virtual bool Update(const std::uint8_t* data, std::size_t length) = 0;

protected:
    ~DigestSink() = default;
};

template <class Digest>
class DigestSinkOf final : public DigestSink {
public:
    explicit DigestSinkOf(Digest& digest) : m_digest(digest) {}
    bool Update(const std::uint8_t* data, std::size_t length) override { return m_digest.Update(data, length); }

private:
    Digest& m_digest;
};

bool DigestWindowRange(FileWindow& window, std::int64_t position, std::int64_t length, DigestSink& sink,
                       std::uint8_t* buffer, std::size_t bufferSize);
bool DigestWindowRanges(FileWindow& window, std::int64_t headerOffset, const LVByteRangeArray& ranges, DigestSink& sink,
                        std::uint8_t* buffer, std::size_t bufferSize);

template <class Digest>
bool DigestRange(FileWindow& window, std::int64_t position, std::int64_t length, Digest& digest, std::uint8_t* buffer,
                 std::size_t bufferSize) {
    DigestSinkOf<Digest> sink(digest);
    return DigestWindowRange(window, position, length, sink, buffer, bufferSize);
}

template <class Digest>
bool DigestRanges(FileWindow& window, std::int64_t headerOffset, const LVByteRangeArray& ranges, Digest& digest,
                  std::uint8_t* buffer, std::size_t bufferSize) {
    DigestSinkOf<Digest> sink(digest);
    return DigestWindowRanges(window, headerOffset, ranges, sink, buffer, bufferSize);
}

} // namespace lvts

#endif
