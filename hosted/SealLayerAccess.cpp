/*
 * Walks a fixed key path down from a widget; the type test covers the object being left, so the
 * one handed out is known only to be non-null.
 */
#include "SealLayerAccess.h"

#include "TimeStampSignatureFormat.h"

namespace lvsig {

void GetSealLayerStream(host::CosObj widget, host::CosObj& layer) {
    host::CosObj current = widget;
    for (std::size_t i = 0; i < kSealLayerPathLength; ++i) {
        const host::CosType type = host::CosObjGetType(current);
        if (type != host::kCosDict && type != host::kCosStream) return;
        host::CosObj next = host::CosDictGet(current, host::AtomFromString(kSealLayerPath[i]));
        if (host::CosObjGetType(next) == host::kCosNull) return;
        current = next;
    }
    layer = current;
}

} // namespace lvsig
