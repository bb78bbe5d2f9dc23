/*
 * Computes digests over byte ranges of a document's saved file, optionally followed by parts of a
 * seal layer. The host's file is wrapped in a window that turns raised host errors into return
 * values, and the shared range digester reads through it piece by piece. Both public functions
 * clear the result first, feed one digest object and finish it only when every step succeeded.
 */
#include "ByteRangeHasher.h"

#include "TimeStampSignatureFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lvts {

std::int64_t HostFileWindow::Size() {
    // A raised host error becomes -1, so it does not pass through the digest code.
    std::int64_t size = -1;
    HOST_DURING
    size = host::FileGetSize(m_file);
    HOST_HANDLER
    size = -1;
    HOST_END_HANDLER
    return size;
}

std::int64_t HostFileWindow::ReadAt(std::int64_t position, std::uint8_t* buffer, std::int64_t count) {
    std::int64_t got = -1;
    // The position is set before each read, so a read does not depend on where an earlier one
    // stopped.
    HOST_DURING
    host::FileSetPos(m_file, position);
    got = host::FileRead(m_file, buffer, count);
    HOST_HANDLER
    got = -1;
    HOST_END_HANDLER
    return got;
}

host::FileHandle DocumentFileOf(host::PDDoc doc) {
    host::FileHandle file = nullptr;
    HOST_DURING
    file = host::PDDocGetFile(doc);
    HOST_HANDLER
    file = nullptr;
    HOST_END_HANDLER
    return file;
}

namespace {
// The ranges of the document's saved file into the digest, read in pieces of `chunk` bytes.
bool DigestDocumentRanges(host::PDDoc doc, std::int64_t headerOffset, const LVByteRangeArray& ranges, VKDigest& digest,
                          std::size_t chunk) {
    host::FileHandle file = DocumentFileOf(doc);
    // A chunk of 0 would leave an empty read buffer, so it is refused.
    if (file == nullptr || chunk == 0) return false;
    HostFileWindow window(file);
    std::vector<std::uint8_t> buffer(chunk);
    return DigestRanges(window, headerOffset, ranges, digest, buffer.data(), buffer.size());
}
} // namespace

bool HashDocumentRanges(host::PDDoc doc, std::int64_t headerOffset, const LVByteRangeArray& ranges, int algorithm,
                        DigestRecord& out, std::size_t chunk) {
    std::memset(&out, 0, sizeof out);
    VKDigest digest(algorithm);
    return DigestDocumentRanges(doc, headerOffset, ranges, digest, chunk) && digest.FinalRecord(out);
}

bool HashDocumentRangesAndSealLayer(host::PDDoc doc, std::int64_t headerOffset, const LVByteRangeArray& ranges,
                                    int algorithm, const std::string& layer, std::uint64_t dateOffset,
                                    std::uint64_t dateLength, std::uint64_t timeOffset, std::uint64_t timeLength,
                                    DigestRecord& out, std::size_t chunk) {
    std::memset(&out, 0, sizeof out);
    lvsig::SealLayerPiece pieces[3];
    // The pieces are worked out before any file is read, so unsuitable offsets fail early with a
    // zeroed result.
    if (!lvsig::SealLayerSignedPieces(layer.size(), dateOffset, dateLength, timeOffset, timeLength, pieces))
        return false;
    VKDigest digest(algorithm);
    if (!DigestDocumentRanges(doc, headerOffset, ranges, digest, chunk)) return false;
    // File ranges first, then the pieces in array order: a digest depends on the order of its
    // input, so changing it would give another value.
    for (const lvsig::SealLayerPiece& piece : pieces)
        if (!digest.Update(layer.data() + piece.offset, static_cast<std::size_t>(piece.length))) return false;
    return digest.FinalRecord(out);
}

} // namespace lvts
