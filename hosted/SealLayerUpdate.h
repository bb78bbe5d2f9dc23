// A replacement of a seal's text layer (the "n2" form under the widget's appearance), made once
// the stamp time is known. Copies are deep: each copy owns its bytes. Host errors raised by the
// host operations pass to the caller, who runs them inside a protected section.
#ifndef HOSTED_SEALLAYERUPDATE_H
#define HOSTED_SEALLAYERUPDATE_H

#include "HostAbi.h"

#include <cstdint>
#include <vector>

class SealLayerUpdate {
public:
    SealLayerUpdate(host::CosObj field, host::CosObj layer, const std::uint8_t* bytes, std::size_t length);

    host::CosObj GetField() const { return m_field; }
    host::CosObj GetLayer() const { return m_layer; }
    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }

    // Puts the layer object under "n2" at the end of the seal path; a missing step of the path
    // leaves the document alone and answers false.
    bool SetLayerObject();
    // Makes a new stream in the field's Cos document `doc` from the held bytes (taken as the stream's
    // stored, already encoded data) with a copy of the layer's attributes, and puts it under
    // "n2"; answers it (the null object when the path is missing). An empty update raises
    // LVException kErrOutOfRange [102] before anything is made.
    host::CosObj WriteLayerStream(host::CosDoc doc);

private:
    host::CosObj m_field;
    host::CosObj m_layer;
    std::vector<std::uint8_t> m_bytes;
};

#endif
