// The seal appearance of the library: the objects built from the templates of keldorimprt (the
// real library, built from resources/), /ImprintInfo, and documents that carry a seal written
// through the engine's writer, checked by qpdf and rendered by pdftoppm.
#include "KAVELMOR3161ImprintCreator.h"
#include "KELDORException.h"
#include "LibraryTimeText.h"
#include "PDBArray.h"
#include "PDBIndirect.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "PDBStream.h"
#include "PDRPageTree.h"
#include "PDFSXRef.h"
#include "QpdfFixtures.h"
#include "SealAppearance.h"
#include "SealTestSupport.h"
#include "TestNames.h"
#include "ToolRunner.h"
#include "Win32Types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using keldorpdf::SealAppearanceBuilder;
using keldorpdf::SealTexts;
using sealtest::BuildingProcesser;
using sealtest::OpenedPdf;
using sealtest::Raster;
using sealtest::Render;
using sealtest::Written;

namespace {

// The expectation on the imprint library is non-fatal because gtest's ASSERT macros need a void
// function and this one returns a string. A library that cannot be set up is therefore reported
// here, and the calling test still goes on to open the page.
std::string BasePdf(int rotation = 0) {
    EXPECT_TRUE(sealtest::UseBuiltImprintLibrary());
    return sealtest::OnePagePdf(rotation);
}

// A numbered Courier font, as /AcroForm /DR holds it.
PDBaseObj* NumberedCourier(BuildingProcesser& processer) {
    // The font goes into the document with AddObject before it is used, so that it has an object
    // number. The text layer test later looks for that number as a reference in the layer's /Font
    // resources. A failed AddObject is reported, but the null pointer is still returned.
    PDBDict* font = processer.CreateStandardFont(2, processer.CreateFontEncoding());
    PDBIndirect* definition = processer.GetDocument()->AddObject(font);
    EXPECT_NE(definition, nullptr);
    return definition;
}

// Raw bytes are copied with their explicit length, so zero bytes do not cut the string short. No
// filter is undone here, so content compared through this helper has to be stored as plain text.
std::string Data(PDBStream* stream) {
    return std::string(reinterpret_cast<const char*>(stream->GetRawData()),
                       static_cast<std::size_t>(stream->GetRawLength()));
}

// Decode comes first because the two getters below read its result. Use this for the picture and
// its mask, whose raw bytes are Flate data.
std::string DecodedData(PDBStream* stream) {
    stream->Decode();
    return std::string(reinterpret_cast<const char*>(stream->GetDecodedData()),
                       static_cast<std::size_t>(stream->GetDecodedLength()));
}

// GetValue with one argument follows a reference to the numbered object, so a stream stored
// elsewhere in the document is found as well. A missing key and a value of another type both give
// null. The dictionary itself must not be null, unlike in DictAt.
PDBStream* StreamAt(PDBDict* dict, const char* key) {
    PDBaseObj* value = dict->GetValue(key);
    return value != nullptr && value->GetType() == PDBTypeStream ? static_cast<PDBStream*>(value) : nullptr;
}

// A null dictionary is accepted so that lookups can be nested. XObjects relies on this: a stream
// without /Resources gives null instead of a crash.
PDBDict* DictAt(PDBDict* dict, const char* key) {
    PDBaseObj* value = dict != nullptr ? dict->GetValue(key) : nullptr;
    return value != nullptr && value->GetType() == PDBTypeDict ? static_cast<PDBDict*>(value) : nullptr;
}

PDBDict* XObjects(PDBStream* stream) { return DictAt(DictAt(stream->GetDict(), "Resources"), "XObject"); }

// The second argument true keeps the value as it is stored, so a reference is written as "12 0 R"
// and not as the object it points to. A missing key becomes readable text that shows up in the
// failed comparison. The dictionary must not be null.
std::string WrittenAt(PDBDict* dict, const char* key) {
    PDBaseObj* value = dict->GetValue(key, true);
    return value != nullptr ? Written(value) : std::string("(missing)");
}

std::string Names(PDBDict* dict, const char* key) { return WrittenAt(dict, key); }

SealTexts Texts(const char* date, const char* time, const char* zone) { return SealTexts{date, time, zone}; }

// ---- the templates ----

TEST(SealTemplates, TheResourceLibraryHoldsEveryTemplate) {
    OpenedPdf pdf(BasePdf());
    ASSERT_EQ(pdf.Result(), 1);
    BuildingProcesser processer(pdf.Doc());
    const char* names[] = {"VESKO/COMMON/COMMON_NORMAL_AP.DAT",
                           "VESKO/COMMON/COMMON_FRM_1.DAT",
                           "VESKO/COMMON/COMMON_FRM_2.FMT",
                           "VESKO/COMMON/COMMON_FRM_3.FMT",
                           "VESKO/COMMON/COMMON_FRM_4.FMT",
                           "VESKO/COMMON/COMMON_N0.FMT",
                           "VESKO/COMMON/COMMON_BLANK.DAT",
                           "VESKO/TYPE2/TYPE2_BKGD_OPAQUE.DAT",
                           "VESKO/TYPE2/TYPE2_BKGD_TRANSPARENT.DAT",
                           "VESKO/TYPE2/TYPE2_BKGD_SEMI_TRANSPARENT.DAT",
                           "VESKO/TYPE2/TYPE2_TRANSPARENT.DAT",
                           "VESKO/TYPE2/TYPE2_SEMI_TRANSPARENT.DAT",
                           "VESKO/TYPE2/TYPE2_N2_1_A.DAT",
                           "VESKO/TYPE2/TYPE2_N2_1_B.DAT",
                           "VESKO/TYPE2/TYPE2_N2_2.DAT",
                           "VESKO/TYPE2/TYPE2_N2_3.DAT",
                           "VESKO/TYPE2/TYPE2_N2_4.DAT",
                           "VESKO/TYPE3/TYPE3_BKGD_OPAQUE.DAT",
                           "VESKO/TYPE3/TYPE3_BKGD_TRANSPARENT.DAT",
                           "VESKO/TYPE3/TYPE3_BKGD_SEMI_TRANSPARENT.DAT",
                           "VESKO/TYPE3/TYPE3_TRANSPARENT.DAT",
                           "VESKO/TYPE3/TYPE3_SEMI_TRANSPARENT.DAT",
                           "VESKO/TYPE3/TYPE3_N2_1.FMT",
                           "VESKO/TYPE3/TYPE3_N2_2.DAT"};
    // Each name has its own try block, so one template that fails to load is reported by name and
    // the loop goes on with the rest.
    for (const char* name : names) {
        // The size starts at zero, so a load that returns without setting it fails the check below
        // as an empty template would.
        std::uint64_t size = 0;
        try {
            // The loaded bytes belong to the caller and are released with delete[]. Only the size
            // is needed here, so they are freed at once.
            delete[] processer.LoadImageResource(name, &size, RT_RCDATA);
            EXPECT_GT(size, 0u) << name;
        } catch (const KELDORException& e) {
            ADD_FAILURE() << name << ": " << e.GetText();
        }
    }
}

// ---- the picture layer ----

struct PictureCase {
    // The cases use seal kinds 2 and 3. Background 1 gives an opaque picture without a mask, 2 a
    // body that is mostly clear, and 3 a body that half covers the page.
    int sealKind;
    int background;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << "kind " << c.sealKind << ", background " << c.background;
}

class SealPicture : public ::testing::TestWithParam<PictureCase> {};

// The layer is a form of the seal's size that scales a one-unit picture up to that size, while the
// picture has two samples per unit in each direction. For kind 3, 205 by 26, that is 410 by 52
// samples: 63960 bytes of RGB and 21320 bytes of mask.
TEST_P(SealPicture, DecodesToTwiceTheSealSizeWithTheMaskOfItsBackground) {
    const PictureCase& c = GetParam();
    OpenedPdf pdf(BasePdf());
    ASSERT_EQ(pdf.Result(), 1);
    BuildingProcesser processer(pdf.Doc());
    double w = 0, h = 0;
    keldorpdf::GetSealSize(c.sealKind, w, h);
    SealAppearanceBuilder builder(processer, c.sealKind, c.background, nullptr);
    // The caller owns the returned layer. It is declared after the document, the processer and the
    // builder, so it is destroyed before them.
    std::unique_ptr<PDBStream> layer(builder.BuildBackgroundLayer(w, h));

    PDBDict* dict = layer->GetDict();
    EXPECT_EQ(Names(dict, "Name"), "/FRM");
    EXPECT_FALSE(dict->HasKey("Matrix"));
    EXPECT_EQ(WrittenAt(dict, "BBox"), "[0 0 " + std::to_string(int(w)) + " " + std::to_string(int(h)) + "]");
    EXPECT_NE(WrittenAt(DictAt(dict, "Resources"), "ProcSet").find("/ImageC"), std::string::npos);
    EXPECT_EQ(Data(layer.get()),
              "q\n" + std::to_string(int(w)) + " 0 0 " + std::to_string(int(h)) + " 0 0 cm\n/Im0 Do\nQ\n");

    PDBStream* picture = StreamAt(XObjects(layer.get()), "Im0");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->IsIndirect()) << "the picture is stored as a numbered object";
    PDBDict* pictureDict = picture->GetDict();
    EXPECT_EQ(Names(pictureDict, "ColorSpace"), "/DeviceRGB");
    EXPECT_EQ(Names(pictureDict, "Filter"), "/FlateDecode");
    EXPECT_EQ(WrittenAt(pictureDict, "Width"), std::to_string(int(2 * w)));
    // The dictionary is compared in its written form, which fixes the order of the keys too.
    // Columns has to equal the picture's width in samples, because predictor 2 stores differences
    // along a row and a wrong row length would spoil the decoded colours.
    EXPECT_EQ(WrittenAt(pictureDict, "Height"), std::to_string(int(2 * h)));
    EXPECT_EQ(WrittenAt(pictureDict, "DecodeParms"),
              "<</BitsPerComponent 8/Colors 3/Columns " + std::to_string(int(2 * w)) + "/Predictor 2>>");
    // The samples come back as char, which may be signed. The search for dark samples casts them
    // first, since white, 255, could otherwise read as -1 and pass as dark.
    const std::string rgb = DecodedData(picture);
    ASSERT_EQ(rgb.size(), std::size_t(2 * w) * std::size_t(2 * h) * 3);
    // The frame is drawn: some samples are far from white.
    EXPECT_TRUE(std::any_of(rgb.begin(), rgb.end(), [](char v) { return static_cast<unsigned char>(v) < 100; }));

