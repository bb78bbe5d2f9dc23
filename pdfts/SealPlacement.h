// Where a visible seal goes on its page: the caller's point in millimetres, inches or points,
// measured from the top or the bottom of the page as the reader sees it (turned by the page's
// /Rotate), checked to lie wholly inside the page box and turned back into the unrotated page
// space of the widget's /Rect.
//
// Everything here is arithmetic on values the caller passes; nothing touches a document. Failures
// raise KAVELMORFormatException: "bad unit was set." (1000) for a unit other than 1..3, "bad orign
// type" (1000) for an origin other than 1..2, "stamp is not in page" (3132) for a seal that leaves
// the page box.
#ifndef PDFTS_SEALPLACEMENT_H
#define PDFTS_SEALPLACEMENT_H

#include <cstdint>

namespace keldorpdf {

inline constexpr int kErrStampNotInPage = 3132;

// Units of a seal point.
enum SealUnit : std::uint32_t { kUnitMillimetre = 1, kUnitInch = 2, kUnitPoint = 3 };

// A point with its unit; extra travels with it uninterpreted (the seal's origin).
class PDDocPoint {
public:
    PDDocPoint() = default;
    virtual ~PDDocPoint() = default;

    // record = {unit, extra, x, y}: x and y taken as unsigned integers.
    void Assign(const std::uint32_t record[4]);
    // Converts x and y into newUnit; the same unit converts nothing.
    void ConvertTo(std::uint32_t newUnit);

    double x = 0;
    double y = 0;
    std::uint32_t unit = 0;
    std::uint32_t extra = 0;
};

// A page box: its lower-left corner and its size in points.
struct PageBox {
    double x = 0, y = 0, width = 0, height = 0;
};

// The seal's rectangle as the reader sees the page (x, y from the bottom left of the turned page,
// the seal's own width and height), in points.
struct SealRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// The seal of width x height points at the point (already in points) from origin 1 (top) or 2
// (bottom), on a box turned by rotation (0, 90, 180, 270). Checks it lies inside the box.
SealRect PlaceSeal(const PDDocPoint& point, double width, double height, const PageBox& box, int rotation);

// The widget's /Rect [x0 y0 x1 y1] in the unrotated page space of the box.
void WidgetRect(const SealRect& seal, const PageBox& box, int rotation, double rect[4]);

} // namespace keldorpdf

#endif
