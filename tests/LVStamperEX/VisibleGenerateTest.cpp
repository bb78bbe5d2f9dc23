// The visible time stamp end to end in acrohost with both real plug-ins: Generate leaves the stamp
// tool active, a click places the temporary seal, and Enter, a double click or the popup's Affix
// makes the stamp. The saved file is judged by the library, qpdf, openssl and pdftoppm's picture
// of the page.
#include "LegacySealPdf.h"
#include "StamperRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

using namespace stampertest;

namespace {

// The seal is clicked here: its top left corner on the page (PDF units).
constexpr int kClickX = 150;
constexpr int kClickY = 600;
constexpr char kProceed[] = "YES|A time-stamp will be generated at this position";
constexpr char kFinished[] = "OK|A time-stamp has been generated";
// The result of the stamps verified again after a successful Generate.
constexpr char kResult[] = "CLICK 1|Signature Properties";

struct PageBox {
    double left = 0, bottom = 0, right = 0, top = 0;
};

// The share of dark pixels of the page (pdftoppm, 72 dpi, grey) in a box of PDF units.
double DarkShare(const std::string& pdf, const lvtest::TempDir& work, const PageBox& box) {
    return lvtest::PageDarkShare(pdf, work.File("page"), box.left, box.bottom, box.right, box.top);
}

// The widget rectangle of the newest field.
PageBox NewestWidget(const std::string& path) {
    QPDF q;
    q.processFile(path.c_str());
    QPDFObjectHandle fields = q.getRoot().getKey("/AcroForm").getKey("/Fields");
    PageBox box;
    if (!fields.isArray() || fields.getArrayNItems() < 1) return box;
    QPDFObjectHandle rect = fields.getArrayItem(fields.getArrayNItems() - 1).getKey("/Rect");
    if (!rect.isArray() || rect.getArrayNItems() != 4) return box;
    box.left = rect.getArrayItem(0).getNumericValue();
    box.bottom = rect.getArrayItem(1).getNumericValue();
    box.right = rect.getArrayItem(2).getNumericValue();
    box.top = rect.getArrayItem(3).getNumericValue();
    return box;
}

// The subtypes of the first page's annotations, space-separated.
std::string PageAnnotationSubtypes(const std::string& path) {
    QPDF q;
    q.processFile(path.c_str());
    QPDFObjectHandle page = q.getAllPages().at(0);
    QPDFObjectHandle annots = page.getKey("/Annots");
    std::string subtypes;
    for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i)
        subtypes += (i ? " " : "") + annots.getArrayItem(i).getKey("/Subtype").unparse();
    return subtypes;
}

// Objects of the file that nothing reaches from its trailer.
int UnreachableObjects(const std::string& path) {
    QPDF q;
    q.processFile(path.c_str());
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> todo{q.getTrailer()};
    while (!todo.empty()) {
        QPDFObjectHandle h = todo.back();
        todo.pop_back();
        if (h.isIndirect() && !seen.insert(h.getObjGen()).second) continue;
        if (h.isStream()) todo.push_back(h.getDict());
        for (int i = 0; h.isArray() && i < h.getArrayNItems(); ++i)
            todo.push_back(h.getArrayItem(i));
        if (h.isDictionary())
            for (const std::string& key : h.getKeys())
                todo.push_back(h.getKey(key));
    }
    int unreachable = 0;
    for (QPDFObjectHandle& h : q.getAllObjects())
        unreachable += seen.count(h.getObjGen()) == 0 ? 1 : 0;
    return unreachable;
}

std::string Click() { return "click " + std::to_string(kClickX) + " " + std::to_string(kClickY); }
// A point inside the placed seal.
std::string Inside(const char* command) {
    return std::string(command) + " " + std::to_string(kClickX + 10) + " " + std::to_string(kClickY - 10);
}

} // namespace

class VisibleGenerateTest : public GenerateTest {
protected:
    // The visible one-line seal, save over the file, no tip window.
    void ConfigureVisible(bool visible = true) {
        fs::create_directories(Settings());
        lvtest::WriteFileText(
            (Settings() / "lumivane_KAVELMOR.ini").string(),
            "[Init]\nFirstInit=0\n[Action]\nTSServer=" + Authority().server.Url() +
                "\nProtocol=1\nShowTips=0\n[BASE]\nSaveOverWrite=1\nReadOnly=0\n[SealFace]\nVisible=" +
                (visible ? "1" : "0") + "\nFaceType=0\n");
    }