    // The mask hangs on the picture's own dictionary, not on the layer's resources. The opaque
    // case ends the test early, because everything that follows reads the mask.
    PDBStream* mask = StreamAt(pictureDict, "SMask");
    if (c.background == 1) {
        EXPECT_EQ(mask, nullptr) << "an opaque picture has no mask";
        return;
    }
    ASSERT_NE(mask, nullptr);
    PDBDict* maskDict = mask->GetDict();
    EXPECT_EQ(Names(maskDict, "ColorSpace"), "/DeviceGray");
    // A matte of 1 1 1 tells the viewer that the colours were already blended with white. It has
    // to match how the picture was made, or half covered edges would be shown with wrong colours.
    EXPECT_EQ(WrittenAt(maskDict, "Matte"), "[1 1 1]");
    EXPECT_EQ(WrittenAt(maskDict, "DecodeParms"),
              "<</BitsPerComponent 8/Colors 1/Columns " + std::to_string(int(2 * w)) + "/Predictor 2>>");
    const std::string alpha = DecodedData(mask);
    ASSERT_EQ(alpha.size(), std::size_t(2 * w) * std::size_t(2 * h));
    // Both counts compare char with char, so the signedness of char does not matter here. A mask
    // byte of 255 covers the page fully and 0 lets it through.
    const auto opaque = std::count(alpha.begin(), alpha.end(), '\xFF');
    const auto clear = std::count(alpha.begin(), alpha.end(), '\0');
    EXPECT_GT(opaque, 0) << "the frame covers the page";
    // The limits are wide on purpose, since the exact share depends on the artwork. For kind 3
    // with 21320 mask bytes, a transparent body needs more than 7106 clear ones and a half
    // transparent body fewer than 2132.
    if (c.background == 2)
        EXPECT_GT(clear, static_cast<long>(alpha.size() / 3)) << "the body lets the page through";
    else
        EXPECT_LT(clear, static_cast<long>(alpha.size() / 10)) << "the body half covers the page";
}

