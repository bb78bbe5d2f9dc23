/*
 * Swaps a seal's text layer by putting an object under the last key of the seal path: the held
 * layer object itself, or a new stream built from the held bytes. Both ways first walk to the
 * parent dictionary and change nothing when a step is missing.
 */
#include "SealLayerUpdate.h"

#include "HostCalls.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "TimeStampSignatureFormat.h"

// A null pointer gives an empty vector whatever the length says; WriteLayerStream refuses that,
// while SetLayerObject does not look at the bytes.
SealLayerUpdate::SealLayerUpdate(host::CosObj field, host::CosObj layer, const std::uint8_t* bytes, std::size_t length)
    : m_field(field), m_layer(layer), m_bytes(bytes, bytes + (bytes != nullptr ? length : 0)) {}

namespace {
// The "XObject" dictionary that holds "n2", or the null object.
host::CosObj LayerHolder(host::CosObj field) {
    host::CosObj current = field;
    // Stops one key short, so the parent is found even when "n2" is not there yet.
    for (std::size_t i = 0; i + 1 < lvsig::kSealLayerPathLength; ++i) {
        host::CosType type = lvhost::CosType(current);
        if (type != host::kCosDict && type != host::kCosStream) return host::CosObj{};
        host::CosObj container = type == host::kCosStream ? lvhost::StreamDict(current) : current;
        current = lvhost::DictGet(container, lvsig::kSealLayerPath[i]);
    }
    return lvhost::CosType(current) == host::kCosDict ? current : host::CosObj{};
}
} // namespace

host::CosObj SealLayerUpdate::WriteLayerStream(host::CosDoc doc) {
    if (m_bytes.empty()) ThrowLVException(lv::kErrOutOfRange);
    host::CosObj holder = LayerHolder(m_field);
    if (lvhost::CosType(holder) != host::kCosDict) return host::CosObj{};
    // The holder was checked first, so a missing path leaves no unused copy or stream in doc.
    host::CosObj attributes = lvhost::CopyInto(lvhost::StreamDict(m_layer), doc);
    host::Stream data = lvhost::OpenMemoryStream(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size());
    host::CosObj stream;
    // The memory stream is closed on both ways out, and a raise leaves the old "n2" entry in
    // place.
    try {
        stream = lvhost::NewStream(doc, data, false, attributes, static_cast<std::int32_t>(m_bytes.size()));
    } catch (...) {
        lvhost::CloseStream(data);
        throw;
    }
    lvhost::CloseStream(data);
    lvhost::DictPut(holder, lvsig::kSealLayerPath[lvsig::kSealLayerPathLength - 1], stream);
    return stream;
}

bool SealLayerUpdate::SetLayerObject() {
    // Every step but the last ("n2") of the seal path must be there.
    host::CosObj current = m_field;
    for (std::size_t i = 0; i + 1 < lvsig::kSealLayerPathLength; ++i) {
        host::CosType type = lvhost::CosType(current);
        if (type != host::kCosDict && type != host::kCosStream) return false;
        host::CosObj container = type == host::kCosStream ? lvhost::StreamDict(current) : current;
        current = lvhost::DictGet(container, lvsig::kSealLayerPath[i]);
    }
    if (lvhost::CosType(current) != host::kCosDict) return false;
    lvhost::DictPut(current, lvsig::kSealLayerPath[lvsig::kSealLayerPathLength - 1], m_layer);
    return true;
}