    // Generate, then the click that places the seal and `affix`.
    Outcome PlaceAndAffix(const std::string& path, const std::vector<std::string>& affix,
                          const std::vector<std::string>& answers) {
        std::vector<std::string> all{kRootYes};
        all.insert(all.end(), answers.begin(), answers.end());
        all.push_back(kResult);
        std::vector<std::string> after{Click()};
        after.insert(after.end(), affix.begin(), affix.end());
        return Generate(path, all, after);
    }
};

struct AffixWay {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> answers;
};
void PrintTo(const AffixWay& c, std::ostream* os) { *os << c.name; }

class VisibleAffixTest : public VisibleGenerateTest, public ::testing::WithParamInterface<AffixWay> {};

// Each way of affixing makes one stamp that the readers accept, drawn where the seal was clicked.
TEST_P(VisibleAffixTest, TheSealIsStampedWhereItWasPlacedAndEveryReaderAcceptsIt) {
    const AffixWay& c = GetParam();
    ConfigureVisible();
    const std::string path = Pdf("visible.pdf");
    const int before = Authority().server.Requests();
    Outcome out = PlaceAndAffix(path, c.steps, c.answers);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 1) << out.output;
    EXPECT_EQ(out.Count("label 1053: A time-stamp has been generated."), 1u) << out.output;
    // The made stamp's widget is redrawn in the document's page view.
    EXPECT_GE(out.Count("DigSig: 14 redraw"), 1u) << out.output;
    EXPECT_EQ(out.Count("without a page view"), 0u) << out.output;
    // Verified again in the same session, the new seal reads as the saved file does.
    EXPECT_EQ(out.Count("Data has not been edited after time-stamping."), 1u) << out.output;
    // The temporary seal is gone from the page: only the stamp's widget is left on it.
    EXPECT_EQ(PageAnnotationSubtypes(path), "/Widget");
    // Nor is anything of it left in the file: its annotation, form and picture are not saved.
    EXPECT_EQ(UnreachableObjects(path), 0);

    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), 2501) << out.output;
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    ExpectOpensslAcceptsTheToken(path);

    // The widget hangs from the click point, one-line seal size, and the seal is drawn in it.
    const PageBox widget = NewestWidget(path);
    EXPECT_EQ(widget.left, kClickX);
    EXPECT_EQ(widget.top, kClickY);
    EXPECT_NEAR(widget.right - widget.left, 205, 1);
    EXPECT_NEAR(widget.top - widget.bottom, 26, 1);
    lvtest::TempDir work;
    EXPECT_GT(DarkShare(path, work, widget), 0.01) << "the seal is not drawn in its widget";
    const PageBox right{widget.right + 5, widget.bottom, widget.right + 60, widget.top};
    const PageBox below{widget.left, widget.bottom - 40, widget.right, widget.bottom - 5};
    EXPECT_EQ(DarkShare(path, work, right), 0) << "ink right of the widget";
    EXPECT_EQ(DarkShare(path, work, below), 0) << "ink below the widget";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, VisibleAffixTest,
    ::testing::Values(AffixWay{"EnterKey", {"key ENTER"}, {kProceed, kFinished}},
                      AffixWay{"DoubleClick", {Inside("dblclick")}, {kFinished}},
                      AffixWay{"PopupAffix", {"popup lumi:FixStamp", Inside("rightclick")}, {kFinished}}),
    [](const ::testing::TestParamInfo<AffixWay>& info) { return std::string(info.param.name); });

// A seal dragged partly off the page is refused at Enter; nothing is asked of the server or saved.
TEST_F(VisibleGenerateTest, EnterWithTheSealOffThePageIsRefusedAndNothingIsSaved) {
    ConfigureVisible();
    const std::string path = Pdf("edge.pdf");
    const std::string original = lvtest::ReadFileText(path);
    const int before = Authority().server.Requests();
    Outcome out = Generate(path, {kRootYes, "OK|extends beyond the edge"}, {"click 590 100", "key ENTER"});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("The stamp image extends beyond the edge of the page."), 1u) << out.output;
    EXPECT_EQ(out.Count("A time-stamp will be generated at this position"), 0u) << out.output;
    EXPECT_EQ(out.Count("Saved: "), 0u) << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 0);
    EXPECT_EQ(lvtest::ReadFileText(path), original);
}

