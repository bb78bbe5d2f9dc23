// The seal appearance's arithmetic on the host's fixed-point numbers: the layer matrices of a
// turned widget, the quarter turns, the layer lines and their line ends, the picture chosen by
// seal kind and opacity, and where the one-line text is laid out.
#include "Acrohost.h"
#include "ImprintMatrix.h"
#include "SealAppearance.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::Fixed;
using host::FixedMatrix;

class SealGeometryTest : public ::testing::Test {
protected:
    // Runs once before the first test of a suite, and LayerMatrixTest inherits it. A new suite
    // that uses the host's fixed-point numbers must derive from this fixture too.
    static void SetUpTestSuite() { acrohost::InstallHostTables(); }
};

// Writes the six numbers in the order of a PDF cm operator, so the same expected string serves for
// the matrix and for the layer line.
std::string Text(const FixedMatrix& m) {
    return FixedText(m.a) + " " + FixedText(m.b) + " " + FixedText(m.c) + " " + FixedText(m.d) + " " + FixedText(m.h) +
           " " + FixedText(m.v);
}

// For 90 and 270 degrees the page box is 26 wide and 205 high, the upright seal with its sides
// exchanged.
struct LayerCase {
    const char* name;
    int rotation;
    int mx, my; // the page box of the widget
    const char* matrix;
    const char* lineEnd; // how a layer line ends once the stream adds its own line end
};
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }
class LayerMatrixTest : public SealGeometryTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(LayerMatrixTest, TheUprightSealIsTurnedAboutItsCentreIntoThePageBox) {
    const LayerCase& c = GetParam();
    Fixed width = 0, height = 0;
    UprightSealSize(FixedFromInt(c.mx), FixedFromInt(c.my), c.rotation, width, height);
    EXPECT_EQ(width, FixedFromInt(205)) << "every layer is drawn in the upright 205 x 26";
    EXPECT_EQ(height, FixedFromInt(26));
    // With the PDF rule x' = ax + cy + h and y' = bx + dy + v, the quarter turn 0 1 -1 0 26 0
    // sends (x, y) to (26 - y, x). The corner (205, 26) lands on (0, 205), so the turned seal
    // stays within 26 by 205. The offsets 26, 205 and the like bring the turned corners back to
    // positive coordinates.
    const FixedMatrix m =
        TurnLayerMatrix(IdentityMatrix(), width, height, FixedFromInt(c.mx), FixedFromInt(c.my), c.rotation);
    EXPECT_EQ(Text(m), c.matrix);
    const std::string line = LayerLine(m, 2, c.rotation);
    // Takes just the first character of lineEnd, since the layer line carries one itself: a line
    // feed when upright, a carriage return when turned. The second character is not checked here.
    EXPECT_EQ(line, std::string("q ") + c.matrix + " cm /n2 Do Q" + c.lineEnd[0]);
}
INSTANTIATE_TEST_SUITE_P(Rotations, LayerMatrixTest,
                         ::testing::Values(LayerCase{"Upright", 0, 205, 26, "1 0 0 1 0 0", "\n\r"},
                                           LayerCase{"Quarter", 90, 26, 205, "0 1 -1 0 26 0", "\r\n"},
                                           LayerCase{"Half", 180, 205, 26, "-1 0 0 -1 205 26", "\r\n"},
                                           LayerCase{"ThreeQuarters", 270, 26, 205, "0 -1 1 0 0 205", "\r\n"}),
                         [](const ::testing::TestParamInfo<LayerCase>& i) { return std::string(i.param.name); });