INSTANTIATE_TEST_SUITE_P(Cases, SealPicture,
                         ::testing::Values(PictureCase{2, 1}, PictureCase{2, 2}, PictureCase{2, 3}, PictureCase{3, 1},
                                           PictureCase{3, 2}, PictureCase{3, 3}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // so the numbers are joined with words, as in Kind2Background1.
                             return "Kind" + std::to_string(info.param.sealKind) + "Background" +
                                    std::to_string(info.param.background);
                         });

TEST(SealAppearance, ABackgroundOutsideItsRangeIsAnInvalidImprintType) {
    OpenedPdf pdf(BasePdf());
    BuildingProcesser processer(pdf.Doc());
    // The values lie just below and just above the range 1 to 3, plus a negative one. The builder
    // is made outside the try block, so its constructor has to accept them; the refusal comes when
    // the layer is built.
    for (int background : {0, 4, -1}) {
        SealAppearanceBuilder builder(processer, 2, background, nullptr);
        try {
            delete builder.BuildBackgroundLayer(70, 70);
            ADD_FAILURE() << "background " << background;
        } catch (const KAVELMORFormatException& e) {
            EXPECT_EQ(e.GetCode(), 1000);
            EXPECT_EQ(e.GetText(), "invalid imprint type");
        }
    }
}

TEST(SealAppearance, AnotherSealKindIsABadImprintType) {
    OpenedPdf pdf(BasePdf());
    BuildingProcesser processer(pdf.Doc());
    // The kind is checked on use and not by the constructor. The text layer and GetSealSize both
    // have to refuse it, and the message differs from the one for a wrong background although the
    // code is the same, 1000.
    for (int kind : {0, 1, 4}) {
        SealAppearanceBuilder builder(processer, kind, 1, nullptr);
        try {
            delete builder.BuildTextLayer(70, 70, Texts("2025/01/31", "12:00", "JST"));
            ADD_FAILURE() << "kind " << kind;
        } catch (const KELDORException& e) {
            EXPECT_EQ(e.GetCode(), 1000);
            EXPECT_EQ(e.GetText(), "bad imprint type");
        }
        double w = 0, h = 0;
        EXPECT_THROW(keldorpdf::GetSealSize(kind, w, h), KELDORException);
    }
}

// The blank layer takes no size, so its box stays 100 by 100 whatever the seal measures. The
// identity matrix leaves it unscaled, and the content must not be empty even though the layer
// shows nothing of its own.
TEST(SealAppearance, TheBlankLayer) {
    OpenedPdf pdf(BasePdf());
    BuildingProcesser processer(pdf.Doc());
    SealAppearanceBuilder builder(processer, 2, 1, nullptr);
    std::unique_ptr<PDBStream> blank(builder.BuildBlankLayer());
    EXPECT_EQ(WrittenAt(blank->GetDict(), "BBox"), "[0 0 100 100]");
    EXPECT_EQ(WrittenAt(blank->GetDict(), "Matrix"), "[1 0 0 1 0 0]");
    EXPECT_EQ(WrittenAt(blank->GetDict(), "FormType"), "1");
    EXPECT_EQ(Names(blank->GetDict(), "Subtype"), "/Form");
    EXPECT_FALSE(Data(blank.get()).empty());
}

// ---- the text layer ----

