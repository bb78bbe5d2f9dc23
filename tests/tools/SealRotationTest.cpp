// A seal on a turned page as acrohost's snapshot shows it and as pdftoppm renders it: both draw it
// upright where it was placed, on every /Rotate.
#include "CertStoreSandbox.h"
#include "PngImage.h"
#include "QpdfFixtures.h"
#include "TempDir.h"
#include "TestPki.h"
#include "ToolProcess.h"
#include "ToolRunner.h"
#include "TsaResponder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr int kGrid = 5;

// The share of dark pixels in each cell of a grid over the seal's box.
std::vector<double> DarkGrid(const lvtest::PngImage& image, int left, int top, int size) {
    std::vector<double> grid;
    const int cell = size / kGrid;
    for (int row = 0; row < kGrid; ++row)
        for (int column = 0; column < kGrid; ++column) {
            const int x0 = left + column * cell, y0 = top + row * cell;
            const int dark = image.Count(x0, y0, x0 + cell, y0 + cell, [](std::uint32_t p) {
                const int luminance = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
                return luminance < 160;
            });
            grid.push_back(static_cast<double>(dark) / (cell * cell));
        }
    return grid;
}

class SealRotation : public testing::TestWithParam<int> {};

TEST_P(SealRotation, TheSnapshotShowsTheSealAsPdftoppmDoes) {
    const int rotation = GetParam();
    lvtest::TempDir dir;
    lvtest::CertStoreSandbox stores;
    lvtest::TestTsaServer tsa;
    lvtest::StandardPki pki(dir.Path() / "pki", tsa.Http().BaseUrl());
    tsa.SetSigner(pki.tsa, {&pki.inter});
    tsa.ServeLists(pki);
    stores.Trust(pki);
    const std::string plain = dir.File("plain.pdf"), turned = dir.File("turned.pdf"), sealed = dir.File("sealed.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(plain, lvtest::MakeBasePdf(1)));
    ASSERT_EQ(lvtest::RunTool({"qpdf", "--rotate=+" + std::to_string(rotation), plain, turned}).exitCode, 0);
    // A 70 pt square seal, its lower left corner 100 pt right of and 150 pt above the shown page's
    // lower left corner.
    lvtest::ToolResult stamp = lvtest::RunTool({lvtest::BuildTool("lvpdf"), "stamp", turned, sealed, "--url", tsa.Url(),
                                                "--seal", "2", "--page", "0", "--x", "100", "--y", "150"});
    ASSERT_EQ(stamp.exitCode, 0) << stamp.output;

    const std::string snapshot = dir.File("snapshot.png");
    const std::filesystem::path noPlugins = dir.Path() / "noplugins";
    std::filesystem::create_directories(noPlugins);
    lvtest::ToolResult shown = lvtest::RunTool(
        {lvtest::BuildTool("acrohost"), "--plugins", noPlugins.string(), "--snapshot", "0", snapshot, sealed});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    const std::string rendered = dir.File("rendered");
    ASSERT_EQ(lvtest::RunTool({"pdftoppm", "-r", "72", "-png", "-singlefile", sealed, rendered}).exitCode, 0);

    const lvtest::PngImage ours = lvtest::PngImage::Load(snapshot);
    const lvtest::PngImage theirs = lvtest::PngImage::Load(rendered + ".png");
    ASSERT_FALSE(ours.Empty());
    ASSERT_FALSE(theirs.Empty());
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    const int top = theirs.height - 150 - 70;
    const std::vector<double> a = DarkGrid(ours, 100, top, 70), b = DarkGrid(theirs, 100, top, 70);
    double ink = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i], b[i], 0.15) << "cell " << i / kGrid << "," << i % kGrid;
        ink += b[i];
    }
    EXPECT_GT(ink, 0.5) << "no seal where it was placed";
}

INSTANTIATE_TEST_SUITE_P(Rotations, SealRotation, testing::Values(0, 90, 180, 270),
                         [](const testing::TestParamInfo<int>& info) { return "Rotate" + std::to_string(info.param); });

} // namespace
