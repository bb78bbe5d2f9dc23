/*
 * Hangs a new layer object under the last key of a field's seal path. SetLayerObject walks down
 * from the field and writes only once every container is found, so a false answer comes before
 * anything was changed.
 */
#include "SealLayerUpdate.h"

#include "HostCalls.h"
#include "TimeStampSignatureFormat.h"

// Copies the bytes; a null pointer gives an empty buffer whatever the length.
SealLayerUpdate::SealLayerUpdate(host::CosObj field, host::CosObj layer, const std::uint8_t* bytes, std::size_t length)
    : m_field(field), m_layer(layer), m_bytes(bytes, bytes + (bytes != nullptr ? length : 0)) {}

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