TEST(SealTextLayer, KindTwoWithAThreeLetterZone) {
    OpenedPdf pdf(BasePdf());
    BuildingProcesser processer(pdf.Doc());
    PDBaseObj* font = NumberedCourier(processer);
    SealAppearanceBuilder builder(processer, 2, 1, font);
    const SealTexts texts = Texts("2025/01/31", "09:05:07", "JST");
    std::unique_ptr<PDBStream> layer(builder.BuildTextLayer(70, 70, texts));
    EXPECT_EQ(builder.GetTextLayer(), layer.get());
    const std::string data = Data(layer.get());

    // The odd header, then 1 blank before the ten-character date, 2 before the time, 5 before the zone.
    EXPECT_EQ(data.rfind(KAVELMOR3161ImprintCreator::kType2HeaderOdd, 0), 0u);
    // The double backslash stands for the two characters of a PDF string escape, not for a
    // carriage return byte. The blanks centre the lines roughly: 1 + 10, 2 + 8 and 5 + 3
    // characters, and the zone has one more blank behind it.
    EXPECT_NE(data.find("( 2025/01/31\\r)Tj\n0 -1.052 TD\n(  09:05:07\\r)Tj\nT*\n(     JST )Tj\n"), std::string::npos)
        << lvtest::QuotedForTest(data, 400);
    // The same bytes as the seal text layer of the plug-in makes for these texts.
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    const std::uint8_t* same = creator.BuildTextContent(2, texts.date, texts.time, texts.zone, &length);
    EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(same), length));

    // The positions are byte offsets into the content and cover the bare texts without padding or
    // brackets. They have to be exact, since ReplaceSealTexts writes over these bytes and
    // /ImprintInfo records them.
    const keldorpdf::SealTextPositions& at = builder.GetTextPositions();
    EXPECT_EQ(data.substr(at.dateOffset, at.dateLength), texts.date);
    EXPECT_EQ(data.substr(at.timeOffset, at.timeLength), texts.time);
    EXPECT_EQ(data.substr(at.zoneOffset, at.zoneLength), texts.zone);
    // Six bytes back from the zone lie the opening bracket and its five blanks, which shows that
    // the offset points behind the padding.
    EXPECT_EQ(data.substr(at.zoneOffset - 6, 6), "(     ");

    PDBDict* resources = DictAt(layer->GetDict(), "Resources");
    EXPECT_EQ(WrittenAt(resources, "ProcSet"), "[/PDF/Text]");
    // The font must appear as a reference to the numbered object passed in, not as a copy inside
    // the layer.
    EXPECT_EQ(WrittenAt(DictAt(resources, "Font"), "T1_0"), std::to_string(font->GetObjNum()) + " 0 R");
    EXPECT_EQ(WrittenAt(layer->GetDict(), "BBox"), "[0 0 70 70]");
}

TEST(SealTextLayer, KindTwoWithAnEvenZoneTakesTheOtherHeader) {
    OpenedPdf pdf(BasePdf());
    BuildingProcesser processer(pdf.Doc());
    SealAppearanceBuilder builder(processer, 2, 1, nullptr);
    // A zone of six characters gets three blanks in front, where the three letters of JST get
    // five. Searching backwards from position 0 is a test that the content starts with the header.
    std::unique_ptr<PDBStream> layer(builder.BuildTextLayer(70, 70, Texts("2025/01/31", "09:05", "+09:00")));
    const std::string data = Data(layer.get());
    EXPECT_EQ(data.rfind(KAVELMOR3161ImprintCreator::kType2HeaderEven, 0), 0u);
    EXPECT_NE(data.find("(   +09:00 )Tj"), std::string::npos) << lvtest::QuotedForTest(data, 400);
}

TEST(SealTextLayer, KindThreeWithTwentySixCharacters) {
    OpenedPdf pdf(BasePdf());
    BuildingProcesser processer(pdf.Doc());
    SealAppearanceBuilder builder(processer, 3, 1, nullptr);
    // 11 + 1 + 11 + 1 + 2 = 26: t = -5, e = -2
    const SealTexts texts = Texts("2025.Jan.31", "09:05:07 AM", "+9");
    std::unique_ptr<PDBStream> layer(builder.BuildTextLayer(205, 26, texts));
    const std::string data = Data(layer.get());
    EXPECT_EQ(data.rfind("q\r47.000000 5 148.500000 26 re\rW* n\rq\r1 0 0 1 47.000000 5 cm\r1 1 146.500000 24 re\r", 0),
              0u)
        << lvtest::QuotedForTest(data, 400);
    // All three texts share one string here, with single blanks between them and no padding. The
    // text starts 2 units right of the clip edge, 47 + 2 = 49. The time therefore begins 11 + 1 =
    // 12 bytes after the date, and the zone 12 bytes after the time.
    EXPECT_NE(data.find("\r8.787300 0 0 8.787300 49.000000 15.082700 Tm\r(2025.Jan.31 09:05:07 AM +9 )Tj\rET\rQ Q \r"),
              std::string::npos);
    const keldorpdf::SealTextPositions& at = builder.GetTextPositions();
    EXPECT_EQ(data.substr(at.dateOffset, at.dateLength), texts.date);
    EXPECT_EQ(at.timeOffset, at.dateOffset + 12);
    EXPECT_EQ(at.zoneOffset, at.timeOffset + 12);
    EXPECT_EQ(at.zoneLength, 2u);
    KAVELMOR3161ImprintCreator creator;
    std::size_t length = 0;
    const std::uint8_t* same = creator.BuildTextContent(3, texts.date, texts.time, texts.zone, &length);
    EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(same), length));
}

