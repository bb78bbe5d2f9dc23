/*
 * Feeds file bytes into a digest: DigestWindowRanges shifts each range by the header offset and
 * passes it to DigestWindowRange, in list order, so earlier ranges are already in the digest when
 * a later one fails.
 */
#include "RangeHashing.h"

#include <algorithm>
#include <limits>

namespace lvts {

bool DigestWindowRange(FileWindow& window, std::int64_t position, std::int64_t length, DigestSink& sink,
                       std::uint8_t* buffer, std::size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0 || position < 0 || length < 0) return false;
    const std::int64_t size = window.Size();
    // Subtracting from size cannot overflow, as position + length could. An empty range exactly at
    // the end of the file passes.
    if (size < 0 || position > size || length > size - position) return false;
    while (length > 0) {
        // With a 4096-byte buffer, a length of 10000 is read as 4096, 4096 and 1808.
        const std::int64_t want = std::min<std::int64_t>(length, static_cast<std::int64_t>(bufferSize));
        const std::int64_t got = window.ReadAt(position, buffer, want);
        if (got != want) return false;
        if (!sink.Update(buffer, static_cast<std::size_t>(got))) return false;
        position += got;
        length -= got;
    }
    return true;
}

bool DigestWindowRanges(FileWindow& window, std::int64_t headerOffset, const LVByteRangeArray& ranges, DigestSink& sink,
                        std::uint8_t* buffer, std::size_t bufferSize) {
    if (headerOffset < 0) return false;
    for (const HashByteRange& r : ranges) {
        if (r.GetOffset() < 0 || r.GetLength() < 0) return false;
        // Checked first because the sum passed below would otherwise overflow.
        if (r.GetOffset() > std::numeric_limits<std::int64_t>::max() - headerOffset) return false;
        if (!DigestWindowRange(window, r.GetOffset() + headerOffset, r.GetLength(), sink, buffer, bufferSize))
            return false;
    }
    return true;
}

} // namespace lvts
