// A seal is never made without its picture: every template the appearance needs must be in
// keldorimprt, and a template that asks for what it is not given is refused.
#include "KELDORException.h"
#include "PDBStream.h"
#include "SealAppearance.h"
#include "SealTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using keldorpdf::SealAppearanceBuilder;
using sealtest::BuildingProcesser;
using sealtest::OpenedPdf;

namespace {

// Each row picks a seal kind and background and gives the complete error text expected. Kind 2
// with background 1 stops at the OPAQUE template, the same kind with background 2 at the
// TRANSPARENT one.
struct MissingCase {
    const char* name;
    int sealKind;
    int background;
    const char* text;
};

// gtest prints a parameter through this, so a failure shows the case's name and not the raw bytes
// of the struct.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class IncompleteTemplates : public ::testing::TestWithParam<MissingCase> {};

TEST_P(IncompleteTemplates, RefuseTheWholeSeal) {
    const MissingCase& c = GetParam();
    OpenedPdf pdf(sealtest::OnePagePdf());
    ASSERT_EQ(pdf.Result(), 1);
    BuildingProcesser processer(pdf.Doc());
    double w = 0, h = 0;
    keldorpdf::GetSealSize(c.sealKind, w, h);
    SealAppearanceBuilder builder(processer, c.sealKind, c.background, nullptr);
    // The library is there: what it holds is used.
    std::unique_ptr<PDBStream> blank(builder.BuildBlankLayer());
    // A layer built here means that a throw below comes from the one template asked for, not from
    // a library that could not be read.
    EXPECT_NE(blank, nullptr);
    try {
        // The delete runs only if the call returns: the seal is freed and the next line fails the
        // test.
        delete builder.BuildNormalAppearance(w, h, 0, keldorpdf::SealTexts{"2025/01/31", "09:05:07", "JST"});
        FAIL() << "a seal was made";
    } catch (const KAVELMORFormatException& e) {
        // All three rows share code 3133, so only the text tells a missing template from a badly
        // formed one.
        EXPECT_EQ(e.GetCode(), 3133);
        EXPECT_EQ(e.GetText(), c.text);
    }
    EXPECT_EQ(builder.GetTextLayer(), nullptr) << "no text layer is made before the picture";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IncompleteTemplates,
    ::testing::Values(
        MissingCase{"PictureMissing", 2, 1,
                    "resource name VESKO/TYPE2/TYPE2_BKGD_OPAQUE.DAT-type RT_RCDATA cannot find from keldorimprt.dll"},
        MissingCase{"MaskMissing", 2, 2,
                    "resource name VESKO/TYPE2/TYPE2_TRANSPARENT.DAT-type RT_RCDATA cannot find from keldorimprt.dll"},
        MissingCase{"PictureLayerFormatAsksForTexts", 3, 1,
                    "resource name VESKO/COMMON/COMMON_N0.FMT has a bad format in keldorimprt.dll"}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

} // namespace
