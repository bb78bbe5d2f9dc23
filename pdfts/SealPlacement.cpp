/*
 * Turns the caller's seal point into the rectangle written for the widget. Assign loads the point,
 * ConvertTo scales it to points, PlaceSeal fixes and checks the rectangle on the turned page, and
 * WidgetRect maps it back to unrotated space. ConvertTo must come before PlaceSeal, which never
 * looks at the unit. No state is kept between calls.
 */
#include "SealPlacement.h"

#include "KELDORException.h"
#include "LVResultCodes.h"

#include <utility>

namespace keldorpdf {
namespace {

constexpr double kPointsPerMillimetre = 2.834645669291338;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kPointsPerInch = 72.0;

[[noreturn]] void BadUnit() { throw KAVELMORFormatException("bad unit was set.", lv::kErrInternal); }

// Expects a normalised angle: 450 or -90 would count as not turned.
bool Turned(int rotation) { return rotation == 90 || rotation == 270; }

} // namespace

void PDDocPoint::Assign(const std::uint32_t record[4]) {
    unit = record[0];
    extra = record[1];
    x = static_cast<double>(record[2]);
    y = static_cast<double>(record[3]);
}

// BadUnit raises before the assignments at the end, so a refused conversion leaves the point as it
// was.
void PDDocPoint::ConvertTo(std::uint32_t newUnit) {
    double factor = 1.0;
    switch (unit) {
    case kUnitMillimetre:
        if (newUnit == kUnitInch)
            factor = 1.0 / kMillimetresPerInch;
        else if (newUnit == kUnitPoint)
            factor = kPointsPerMillimetre;
        else if (newUnit != kUnitMillimetre)
            BadUnit();
        break;
    case kUnitInch:
        // From inches another unit is taken over as it is.
        if (newUnit == kUnitMillimetre)
            factor = kMillimetresPerInch;
        else if (newUnit == kUnitPoint)
            factor = kPointsPerInch;
        break;
    case kUnitPoint:
        if (newUnit == kUnitMillimetre)
            factor = 1.0 / kPointsPerMillimetre;
        else if (newUnit == kUnitInch)
            factor = 1.0 / kPointsPerInch;
        else if (newUnit != kUnitPoint)
            BadUnit();
        break;
    default:
        BadUnit();
    }
    x *= factor;
    y *= factor;
    unit = newUnit;
}

SealRect PlaceSeal(const PDDocPoint& point, double width, double height, const PageBox& box, int rotation) {
    // The page as the reader sees it: a turned page shows its box's height as its width.
    const double viewWidth = Turned(rotation) ? box.height : box.width;
    const double viewHeight = Turned(rotation) ? box.width : box.height;
    // Origin 2 keeps y as given. Origin 1 measures down to the seal's top edge: on a view 842
    // high, y 100 and height 50 give 842 - 100 - 50 = 692.
    SealRect seal{point.x, point.y, width, height};
    if (point.extra == 1)
        seal.y = viewHeight - point.y - height;
    else if (point.extra != 2)
        throw KAVELMORFormatException("bad orign type", lv::kErrInternal);
    // The negated test also refuses NaN, for which every comparison is false. A seal touching the
    // edge is accepted.
    if (!(seal.x >= 0 && seal.y >= 0 && seal.x + width <= viewWidth && seal.y + height <= viewHeight))
        throw KAVELMORFormatException("stamp is not in page", kErrStampNotInPage);
    return seal;
}

void WidgetRect(const SealRect& seal, const PageBox& box, int rotation, double rect[4]) {
    double x = seal.x, y = seal.y, w = seal.width, h = seal.height;
    switch (rotation) {
    // On a 600 x 800 box, a 100 x 50 seal at (10, 20) gets x = 600 - 20 - 50 = 530 and y = 10,
    // then swaps to 50 x 100.
    case 90:
        x = box.width - seal.y - seal.height;
        y = seal.x;
        std::swap(w, h);
        break;
    case 180:
        x = box.width - seal.x - seal.width;
        y = box.height - seal.y - seal.height;
        break;
    case 270:
        x = seal.y;
        y = box.height - seal.x - seal.width;
        std::swap(w, h);
        break;
    default:
        break;
    }
    // PlaceSeal counts from the box's corner, so a box that does not start at 0,0 is allowed for
    // only here.
    rect[0] = x + box.x;
    rect[1] = y + box.y;
    rect[2] = rect[0] + w;
    rect[3] = rect[1] + h;
}

} // namespace keldorpdf