TEST(SealTextLayer, ATextBeyondTheBufferIsRefused) {
    OpenedPdf pdf(BasePdf());
    BuildingProcesser processer(pdf.Doc());
    for (int kind : {2, 3}) {
        SealAppearanceBuilder builder(processer, kind, 1, nullptr);
        try {
            // The zone of 1300 characters alone is longer than the buffer takes, for both kinds.
            // The refusal must come as an exception and leave no text layer behind in the builder,
            // which is checked after the catch.
            delete builder.BuildTextLayer(70, 70, Texts("2025/01/31", "09:05", std::string(1300, 'Z').c_str()));
            ADD_FAILURE() << "kind " << kind;
        } catch (const KELDORException& e) {
            EXPECT_EQ(e.GetText(), "LVStringBuffer error");
            EXPECT_EQ(e.GetCode(), 1000);
        }
        EXPECT_EQ(builder.GetTextLayer(), nullptr);
    }
}

TEST(SealTextLayer, TheTextsComeFromTheLibraryFormatsInTheZone) {
    // The offset is given in minutes: 540 / 60 = 9 hours, which the zone text shows as +09:00.
    keldorpdf::LibraryZone zone = keldorpdf::MakeZone(1, 540);
    // 2025-01-31 00:00:00 UTC is 09:00 in a zone nine hours east.
    const SealTexts texts = keldorpdf::MakeSealTexts(1738281600, zone, 1, 3);
    EXPECT_EQ(texts.date, "2025/01/31");
    EXPECT_EQ(texts.time, "09:00:00");
    EXPECT_EQ(texts.zone, "+09:00");
}

// ---- the frame and the normal appearance ----

struct FrameCase {
    // The expected content is the complete byte sequence of the frame. An empty string means that
    // the frame draws nothing, as for a rotation that is not a quarter turn.
    int sealKind;
    int rotation;
    const char* frameContent;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << "kind " << c.sealKind << ", rotation " << c.rotation; }

class SealFrame : public ::testing::TestWithParam<FrameCase> {};

// The appearance draws one frame, and the frame draws four layers. Only the two outer boxes swap
// width and height on a quarter turn. The layers stay in the seal's own size, and the matrix in
// the frame's content turns them.
TEST_P(SealFrame, TurnsTheLayersWithThePage) {
    const FrameCase& c = GetParam();
    OpenedPdf pdf(BasePdf(c.rotation));
    BuildingProcesser processer(pdf.Doc());
    double w = 0, h = 0;
    keldorpdf::GetSealSize(c.sealKind, w, h);
    SealAppearanceBuilder builder(processer, c.sealKind, 2, NumberedCourier(processer));
    std::unique_ptr<PDBStream> appearance(
        builder.BuildNormalAppearance(w, h, c.rotation, Texts("2025/01/31", "09:05:07", "JST")));

    const bool turned = c.rotation == 90 || c.rotation == 270;
    const std::string box = turned ? "[0 0 " + std::to_string(int(h)) + " " + std::to_string(int(w)) + "]"
                                   : "[0 0 " + std::to_string(int(w)) + " " + std::to_string(int(h)) + "]";
    EXPECT_EQ(WrittenAt(appearance->GetDict(), "BBox"), box);
    EXPECT_EQ(Names(appearance->GetDict(), "Subtype"), "/Form");
    EXPECT_EQ(WrittenAt(appearance->GetDict(), "FormType"), "1");
    EXPECT_EQ(Data(appearance.get()), "q\n/FRM Do\nQ\n");

    PDBStream* frame = StreamAt(XObjects(appearance.get()), "FRM");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsIndirect());
    EXPECT_EQ(WrittenAt(frame->GetDict(), "BBox"), box);
    EXPECT_EQ(Data(frame), c.frameContent);

    // This part runs for the rotation of 45 as well: the layers are still listed in the resources
    // although the content draws none of them.
    PDBDict* layers = XObjects(frame);
    ASSERT_NE(layers, nullptr);
    for (const char* key : {"n0", "n1", "n2", "n3"}) {
        // The stored value is read without following it, because a reference is what has to be
        // there. The plain lookup would return the layer stream and hide whether it is numbered.
        PDBaseObj* raw = layers->GetValue(key, true);
        ASSERT_NE(raw, nullptr) << key;
        EXPECT_EQ(raw->GetType(), PDBTypeIndirectRef) << key << " is a numbered layer";
    }
    EXPECT_EQ(WrittenAt(layers, "n1"), WrittenAt(layers, "n3")) << "one blank layer serves as n1 and n3";
    // Pointers are compared, so n2 has to lead to the very stream the builder reports and not to
    // an equal copy. The text positions would otherwise describe another object.
    EXPECT_EQ(StreamAt(layers, "n2"), builder.GetTextLayer());
    EXPECT_EQ(WrittenAt(StreamAt(layers, "n0")->GetDict(), "BBox"),
              WrittenAt(builder.GetTextLayer()->GetDict(), "BBox"))
        << "the layers keep the seal's own size";
}

