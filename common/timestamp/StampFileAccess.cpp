#include "StampFileAccess.h"

#include <limits>

namespace lvts {

bool ReadDocumentBytes(host::PDDoc doc, std::int64_t header, std::int64_t position, std::int64_t count,
                       std::string& out) {
    out.clear();
    if (position < 0 || count < 0) return false;
    if (header < 0 || position > std::numeric_limits<std::int64_t>::max() - header) return false;
    const std::int64_t at = header + position;

    host::FileHandle file = nullptr;
    host::Int64 size = -1;
    bool ok = true;
    HOST_DURING
    file = host::PDDocGetFile(doc);
    if (file != nullptr) size = host::FileGetSize(file);
    HOST_HANDLER
    ok = false;
    HOST_END_HANDLER
    if (!ok || file == nullptr || size < 0 || at > size || count > size - at) return false;

    // The buffer is made outside the host frame: an allocation failure is ours, not the host's.
    std::string bytes(static_cast<std::size_t>(count), '\0');
    host::Int64 got = -1;
    HOST_DURING
    host::FileSetPos(file, at);
    got = host::FileRead(file, bytes.data(), count);
    HOST_HANDLER
    ok = false;
    HOST_END_HANDLER
    if (!ok || got != count) return false;
    out.swap(bytes);
    return true;
}

} // namespace lvts
