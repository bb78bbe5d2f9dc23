// The content templates of the seal appearance, by resource name.
//
// Templates ending in ".FMT" and COMMON_FRM_1.DAT are read with their backslash-r and
// backslash-n escapes turned into CR and LF; the other ".DAT" templates are used byte for byte.
// The text pieces are the seal text layer's own (KAVELMOR3161ImprintCreator.h): the token writer
// finds the date and time again by that layout, so the library must not draw its text otherwise.
#include "SealTemplates.h"

#include "KAVELMOR3161ImprintCreator.h"

namespace lvseal {
namespace {

// The frame draws the four layers in order: n0 picture, n1 blank, n2 text, n3 blank. On a rotated
// page each layer is turned so that the seal reads upright; the arguments are the seal's width w
// and height h in points.
constexpr const char* kFrameRotation0 = "q\\n/n0 Do\\nQ\\nq\\n/n1 Do\\nQ\\nq\\n/n2 Do\\nQ\\nq\\n/n3 Do\\nQ\\n";
// 90: (h, h, h, h)
constexpr const char* kFrameRotation90 =
    "q\\n0 1 -1 0 %d 0 cm\\n/n0 Do\\nQ\\nq\\n0 1 -1 0 %d 0 cm\\n/n1 Do\\nQ\\n"
    "q\\n0 1 -1 0 %d 0 cm\\n/n2 Do\\nQ\\nq\\n0 1 -1 0 %d 0 cm\\n/n3 Do\\nQ\\n";
// 180: (w, h, w, h, w, h, w, h)
constexpr const char* kFrameRotation180 =
    "q\\n-1 0 0 -1 %d %d cm\\n/n0 Do\\nQ\\nq\\n-1 0 0 -1 %d %d cm\\n/n1 Do\\nQ\\n"
    "q\\n-1 0 0 -1 %d %d cm\\n/n2 Do\\nQ\\nq\\n-1 0 0 -1 %d %d cm\\n/n3 Do\\nQ\\n";
// 270: (w, w, w, w)
constexpr const char* kFrameRotation270 =
    "q\\n0 -1 1 0 0 %d cm\\n/n0 Do\\nQ\\nq\\n0 -1 1 0 0 %d cm\\n/n1 Do\\nQ\\n"
    "q\\n0 -1 1 0 0 %d cm\\n/n2 Do\\nQ\\nq\\n0 -1 1 0 0 %d cm\\n/n3 Do\\nQ\\n";
// The picture layer: /Im0 over the whole seal, (w, h).
constexpr const char* kPictureLayer = "q\\n%d 0 0 %d 0 0 cm\\n/Im0 Do\\nQ\\n";

std::string Text(std::string_view piece) { return std::string(piece); }

} // namespace

std::vector<TextTemplate> TextTemplates() {
    using Creator = KAVELMOR3161ImprintCreator;
    return {
        {"VESKO/COMMON/COMMON_NORMAL_AP.DAT", "q\n/FRM Do\nQ\n"},
        {"VESKO/COMMON/COMMON_FRM_1.DAT", kFrameRotation0},
        {"VESKO/COMMON/COMMON_FRM_2.FMT", kFrameRotation90},
        {"VESKO/COMMON/COMMON_FRM_3.FMT", kFrameRotation180},
        {"VESKO/COMMON/COMMON_FRM_4.FMT", kFrameRotation270},
        {"VESKO/COMMON/COMMON_N0.FMT", kPictureLayer},
        {"VESKO/COMMON/COMMON_BLANK.DAT", "%Blank\n"},
        {"VESKO/TYPE2/TYPE2_N2_1_A.DAT", Text(Creator::kType2HeaderOdd)},
        {"VESKO/TYPE2/TYPE2_N2_1_B.DAT", Text(Creator::kType2HeaderEven)},
        {"VESKO/TYPE2/TYPE2_N2_2.DAT", Text(Creator::kType2AfterDate)},
        {"VESKO/TYPE2/TYPE2_N2_3.DAT", Text(Creator::kType2AfterTime)},
        {"VESKO/TYPE2/TYPE2_N2_4.DAT", Text(Creator::kType2Closing)},
        {"VESKO/TYPE3/TYPE3_N2_1.FMT", Creator::kType3HeaderFormat},
        {"VESKO/TYPE3/TYPE3_N2_2.DAT", Text(Creator::kType3Closing)},
    };
}

std::vector<PictureTemplate> PictureTemplates() {
    return {
        {"VESKO/TYPE2/TYPE2_BKGD_OPAQUE.DAT", 2, Body::Opaque, false},
        {"VESKO/TYPE2/TYPE2_BKGD_TRANSPARENT.DAT", 2, Body::Transparent, false},
        {"VESKO/TYPE2/TYPE2_BKGD_SEMI_TRANSPARENT.DAT", 2, Body::SemiTransparent, false},
        {"VESKO/TYPE2/TYPE2_TRANSPARENT.DAT", 2, Body::Transparent, true},
        {"VESKO/TYPE2/TYPE2_SEMI_TRANSPARENT.DAT", 2, Body::SemiTransparent, true},
        {"VESKO/TYPE3/TYPE3_BKGD_OPAQUE.DAT", 3, Body::Opaque, false},
        {"VESKO/TYPE3/TYPE3_BKGD_TRANSPARENT.DAT", 3, Body::Transparent, false},
        {"VESKO/TYPE3/TYPE3_BKGD_SEMI_TRANSPARENT.DAT", 3, Body::SemiTransparent, false},
        {"VESKO/TYPE3/TYPE3_TRANSPARENT.DAT", 3, Body::Transparent, true},
        {"VESKO/TYPE3/TYPE3_SEMI_TRANSPARENT.DAT", 3, Body::SemiTransparent, true},
    };
}

} // namespace lvseal
