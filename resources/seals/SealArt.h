// The seal pictures of the resource library keldorimprt, drawn at build time.
//
// A seal is drawn in points (kind 2: 70 x 70, kind 3: 205 x 26) at two samples per point. The
// library lays its text layer over the picture, so the drawing leaves the text rows free: kind 2
// between 12 and 46 points from the bottom, kind 3 right of 48 points.
#ifndef RESOURCES_SEALS_SEALART_H
#define RESOURCES_SEALS_SEALART_H

#include <cstdint>
#include <string>
#include <vector>

namespace lvseal {

// How much of the seal's body (the area inside the frame) covers the page.
enum class Body { Opaque, Transparent, SemiTransparent };

struct SealPicture {
    int width = 0;  // samples
    int height = 0; // samples
    // Colours pre-blended with white by the picture's own coverage (what /Matte [1 1 1] expects),
    // three bytes a sample, top row first.
    std::vector<std::uint8_t> rgb;
    // Coverage, one byte a sample: the soft mask.
    std::vector<std::uint8_t> alpha;
};

// kind 2 or 3; any other kind gives an empty picture.
SealPicture RenderSeal(int kind, Body body);

// Seal sizes in points.
inline constexpr int kType2Width = 70, kType2Height = 70;
inline constexpr int kType3Width = 205, kType3Height = 26;

} // namespace lvseal

#endif