struct SecondStampCase {
    const char* name;
    bool firstVisible;
};
void PrintTo(const SecondStampCase& c, std::ostream* os) { *os << c.name; }

class SecondStampTest : public VisibleGenerateTest, public ::testing::WithParamInterface<SecondStampCase> {};

// An invisible stamp on a file that already has one: it is asked about, added as a new revision
// of the unencrypted file, and the library accepts both (the older one as valid with changes after).
TEST_P(SecondStampTest, ASecondStampKeepsTheFirstAndBothVerify) {
    const bool visible = GetParam().firstVisible;
    ConfigureVisible(visible);
    const std::string path = Pdf("both.pdf");
    Outcome first =
        visible
            ? PlaceAndAffix(path, {"key ENTER"}, {kProceed, kFinished})
            : Generate(path, {kRootYes, "YES|An invisible time-stamp will", "OK|An invisible time-stamp has", kResult});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::string stamped = lvtest::ReadFileText(path);
    ConfigureVisible(false);
    Outcome second = Generate(path, {kRootYes, "YES|An invisible time-stamp will", "YES|already has time-stamps",
                                     "OK|An invisible time-stamp has", kResult});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.Count("This document already has time-stamps."), 1u) << second.output;
    const std::string now = lvtest::ReadFileText(path);
    EXPECT_EQ(now.compare(0, stamped.size(), stamped), 0) << "the first stamp's revision was rewritten";
    EXPECT_NE(lvtest::RunTool({"qpdf", "--show-encryption", path}).output.find("File is not encrypted"),
              std::string::npos);
    EXPECT_EQ(VerifyAllWithLibrary(Authority().pki, path), (std::vector<int>{2509, 2501, 2501}));
    // What the second stamp wrote over the first one's page and seal is judged allowed.
    EXPECT_EQ(JudgeUpdatesAfterFirstStamp(Authority().pki, path), 1);
    lvtest::ToolResult check = lvtest::RunTool({"qpdf", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    ExpectOpensslAcceptsTheToken(path);
}

// Two seals on one page: the second stamp's page contents, widget and seal are what the system
// writes after a stamp, and the library judges them allowed for the first.
TEST_F(VisibleGenerateTest, ASecondSealKeepsTheFirstStampsLaterUpdateAllowed) {
    ConfigureVisible();
    const std::string path = Pdf("two-seals.pdf");
    Outcome first = PlaceAndAffix(path, {"key ENTER"}, {kProceed, kFinished});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    Outcome second = Generate(path, {kRootYes, "YES|already has time-stamps", kProceed, kFinished, kResult},
                              {"click 150 300", "key ENTER"});
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.Count("label 1053: A time-stamp has been generated."), 1u) << second.output;
    EXPECT_EQ(VerifyAllWithLibrary(Authority().pki, path), (std::vector<int>{2509, 2501, 2501}));
    EXPECT_EQ(JudgeUpdatesAfterFirstStamp(Authority().pki, path), 1);
}

