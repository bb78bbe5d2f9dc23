// The record of one signing that the signing steps (SignFlow) and the seal's appearance
// (SealAppearance) share: what BeginSign hands the host and every later step reads. It stands
// below both and includes neither.
#ifndef LVDIGSIG_SIGNPARAMS_H
#define LVDIGSIG_SIGNPARAMS_H

#include "HostAbi.h"

#include <cstdint>

// The signing record handed to the host by BeginSign (allocated with AcroSupport 1, zero-filled;
// the host frees it).
struct SignParamsRecord {
    char* texts[3];
    std::uint16_t keyAtom;
    host::PDDoc doc;
    host::CosObj field;
    host::CosObj widget;
    host::CosObj nullObject;
    std::int32_t minusOne;
    std::int32_t one;
    host::SignEntry entries[2]; // [0] /ByteRange, [1] /Contents
    host::Fixed sealWidth;
    host::Fixed sealHeight;
};

// Failure codes of the signing (besides the token and check results + 30000).
inline constexpr int kSignErrByteRange = 2004;
inline constexpr int kSignErrNotFound = 2012;
inline constexpr int kSignErrTokenService = 2018;
inline constexpr int kSignErrHashFailed = 2020;  // the signed bytes could not be hashed
inline constexpr int kSignErrCryptMethod = 2021; // no contents width for the crypt method
inline constexpr int kSignErrNoMaterial = 32019; // extension without validation material

#endif
