// Hashing byte ranges of a file: one stage, a file window feeding a digest in bounded pieces.
//
// Use: make a window over the bytes (HostFileWindow over a document's saved file, or your own),
// then DigestRange/DigestRanges into any VKMessageDigest. Positions handed to DigestRanges count
// from the "%PDF-" header (the header offset is added); DigestRange takes absolute positions.
//
// Every range is held against the window's size before a byte is read: a range that does not lie
// wholly inside the file, a short read, a failed read or a failed digest update answers false and
// the digest must then be thrown away. Reads go through the caller's buffer in pieces of at most
// its size; nothing else is allocated. Windows never raise: host errors become failed reads.
#ifndef HOSTED_BYTERANGEHASHER_H
#define HOSTED_BYTERANGEHASHER_H

#include "HashByteRange.h"
#include "HostApi.h"
#include "HostCos.h"
#include "VKMessageDigest.h"
#include "keldor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lvts {

class FileWindow {
public:
    virtual ~FileWindow() = default;
    // The file's size; negative when it cannot be had.
    virtual std::int64_t Size() = 0;
    // Reads up to `count` bytes at the absolute `position`; the count read, negative on a failure.
    virtual std::int64_t ReadAt(std::int64_t position, std::uint8_t* buffer, std::int64_t count) = 0;
};

// A file of the host (AcroSupport 117 size, 114 position, 34 read), each call in its own
// protected section.
class HostFileWindow : public FileWindow {
public:
    explicit HostFileWindow(host::FileHandle file) : m_file(file) {}
    std::int64_t Size() override;
    std::int64_t ReadAt(std::int64_t position, std::uint8_t* buffer, std::int64_t count) override;

private:
    host::FileHandle m_file;
};

// The document's saved file; null when it has none or the host raises.
host::FileHandle DocumentFileOf(host::PDDoc doc);

bool DigestRange(FileWindow& window, std::int64_t position, std::int64_t length, VKMessageDigest& digest,
                 std::uint8_t* buffer, std::size_t bufferSize);
bool DigestRanges(FileWindow& window, std::int64_t headerOffset, const LVByteRangeArray& ranges,
                  VKMessageDigest& digest, std::uint8_t* buffer, std::size_t bufferSize);

// The digest (algorithm KELDOR_HASH_*) of the ranges of the document's saved file, with the
// header offset of that file. False, with `out` zeroed, on any failure.
bool HashDocumentRanges(host::PDDoc doc, std::int64_t headerOffset, const LVByteRangeArray& ranges, int algorithm,
                        DigestRecord& out, std::size_t chunk = 8192);
// The same digest continued with the seal layer's data without its date and time slots (see
// SealLayerSignedPieces): what a visible stamp's token covers. False, `out` zeroed, on any failure.
bool HashDocumentRangesAndSealLayer(host::PDDoc doc, std::int64_t headerOffset, const LVByteRangeArray& ranges,
                                    int algorithm, const std::string& layer, std::uint64_t dateOffset,
                                    std::uint64_t dateLength, std::uint64_t timeOffset, std::uint64_t timeLength,
                                    DigestRecord& out, std::size_t chunk = 8192);

} // namespace lvts

#endif