// Each matrix turns a point and moves it back into the box. For 90 degrees, (x, y) becomes (26 -
// y, x), so the far corner (205, 26) lands on (0, 205) in a box of 26 by 205. For 180 it becomes
// (205 - x, 26 - y), and for 270 (y, 205 - x).
INSTANTIATE_TEST_SUITE_P(
    Cases, SealFrame,
    ::testing::Values(FrameCase{2, 0, "q\n/n0 Do\nQ\nq\n/n1 Do\nQ\nq\n/n2 Do\nQ\nq\n/n3 Do\nQ\n"},
                      FrameCase{3, 90,
                                "q\n0 1 -1 0 26 0 cm\n/n0 Do\nQ\nq\n0 1 -1 0 26 0 cm\n/n1 Do\nQ\n"
                                "q\n0 1 -1 0 26 0 cm\n/n2 Do\nQ\nq\n0 1 -1 0 26 0 cm\n/n3 Do\nQ\n"},
                      FrameCase{3, 180,
                                "q\n-1 0 0 -1 205 26 cm\n/n0 Do\nQ\nq\n-1 0 0 -1 205 26 cm\n/n1 Do\nQ\n"
                                "q\n-1 0 0 -1 205 26 cm\n/n2 Do\nQ\nq\n-1 0 0 -1 205 26 cm\n/n3 Do\nQ\n"},
                      FrameCase{3, 270,
                                "q\n0 -1 1 0 0 205 cm\n/n0 Do\nQ\nq\n0 -1 1 0 0 205 cm\n/n1 Do\nQ\n"
                                "q\n0 -1 1 0 0 205 cm\n/n2 Do\nQ\nq\n0 -1 1 0 0 205 cm\n/n3 Do\nQ\n"},
                      FrameCase{2, 45, ""}),
    [](const ::testing::TestParamInfo<FrameCase>& info) {
        return "Kind" + std::to_string(info.param.sealKind) + "Rotation" + std::to_string(info.param.rotation);
    });

// ---- formats and /ImprintInfo ----

TEST(SealTemplateFormat, OnlyTheConversionsItIsGivenAreFilled) {
    // A doubled percent sign gives a single one and uses up no value. Values left over are
    // accepted, as the next check shows, while a conversion without a value is refused further
    // down.
    EXPECT_EQ(keldorpdf::FormatIntegerTemplate("a %d b %d%%", {7, -3}, "T"), "a 7 b -3%");
    EXPECT_EQ(keldorpdf::FormatIntegerTemplate("no conversion", {1, 2}, "T"), "no conversion");
    EXPECT_EQ(keldorpdf::FormatRealTemplate("%f %f", {47.0, 8.7873}, "T"), "47.000000 8.787300");
    // Refused are a conversion of the wrong type, a third one for two values, a lone percent sign
    // at the end, and a width or precision, even where the type itself would fit.
    struct {
        const char* format;
        bool reals;
    } refused[] = {{"%s", false}, {"%d %d %d", false},   {"%f", false},  {"%d", true},  {"%x", false},
                   {"%n", false}, {"trailing %", false}, {"%5d", false}, {"%.2f", true}};
    for (const auto& r : refused) {
        try {
            if (r.reals)
                keldorpdf::FormatRealTemplate(r.format, {1.0, 2.0}, "VESKO/X.FMT");
            else
                keldorpdf::FormatIntegerTemplate(r.format, {1, 2}, "VESKO/X.FMT");
            ADD_FAILURE() << r.format;
        } catch (const KAVELMORFormatException& e) {
            EXPECT_EQ(e.GetCode(), 3133) << r.format;
            EXPECT_EQ(e.GetText(), "resource name VESKO/X.FMT has a bad format in keldorimprt.dll");
        }
    }
}

TEST(SealImprintInfo, RecordsTheOptionsThePlaceholdersAndTheTextPositions) {
    OpenedPdf pdf(BasePdf());
    keldorpdf::SealImprintOptions options;
    options.sealKind = 3;
    options.background = 2;
    options.x = 4000000000u; // written unsigned, as given
    options.y = 20;
    options.unit = 3;
    options.origin = 1;
    options.dateFormat = 14;
    options.timeFormat = 4;
    // The offsets follow the layout of a kind 3 text with one blank between the parts: 200 + 11 +
    // 1 = 212 and 212 + 11 + 1 = 224.
    keldorpdf::SealTextPositions at{200, 11, 212, 11, 224, 2};
    std::unique_ptr<PDBArray> info(keldorpdf::BuildImprintInfo(pdf.Doc(), options, at));
    // The first six numbers are the options in order, followed by the three fixed placeholders 0,
    // 4294967295 and 65535. Then come date format 14 with offset and length, time format 4 with
    // offset and length, and the zone's offset and length without a format.
    EXPECT_EQ(Written(info.get()), "[3 2 4000000000 20 3 1 0 4294967295 65535 14 200 11 4 212 11 224 2]");
}

// ---- a document with a seal, written through the engine's writer ----