TEST_F(SealGeometryTest, MinusNinetyTurnsLikeTwoSeventyAndFortyFiveLeavesTheMatrix) {
    FixedMatrix minus = IdentityMatrix(), twoSeventy = IdentityMatrix(), oblique{};
    // The starting values all differ from the identity's, so a turn wrongly applied at 45 degrees
    // would show in the text.
    SetFixedMatrix(oblique, FixedFromInt(2), 0, 0, FixedFromInt(3), FixedFromInt(4), FixedFromInt(5));
    const FixedMatrix before = oblique;
    RotateFixedMatrix(minus, -90);
    RotateFixedMatrix(twoSeventy, 270);
    RotateFixedMatrix(oblique, 45);
    EXPECT_EQ(Text(minus), Text(twoSeventy));
    // Here 270 degrees gives 0 1 -1 0, which the layer table above has for 90, while its 270 row
    // has 0 -1 1 0. The two functions turn in opposite senses, so an angle cannot be passed from
    // one to the other unchanged.
    EXPECT_EQ(Text(minus), "0 1 -1 0 0 0");
    EXPECT_EQ(Text(oblique), Text(before));
}

// The semi setting matters only with transparent set: the first case has semi true but transparent
// false and still gets the opaque picture. Face type 0 chooses the TYPE3 names and 1 the TYPE2
// names.
struct PictureCase {
    const char* name;
    int faceType;
    bool transparent, semi;
    const char* picture;
};
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
class SealPictureTest : public ::testing::TestWithParam<PictureCase> {};
TEST_P(SealPictureTest, OpacityChoosesThePictureOfTheSealKind) {
    const PictureCase& c = GetParam();
    EXPECT_STREQ(SealPictureName(c.faceType, c.transparent, c.semi), c.picture);
}
INSTANTIATE_TEST_SUITE_P(Settings, SealPictureTest,
                         ::testing::Values(PictureCase{"OneLineOpaque", 0, false, true, "TYPE3_OPAQUE_PDF"},
                                           PictureCase{"OneLineSemi", 0, true, true, "TYPE3_SEMI_TRANSPARENT_PDF"},
                                           PictureCase{"ThreeLinesTransparent", 1, true, false,
                                                       "TYPE2_TRANSPARENT_PDF"},
                                           PictureCase{"ThreeLinesOpaque", 1, false, false, "TYPE2_OPAQUE_PDF"}),
                         [](const ::testing::TestParamInfo<PictureCase>& i) { return std::string(i.param.name); });

// "date time zone " with its final blank: 5.5 points a character, centred on the line.
TEST_F(SealGeometryTest, ATwentyThreeCharacterLineIsLaidOutInItsWidthAndCentred) {
    const SealTextLayout layout =
        ComputeSealTextLayout(0, "####/##/##", "##:##:##", "UT", FixedFromInt(205), FixedFromInt(26));
    // Ten characters of date, eight of time, two of zone and a blank after each make 23. At 5.5
    // points a character that is 126.5, the right edge of the item below, while its height is the
    // full 26.
    EXPECT_EQ(layout.text.size(), 23u);
    EXPECT_EQ(FixedText(layout.item.left) + " " + FixedText(layout.item.bottom) + " " + FixedText(layout.item.right) +
                  " " + FixedText(layout.item.top),
              "0 0 126.5 26");
    EXPECT_EQ(Text(layout.matrix), "1 0 0 1 57 5");
    EXPECT_EQ(layout.flags, 0);
}

TEST_F(SealGeometryTest, AThreeLineSealStartsWhereItsHeaderClipsByTheZoneLength) {
    // The # signs stand for digits. Both calls differ only in the zone text: three letters put the
    // start at 1, four letters at 3.4, with the same height of 12.
    const SealTextLayout odd =
        ComputeSealTextLayout(1, "####/##/##", "##:##:##", "JST", FixedFromInt(70), FixedFromInt(70));
    const SealTextLayout even =
        ComputeSealTextLayout(1, "####/##/##", "##:##:##", "CEST", FixedFromInt(70), FixedFromInt(70));
    EXPECT_EQ(Text(odd.matrix), "1 0 0 1 1 12");
    EXPECT_EQ(Text(even.matrix), "1 0 0 1 3.4 12");
    // Carriage returns separate the three lines, and leading blanks (one, two and five here) push
    // each line to its place. The blank after the zone is part of the text.
    EXPECT_EQ(odd.text, " ####/##/##\r  ##:##:##\r     JST ");
    EXPECT_EQ(odd.flags, 1);
}

} // namespace
