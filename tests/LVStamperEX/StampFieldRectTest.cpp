// The field rectangle of a placed seal: the figure's corner and its image parts, turned with the
// page.
#include "GenerateCommand.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

constexpr host::Fixed F(int v) { return v * 65536; }

struct RectCase {
    const char* name;
    StampFigureGeometry geometry;
    std::int32_t rotation;
    host::FixedRect expected;
};
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class StampFieldRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(StampFieldRectTest, TheRectangleFollowsThePageRotation) {
    const RectCase& c = GetParam();
    const host::FixedRect r = ComputeStampFieldRect(c.geometry, c.rotation);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
}

// Corner (100, 500); part 1 is 80 x 60 pixels, part 2 is 20 high; the part-1 offset 10 pixels:
// w1 = 40, h1 = 30, h2 = 10, b = 5.
constexpr StampFigureGeometry kSeal{F(100), F(500), 80, 60, 20, 10};

INSTANTIATE_TEST_SUITE_P(
    Rotations, StampFieldRectTest,
    ::testing::Values(
        RectCase{"Upright", kSeal, 0, {F(100), F(495), F(140), F(465)}},
        RectCase{"Turned90", kSeal, 90, {F(105), F(500), F(135), F(460)}},
        RectCase{"Turned180", kSeal, 180, {F(100), F(490), F(140), F(460)}},
        RectCase{"Turned270", kSeal, 270, {F(110), F(500), F(140), F(460)}},
        RectCase{"OtherRotationIsEmpty", kSeal, 45, {0, 0, 0, 0}},
        // Odd pixel sizes halve toward zero in fixed point: 81 / 2 = 40.5.
        RectCase{"OddSizesKeepTheHalfPixel",
                 StampFigureGeometry{F(0), F(0), 81, 61, 0, 0},
                 0,
                 {0, 0, F(40) + 0x8000, -(F(30) + 0x8000)}},
        // An odd offset loses its half pixel: 11 / 2 = 5.
        RectCase{"OddOffsetTruncates", StampFigureGeometry{F(0), F(100), 0, 0, 0, 11}, 0, {0, F(95), 0, F(95)}},
        // Sizes past the fixed-point range saturate before they are halved.
        RectCase{"HugeWidthSaturates", StampFigureGeometry{F(0), F(0), 40000, 0, 0, 0}, 0, {0, 0, INT32_MAX / 2, 0}},
        RectCase{
            "HugeOffsetSaturates", StampFigureGeometry{F(0), F(0), 0, 0, 0, 65536}, 90, {INT32_MAX, 0, INT32_MAX, 0}}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

} // namespace