// Adds the objects the document made since it was opened, and the changed ones, to builder's next
// revision, each written by the engine.
void WriteUpdate(lvtest::PdfFixtureBuilder& builder, PDDocEx* document, const std::vector<PDBaseObj*>& changed) {
    // The newly allocated number serves as the end of the search, since the objects made so far
    // have lower ones. The call uses up a number, so it is made once and before the loop.
    const int end = document->AllocateObjectNumber();
    PDFSXRef* head = document->GetXRefSection(-1);
    for (int n = 1; n < end; ++n) {
        // An object already listed in the file's cross-reference section was there at opening and
        // is skipped. If such an object was edited, the caller has to name it in changed, or the
        // edit is missing from the revision.
        if (head->FindObject(n) != nullptr) continue;
        PDBaseObj* definition = document->GetObject(n, 0, true, -1);
        // Only numbered definitions are written. The value inside is taken out, because the
        // fixture builder gets the number separately.
        if (definition == nullptr || definition->GetType() != PDBTypeIndirect) continue;
        builder.AddObject(n, Written(static_cast<PDBIndirect*>(definition)->GetValue()));
    }
    for (PDBaseObj* value : changed)
        builder.AddObject(value->GetObjNum(), Written(value));
    // The trailer names object 1 as the catalog, so the base revision has to number it that way.
    builder.EndRevision({}, "/Root 1 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

struct DocumentCase {
    int sealKind;
    int background;
    int rotation;
};

void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << "kind " << c.sealKind << ", background " << c.background << ", rotation " << c.rotation;
}

class SealDocument : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(SealDocument, PassesQpdfAndShowsTheSealInItsRectangleOnly) {
    const DocumentCase& c = GetParam();
    ASSERT_TRUE(sealtest::UseBuiltImprintLibrary());
    lvtest::PdfFixtureBuilder builder("1.4");
    sealtest::AddBaseRevision(builder, c.rotation);
    // These bytes are kept before the second revision is added to the same builder. They serve
    // both as the document to open and as the unstamped picture to compare with.
    const std::string unstamped = builder.Bytes();
    OpenedPdf pdf(unstamped);
    ASSERT_EQ(pdf.Result(), 1);
    PDDocEx* document = pdf.Doc();
    BuildingProcesser processer(document);

    double w = 0, h = 0;
    keldorpdf::GetSealSize(c.sealKind, w, h);
    const bool turned = c.rotation == 90 || c.rotation == 270;
    // The rectangle lies in unrotated user space, so its sides swap on a quarter turn. Kind 3 on a
    // page turned by 90 takes 26 by 205 there and is seen as 205 by 26.
    const double rectWidth = turned ? h : w, rectHeight = turned ? w : h;
    const int x = 150, y = 500;

    PDBaseObj* font = NumberedCourier(processer);
    SealAppearanceBuilder seal(processer, c.sealKind, c.background, font);
    // The stream is held by a plain pointer because it is handed to the /AP dictionary below.
    // Freeing it here as the other tests do would leave that entry dangling.
    PDBStream* appearance = seal.BuildNormalAppearance(w, h, c.rotation, Texts("2025/01/31", "09:05:07", "JST"));

    int rotation = 0;
    PDBDict* pageDict = document->GetPage(0, &rotation);
    ASSERT_NE(pageDict, nullptr);
    EXPECT_EQ(rotation, c.rotation);
    PDRPage page(pageDict, 0);
    PDBDict* widget = processer.CreateAnnotation(page, "Widget");
    widget->SetValue("Rect", processer.CreateFourIntegerArray(x, y, x + int(rectWidth), y + int(rectHeight)));
    widget->SetName("FT", "Sig");
    widget->SetString("T", "Seal", 4, false);
    // The flags are 128 + 4, locked and printed. The flag that keeps an annotation upright is not
    // set, so the page's rotation turns the seal too and the appearance has to counter it.
    widget->SetValue("F", new PDBInt(document, 132, true));
    auto* ap = new PDBDict(document);
    ap->SetValue("N", appearance);
    widget->SetValue("AP", ap);
    PDBDict* catalog = static_cast<PDBDict*>(document->GetTrailerValue("Root"));
    ASSERT_NE(catalog, nullptr);
    auto* form = new PDBDict(document);
    auto* fields = new PDBArray(document);
    fields->Append(widget);
    form->SetValue("Fields", fields);
    form->SetValue("SigFlags", new PDBInt(document, 3, true));
    catalog->SetValue("AcroForm", form);

    // The page and the catalog were in the file from the start, so WriteUpdate would skip them.
    // They are listed here to be written again; without the catalog the new /AcroForm would be
    // lost.
    WriteUpdate(builder, document, {pageDict, catalog});
    const std::string stampedPath = pdf.Dir().File("stamped.pdf");
    const std::string unstampedPath = pdf.Dir().File("unstamped.pdf");
    ASSERT_TRUE(lvtest::WriteFileText(stampedPath, builder.Bytes()));
    ASSERT_TRUE(lvtest::WriteFileText(unstampedPath, unstamped));

    std::string check;
    EXPECT_EQ(lvtest::RunQpdf({"--check", stampedPath}, &check), 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

    Raster before, after;
    ASSERT_TRUE(Render(unstampedPath, pdf.Dir().File("before"), before));
    ASSERT_TRUE(Render(stampedPath, pdf.Dir().File("after"), after));
    // Pixels are compared by position, so both rasters must have the same size before the loops
    // below can run.
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);

    // The seal rectangle in the raster: user space (origin bottom left) turned as the page is
    // shown (clockwise by its rotation).
    const double pw = 595, ph = 842;
    double left = 0, top = 0, right = 0, bottom = 0;
    // Points are used directly as pixels, with the origin at the top left. Kind 3 on an unturned
    // page covers 150 to 355 across and 842 - 526 = 316 to 342 down. Turned by 90 it covers 500 to
    // 705 across and 150 to 176 down.
    switch (c.rotation) {
    case 0:
        left = x, right = x + rectWidth, top = ph - (y + rectHeight), bottom = ph - y;
        break;
    case 90:
        left = y, right = y + rectHeight, top = x, bottom = x + rectWidth;
        break;
    case 180:
        left = pw - (x + rectWidth), right = pw - x, top = y, bottom = y + rectHeight;
        break;
    case 270:
        left = ph - (y + rectHeight), right = ph - y, top = pw - (x + rectWidth), bottom = pw - x;
        break;
    }
    long inside = 0, changedInside = 0, changedOutside = 0;
    for (int py = 0; py < after.height; ++py) {
        for (int px = 0; px < after.width; ++px) {
            // One pixel on each side is counted as inside, since smoothing at the seal's edge can
            // colour the neighbouring pixel.
            const bool in = px >= left - 1 && px < right + 1 && py >= top - 1 && py < bottom + 1;
            const bool changedHere = !after.Same(before, px, py);
            if (in) {
                ++inside;
                changedInside += changedHere ? 1 : 0;
            } else if (changedHere) {
                ++changedOutside;
            }
        }
    }
    EXPECT_EQ(changedOutside, 0) << "pixels outside the seal changed";
    // Even a transparent body shows the frame, the name and the texts.
    EXPECT_GT(changedInside, inside / 10) << changedInside << " of " << inside;
}

// The seven cases cover both kinds with each background and each of the four rotations, but not
// each combination; a rotation of 180 is tried with kind 3 only.
INSTANTIATE_TEST_SUITE_P(Cases, SealDocument,
                         ::testing::Values(DocumentCase{2, 1, 0}, DocumentCase{3, 2, 0}, DocumentCase{2, 3, 90},
                                           DocumentCase{3, 1, 90}, DocumentCase{3, 3, 180}, DocumentCase{2, 2, 270},
                                           DocumentCase{3, 1, 270}),
                         [](const ::testing::TestParamInfo<DocumentCase>& info) {
                             return "Kind" + std::to_string(info.param.sealKind) + "Background" +
                                    std::to_string(info.param.background) + "Rotation" +
                                    std::to_string(info.param.rotation);
                         });

} // namespace

