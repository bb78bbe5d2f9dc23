// Hashing byte ranges of a document's saved file in the host: the host's window onto the file for
// the shared range stage (RangeHashing.h), and the digests the plug-ins take over a document.
// The host window never raises: host errors become failed reads.
#ifndef HOSTED_BYTERANGEHASHER_H
#define HOSTED_BYTERANGEHASHER_H

#include "HashByteRange.h"
#include "HostApi.h"
#include "HostCos.h"
#include "RangeHashing.h"
#include "VKMessageDigest.h"
#include "keldor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lvts {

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