INSTANTIATE_TEST_SUITE_P(First, SecondStampTest,
                         ::testing::Values(SecondStampCase{"Visible", true}, SecondStampCase{"Invisible", false}),
                         [](const ::testing::TestParamInfo<SecondStampCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- over an older seal ----

namespace {

using stamptest::LegacySealPdf;

struct OverlapCase {
    const char* name;
    std::vector<std::string> steps;
};
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class VisibleOverlapTest : public VisibleGenerateTest, public ::testing::WithParamInterface<OverlapCase> {};

// A seal placed over an older seal of the same page is refused before any question or request.
TEST_P(VisibleOverlapTest, ASealOverAnOlderSealIsRefused) {
    ConfigureVisible();
    const std::string path = LegacySealPdf(dir_.File("older.pdf"), "150 574 355 600");
    const std::string original = lvtest::ReadFileText(path);
    const int before = Authority().server.Requests();
    std::vector<std::string> after{Click()};
    after.insert(after.end(), GetParam().steps.begin(), GetParam().steps.end());
    Outcome out = Generate(path, {kRootYes, "OK|already exists at this location"}, after);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("A time-stamp already exists at this location."), 1u) << out.output;
    EXPECT_EQ(out.Count("A time-stamp will be generated at this position"), 0u) << out.output;
    EXPECT_EQ(Authority().server.Requests() - before, 0);
    EXPECT_EQ(lvtest::ReadFileText(path), original);
}

INSTANTIATE_TEST_SUITE_P(Ways, VisibleOverlapTest,
                         ::testing::Values(OverlapCase{"EnterKey", {"key ENTER"}},
                                           OverlapCase{"DoubleClick", {Inside("dblclick")}}),
                         [](const ::testing::TestParamInfo<OverlapCase>& info) {
                             return std::string(info.param.name);
                         });

// The seal placed, the seal checked against the page's edge and the seal affixed are one size:
// a seal that fits with a point to spare at the right edge is placed, accepted and stamped there.
struct SealSizeCase {
    const char* name;
    int faceType;
    int width, height; // the affixed seal, page units
};
void PrintTo(const SealSizeCase& c, std::ostream* os) { *os << c.name; }

class SealSizeTest : public VisibleGenerateTest, public ::testing::WithParamInterface<SealSizeCase> {};

TEST_P(SealSizeTest, ThePlacedSealIsAsLargeAsTheAffixedOneAndFitsToThePageEdge) {
    const SealSizeCase& c = GetParam();
    fs::create_directories(Settings());
    lvtest::WriteFileText((Settings() / "lumivane_KAVELMOR.ini").string(),
                          "[Init]\nFirstInit=0\n[Action]\nTSServer=" + Authority().server.Url() +
                              "\nProtocol=1\nShowTips=0\n[BASE]\nSaveOverWrite=1\nReadOnly=0\n[SealFace]\nVisible=1"
                              "\nFaceType=" +
                              std::to_string(c.faceType) + "\n");
    const std::string path = Pdf("edge.pdf");
    // The base page is 612 wide: the seal's right edge lands 2 points inside it.
    const int x = 612 - c.width - 2, y = 700;
    lvtest::CertStoreSandbox stores;
    stamptest::TrustPki(stores, Authority().pki);
    Launch launch;
    launch.client = true;
    launch.script = {"open " + path};
    for (const char* a : {kRootYes, kProceed, kFinished, kResult})
        launch.script.push_back(std::string("answer ") + a);
    launch.script.insert(launch.script.end(),
                         {std::string("press ") + kToolbar, "click " + std::to_string(x) + " " + std::to_string(y),
                          "press client:Annots", "key ENTER", "close"});
    Outcome out = Run(launch);
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_EQ(out.Count("extends beyond the edge"), 0u) << out.output;
    EXPECT_EQ(out.Count("label 1053: A time-stamp has been generated."), 1u) << out.output;

    // The placed seal: "annot <subtype> rect <left> <bottom> <right> <top> ...".
    const std::string marker = "annot lumi:lumivane_KAVELMOR_Stamper rect";
    const std::size_t at = out.text.find(marker);
    ASSERT_NE(at, std::string::npos) << out.output;
    std::istringstream placed(out.text.substr(at + marker.size()));
    long left = 0, bottom = 0, right = 0, top = 0;
    placed >> left >> bottom >> right >> top;
    const PageBox widget = NewestWidget(path);
    EXPECT_NEAR(widget.right - widget.left, c.width, 1);
    EXPECT_NEAR(widget.top - widget.bottom, c.height, 1);
    // The placed seal covers the affixed one, with at most the one pixel of its frame more.
    EXPECT_NEAR(right - left, widget.right - widget.left, 1) << out.output;
    EXPECT_NEAR(top - bottom, widget.top - widget.bottom, 1) << out.output;
    EXPECT_EQ(VerifyNewestWithLibrary(Authority().pki, path), 2501) << out.output;
}

INSTANTIATE_TEST_SUITE_P(Faces, SealSizeTest,
                         ::testing::Values(SealSizeCase{"OneLine", 0, 205, 26}, SealSizeCase{"ThreeLines", 1, 70, 70}),
                         [](const ::testing::TestParamInfo<SealSizeCase>& info) {
                             return std::string(info.param.name);
                         });