namespace {

// ---- writing the token's time over the seal's texts ----

TEST(SealTextSlots, TheTokensTimeTakesTheSlotsOfTheBuiltTexts) {
    OpenedPdf pdf(BasePdf());
    BuildingProcesser processer(pdf.Doc());
    for (int kind : {2, 3}) {
        SealAppearanceBuilder builder(processer, kind, 1, nullptr);
        std::unique_ptr<PDBStream> layer(builder.BuildTextLayer(70, 70, Texts("2025/01/31", "09:05:07", "JST")));
        std::string data = Data(layer.get());
        const std::string before = data;
        // The fit is checked first, as the replacement throws when a slot does not match. The new
        // texts have the same lengths as the old ones, 10, 8 and 3, so each fills its slot
        // exactly.
        ASSERT_TRUE(keldorpdf::SealTextSlotsFit(builder.GetTextPositions(), data.size()));
        keldorpdf::ReplaceSealTexts(data, builder.GetTextPositions(), Texts("2026/12/01", "23:59:58", "UTC"));
        ASSERT_EQ(data.size(), before.size()) << "nothing moves";
        // Exactly what a seal built with the new texts holds.
        SealAppearanceBuilder again(processer, kind, 1, nullptr);
        std::unique_ptr<PDBStream> fresh(again.BuildTextLayer(70, 70, Texts("2026/12/01", "23:59:58", "UTC")));
        EXPECT_EQ(data, Data(fresh.get())) << "kind " << kind;
    }
}

struct SlotCase {
    const char* name;
    // The six numbers are offset and length of the date, the time and the zone, in that order. The
    // common set 10, 10, 30, 8, 50, 3 fits into the 100 bytes the test uses.
    keldorpdf::SealTextPositions positions;
    SealTexts texts;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class SealTextSlotRefusal : public ::testing::TestWithParam<SlotCase> {};

// The data is all dots, so a single written byte would show. In the OtherZone case the date and
// the time fit and only the zone does not, so the slots have to be checked together before the
// first one is written.
TEST_P(SealTextSlotRefusal, LeavesTheDataAlone) {
    const SlotCase& c = GetParam();
    std::string data(100, '.');
    try {
        keldorpdf::ReplaceSealTexts(data, c.positions, c.texts);
        FAIL() << "the texts were written";
    } catch (const KELDORException& e) {
        EXPECT_EQ(e.GetText(), "seal text does not fit its slot");
        EXPECT_EQ(e.GetCode(), 1000);
    }
    EXPECT_EQ(data, std::string(100, '.'));
}

// A text must match its slot's length exactly, so both longer and shorter ones are refused. Of the
// bad positions, 98 + 3 = 101 runs past 100 bytes, and a time at 15 starts inside a date that ends
// at 20. In 32 bits 4294967295 + 3 wraps to 2, which a plain sum would accept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SealTextSlotRefusal,
    ::testing::Values(SlotCase{"LongerDate", {10, 10, 30, 8, 50, 3}, {"2025/01/31X", "09:05:07", "JST"}},
                      SlotCase{"ShorterTime", {10, 10, 30, 8, 50, 3}, {"2025/01/31", "09:05", "JST"}},
                      SlotCase{"OtherZone", {10, 10, 30, 8, 50, 3}, {"2025/01/31", "09:05:07", "CEST"}},
                      SlotCase{"ZoneBeyondTheData", {10, 10, 30, 8, 98, 3}, {"2025/01/31", "09:05:07", "JST"}},
                      SlotCase{"OverlappingSlots", {10, 10, 15, 8, 50, 3}, {"2025/01/31", "09:05:07", "JST"}},
                      SlotCase{"SlotsOutOfOrder", {50, 10, 30, 8, 70, 3}, {"2025/01/31", "09:05:07", "JST"}},
                      SlotCase{
                          "LengthThatWouldWrap", {10, 10, 30, 8, 4294967295u, 3}, {"2025/01/31", "09:05:07", "JST"}}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

} // namespace
