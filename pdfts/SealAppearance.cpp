/*
 * Builds the visible appearance of a time stamp seal as nested PDF form objects, filled from
 * resource templates. BuildNormalAppearance wraps a frame, and the frame holds a background
 * picture layer, a text layer and one blank layer used twice. The text layer records at which byte
 * its date, time and zone begin and how long they are. Those positions go into the imprint info
 * array, let ReplaceSealTexts overwrite the texts in place, and let FeedSealTextLayer split the
 * layer for digesting. The background layer, the text layer and the frame compose their content in
 * the same member buffer, so they must be built one after another.
 */
#include "SealAppearance.h"

#include "KAVELMOR3161ImprintCreator.h"
#include "KELDORException.h"
#include "LVResultCodes.h"
#include "LVStringBuffer.h"
#include "LibraryTimeText.h"
#include "PDBArray.h"
#include "PDBDict.h"
#include "PDBName.h"
#include "PDBNumber.h"
#include "TimeStampSignatureFormat.h"
#include "PDBStream.h"
#include "PDBaseObjReader.h"
#include "PDDocEx.h"
#include "PDDocProcesser.h"
#include "RangeDigest.h"
#include "Win32Types.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace keldorpdf {
namespace {

// Template names of keldorimprt.
constexpr const char* kNormalAppearance = "VESKO/COMMON/COMMON_NORMAL_AP.DAT";
// Used as it stands, while the templates for 90, 180 and 270 hold number slots that BuildFrame
// fills with the seal's size.
constexpr const char* kFrameRotation0 = "VESKO/COMMON/COMMON_FRM_1.DAT";
constexpr const char* kFrameRotation90 = "VESKO/COMMON/COMMON_FRM_2.FMT";
constexpr const char* kFrameRotation180 = "VESKO/COMMON/COMMON_FRM_3.FMT";
constexpr const char* kFrameRotation270 = "VESKO/COMMON/COMMON_FRM_4.FMT";
constexpr const char* kPictureLayer = "VESKO/COMMON/COMMON_N0.FMT";
constexpr const char* kBlankLayer = "VESKO/COMMON/COMMON_BLANK.DAT";
// By background 1, 2, 3.
constexpr const char* kType2Pictures[] = {"VESKO/TYPE2/TYPE2_BKGD_OPAQUE.DAT", "VESKO/TYPE2/TYPE2_BKGD_TRANSPARENT.DAT",
                                          "VESKO/TYPE2/TYPE2_BKGD_SEMI_TRANSPARENT.DAT"};
constexpr const char* kType3Pictures[] = {"VESKO/TYPE3/TYPE3_BKGD_OPAQUE.DAT", "VESKO/TYPE3/TYPE3_BKGD_TRANSPARENT.DAT",
                                          "VESKO/TYPE3/TYPE3_BKGD_SEMI_TRANSPARENT.DAT"};
// By background 2, 3.
constexpr const char* kType2Masks[] = {"VESKO/TYPE2/TYPE2_TRANSPARENT.DAT", "VESKO/TYPE2/TYPE2_SEMI_TRANSPARENT.DAT"};
constexpr const char* kType3Masks[] = {"VESKO/TYPE3/TYPE3_TRANSPARENT.DAT", "VESKO/TYPE3/TYPE3_SEMI_TRANSPARENT.DAT"};
constexpr const char* kType2HeaderOddZone = "VESKO/TYPE2/TYPE2_N2_1_A.DAT";
constexpr const char* kType2HeaderEvenZone = "VESKO/TYPE2/TYPE2_N2_1_B.DAT";
constexpr const char* kType2AfterDate = "VESKO/TYPE2/TYPE2_N2_2.DAT";
constexpr const char* kType2AfterTime = "VESKO/TYPE2/TYPE2_N2_3.DAT";
constexpr const char* kType2Closing = "VESKO/TYPE2/TYPE2_N2_4.DAT";
constexpr const char* kType3Header = "VESKO/TYPE3/TYPE3_N2_1.FMT";
constexpr const char* kType3Closing = "VESKO/TYPE3/TYPE3_N2_2.DAT";

// Mask sizes in samples (the pictures have twice the seal's size in points).
constexpr int kType2MaskWidth = 140, kType2MaskHeight = 140;
// Both mask sizes are twice what GetSealSize answers: 2 * 70 = 140, 2 * 205 = 410 and 2 * 26 = 52.
// A mask therefore matches its picture sample for sample, and a changed seal size needs a change
// here too.
constexpr int kType3MaskWidth = 410, kType3MaskHeight = 52;

// Thrown for a seal kind other than 2 or 3; InvalidImprintType is for a background out of range.
// The two differ in exception type but carry the same result code.
[[noreturn]] void BadImprintType() { throw KELDORException("bad imprint type", lv::kErrInternal); }
[[noreturn]] void InvalidImprintType() { throw KAVELMORFormatException("invalid imprint type", lv::kErrInternal); }

// Does not return, so FillTemplate can go on after its checks without a branch of its own.
// snprintf cuts a long name to the buffer, and a null name is printed as empty text.
[[noreturn]] void BadFormat(const char* name) {
    char text[512];
    std::snprintf(text, sizeof text, "resource name %s has a bad format in keldorimprt.dll",
                  name != nullptr ? name : "");
    throw KAVELMORFormatException(text, lv::kErrMissingResource);
}

// The last argument marks the number as signed, so a negative value survives the cast to unsigned.
PDBInt* NewInt(PDDocEx* document, long long value) {
    return new PDBInt(document, static_cast<std::uint64_t>(value), true);
}

// The caller takes over the array. Until release the unique_ptr holds it, so an exception while
// appending does not leak it.
PDBArray* NewNumberArray(PDDocEx* document, std::initializer_list<long long> values) {
    auto array = std::make_unique<PDBArray>(document);
    for (long long v : values)
        array->Append(NewInt(document, v));
    return array.release();
}

// /DecodeParms of the pictures: 8-bit samples, each row differenced from left to right.
PDBDict* NewDecodeParms(PDDocEx* document, int colors, int columns) {
    // Columns and Colors have to match the image exactly, because the differences start anew with
    // each row. A picture of seal kind 2 has 140 columns of 3 colors, 420 bytes a row; its mask
    // has 140 columns of 1 color, 140 bytes a row.
    auto parms = std::make_unique<PDBDict>(document);
    parms->SetValue("Predictor", NewInt(document, 2));
    parms->SetValue("Colors", NewInt(document, colors));
    parms->SetValue("BitsPerComponent", NewInt(document, 8));
    parms->SetValue("Columns", NewInt(document, columns));
    return parms.release();
}

// The sizes as the templates take them: whole points.
long long Whole(double value) { return static_cast<long long>(value); }

// Adds name to the /ProcSet of the stream's resources.
void AddProcSet(PDBStream& stream, const char* name) {
    PDBDict* resources = stream.GetResources(true);
    PDBaseObj* procSet = resources->GetValue("ProcSet");
    // An array already there is extended. A missing value, or one of another type, gives way to a
    // new array that starts with PDF.
    if (procSet != nullptr && procSet->GetType() == PDBTypeArray) {
        static_cast<PDBArray*>(procSet)->AppendName(name);
        return;
    }
    auto array = std::make_unique<PDBArray>(stream.GetDocument());
    array->AppendName("PDF");
    array->AppendName(name);
    resources->SetValue("ProcSet", array.release());
}

// The dictionary under key in the stream's resources, created when missing.
PDBDict* ResourceDict(PDBStream& stream, const char* key) {
    PDBDict* resources = stream.GetResources(true);
    PDBaseObj* found = resources->GetValue(key);
    // A value of another type under the key counts as missing and is replaced below.
    if (found != nullptr && found->GetType() == PDBTypeDict) return static_cast<PDBDict*>(found);
    // The resources hold the new dictionary from SetValue on, so callers add entries to the
    // returned pointer but must not delete it.
    auto* fresh = new PDBDict(stream.GetDocument());
    resources->SetValue(key, fresh);
    return fresh;
}

PDDocEx* DocumentOf(PDDocProcesser& processer) { return processer.GetDocument(); }

// A narrow printf that knows one conversion letter and takes the values in order, with put
// spelling each one. With 'd' and the values 70 and 26, "0 0 %d %d" becomes "0 0 70 26". Values
// left over when the template ends are ignored; a slot without a value throws.
template <typename Value, typename Put>
std::string FillTemplate(const std::string& format, const std::vector<Value>& values, char conversion, const char* name,
                         Put put) {
    std::string out;
    out.reserve(format.size() + values.size() * 12);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // A percent sign as the last character has no conversion letter to read, so the template
        // is refused before the index moves past its end.
        if (i + 1 >= format.size()) BadFormat(name);
        const char wanted = format[++i];
        // A doubled percent sign writes one and uses up no value.
        if (wanted == '%') {
            out += '%';
            continue;
        }
        // Widths and precisions are refused as well: in "%5d" the character after the percent sign
        // is 5, not d.
        if (wanted != conversion || next >= values.size()) BadFormat(name);
        put(out, values[next++]);
    }
    return out;
}

} // namespace

// Answers the unturned size in points; the swap for 90 and 270 degrees is made by the builder. For
// any other kind it throws and leaves both outputs as they were.
void GetSealSize(int sealKind, double& width, double& height) {
    switch (sealKind) {
    case 2:
        width = 70;
        height = 70;
        return;
    case 3:
        width = 205;
        height = 26;
        return;
    default:
        BadImprintType();
    }
}

// Date and time are spelled from the same moment and the same zone offset, so the two texts agree
// around midnight.
SealTexts MakeSealTexts(std::int64_t time, const LibraryZone& zone, int dateFormat, int timeFormat) {
    SealTexts texts;
    texts.date = SealDateText(time, zone.offsetMinutes, dateFormat);
    texts.time = SealTimeText(time, zone.offsetMinutes, timeFormat);
    // The label may fill its array with no terminating zero, so the search for its end stops at
    // the array's size.
    texts.zone.assign(zone.label, strnlen(zone.label, sizeof zone.label));
    return texts;
}

bool SealTextSlotsFit(const SealTextPositions& positions, std::uint64_t dataLength) {
    // 64-bit sums: 32-bit offsets and lengths from a file cannot wrap around.
    const std::uint64_t dateEnd = std::uint64_t(positions.dateOffset) + positions.dateLength;
    const std::uint64_t timeEnd = std::uint64_t(positions.timeOffset) + positions.timeLength;
    const std::uint64_t zoneEnd = std::uint64_t(positions.zoneOffset) + positions.zoneLength;
    // The slots must come in the order date, time, zone. They may touch but not overlap: a date at
    // 100 with length 10 ends at 110, so a time at 110 passes and one at 109 fails. Since each end
    // is checked against the next start, the last comparison bounds all three within the data.
    return dateEnd <= positions.timeOffset && timeEnd <= positions.zoneOffset && zoneEnd <= dataLength;
}

void ReplaceSealTexts(std::string& data, const SealTextPositions& positions, const SealTexts& texts) {
    // Everything is checked before the first byte is written, so a text of the wrong length leaves
    // the data unchanged.
    if (!SealTextSlotsFit(positions, data.size()) || texts.date.size() != positions.dateLength ||
        texts.time.size() != positions.timeLength || texts.zone.size() != positions.zoneLength)
        throw KELDORException("seal text does not fit its slot", lv::kErrInternal);
    // Each text is exactly as long as its slot, so no replacement moves the bytes behind it and
    // the recorded offsets stay valid.
    data.replace(positions.dateOffset, positions.dateLength, texts.date);
    data.replace(positions.timeOffset, positions.timeLength, texts.time);
    data.replace(positions.zoneOffset, positions.zoneLength, texts.zone);
}

// Digests the layer in the pieces that its length and the date and time slots yield; the zone slot
// plays no part in the split. A false answer may come after some pieces were fed, so the digest
// must then be dropped or restarted, not continued.
bool FeedSealTextLayer(RangeDigest& digest, const std::uint8_t* data, std::uint64_t length, std::uint64_t dateOffset,
                       std::uint64_t dateLength, std::uint64_t timeOffset, std::uint64_t timeLength) {
    lvsig::SealLayerPiece pieces[3];
    if (!lvsig::SealLayerSignedPieces(length, dateOffset, dateLength, timeOffset, timeLength, pieces)) return false;
    for (const lvsig::SealLayerPiece& piece : pieces)
        if (!digest.Update(data + piece.offset, static_cast<std::size_t>(piece.length))) return false;
    return true;
}

// Accepts %d slots alone; a %f in the template throws.
std::string FormatIntegerTemplate(const std::string& format, const std::vector<long long>& integers, const char* name) {
    return FillTemplate(format, integers, 'd', name, [](std::string& out, long long v) { out += std::to_string(v); });
}

// Accepts %f slots alone, and leaves the spelling of each number to FormatReal.
std::string FormatRealTemplate(const std::string& format, const std::vector<double>& reals, const char* name) {
    return FillTemplate(format, reals, 'f', name,
                        [](std::string& out, double v) { out += KAVELMOR3161ImprintCreator::FormatReal(v); });
}

// Readers tell these values apart by their place, so the order is fixed. The positions must come
// from a text layer already built, and the generation placeholder, at index 8, must stay where
// kImprintGenerationIndex points.
std::array<std::uint32_t, kImprintInfoSize> ImprintInfoValues(const SealImprintOptions& options,
                                                              const SealTextPositions& positions) {
    return {options.sealKind,
            options.background,
            options.x,
            options.y,
            options.unit,
            options.origin,
            0,
            kImprintObjectPlaceholder,
            kImprintGenerationPlaceholder,
            options.dateFormat,
            positions.dateOffset,
            positions.dateLength,
            options.timeFormat,
            positions.timeOffset,
            positions.timeLength,
            positions.zoneOffset,
            positions.zoneLength};
}

PDBArray* BuildImprintInfo(PDDocEx* document, const SealImprintOptions& options, const SealTextPositions& positions) {
    const auto values = ImprintInfoValues(options, positions);
    auto array = std::make_unique<PDBArray>(document);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Every value is written unsigned, the generation placeholder as a signed number.
        array->Append(new PDBInt(document, values[i], i == kImprintGenerationIndex));
    }
    return array.release();
}

// ---- SealAppearanceBuilder ----

SealAppearanceBuilder::SealAppearanceBuilder(PDDocProcesser& processer, int sealKind, int background, PDBaseObj* font)
    : m_processer(processer), m_sealKind(sealKind), m_background(background), m_font(font) {}

// Resource bytes are measured by their size, not by a terminating zero. expandEscapes is for
// templates that spell their line ends as escapes; the others are copied byte for byte.
std::string SealAppearanceBuilder::LoadTemplate(const char* name, bool expandEscapes) {
    std::uint64_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes(m_processer.LoadImageResource(name, &size, RT_RCDATA));
    const char* text = reinterpret_cast<const char*>(bytes.get());
    std::string out;
    if (expandEscapes)
        PDDocProcesser::ExpandLineEscapes(text, static_cast<std::size_t>(size), out);
    else
        out.assign(text, static_cast<std::size_t>(size));
    return out;
}

// The samples are not decoded here: they go on as stored, with FlateDecode named as their filter.
std::vector<std::uint8_t> SealAppearanceBuilder::LoadSamples(const char* name) {
    std::uint64_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes(m_processer.LoadImageResource(name, &size, RT_RCDATA));
    return std::vector<std::uint8_t>(bytes.get(), bytes.get() + size);
}

// The outermost form, which holds the frame under the name FRM. The given width and height are
// those of the unturned seal, and the caller owns the result.
PDBStream* SealAppearanceBuilder::BuildNormalAppearance(double width, double height, int rotation,
                                                        const SealTexts& texts) {
    PDBValuePtr frame(BuildFrame(rotation, width, height, texts));
    const std::string content = LoadTemplate(kNormalAppearance, false);
    // A quarter turn swaps the sides of the box: a seal of 205 by 26 points gets one 26 wide and
    // 205 high. BuildFrame makes the same swap, so both boxes agree.
    const bool turned = rotation == 90 || rotation == 270;
    PDBValuePtr appearance(m_processer.CreateFormXObject(content.data(), content.size(), turned ? height : width,
                                                         turned ? width : height, 1));
    auto* stream = static_cast<PDBStream*>(appearance.get());
    PDBDict* xobjects = ResourceDict(*stream, "XObject");
    xobjects->SetValue("FRM", static_cast<PDBStream*>(frame.release()));
    return static_cast<PDBStream*>(appearance.release());
}

PDBStream* SealAppearanceBuilder::BuildFrame(int rotation, double width, double height, const SealTexts& texts) {
    // The layers are built before the frame opens its own buffer, because the background and text
    // layers write their content through the same m_text. Built later, they would overwrite the
    // frame's content.
    PDBValuePtr n0(BuildBackgroundLayer(width, height));
    PDBValuePtr n2(BuildTextLayer(width, height, texts));
    PDBValuePtr n1(BuildBlankLayer());

    const long long w = Whole(width), h = Whole(height);
    std::string content;
    double frameWidth = width, frameHeight = height;
    switch (rotation) {
    case 0:
        content = LoadTemplate(kFrameRotation0, true);
        break;
    case 90:
        // The slots take whole numbers in template order. For a seal of 205 by 26 they are all 26
        // at 90 degrees, all 205 at 270, and 205 and 26 in turn at 180.
        content = FormatIntegerTemplate(LoadTemplate(kFrameRotation90, true), {h, h, h, h}, kFrameRotation90);
        std::swap(frameWidth, frameHeight);
        break;
    case 180:
        content =
            FormatIntegerTemplate(LoadTemplate(kFrameRotation180, true), {w, h, w, h, w, h, w, h}, kFrameRotation180);
        break;
    case 270:
        content = FormatIntegerTemplate(LoadTemplate(kFrameRotation270, true), {w, w, w, w}, kFrameRotation270);
        std::swap(frameWidth, frameHeight);
        break;
    default:
        break;
    }
    // The frame content is held to the text buffer's size like every other seal content.
    LVStringBuffer buffer(m_text.data(), m_text.size());
    buffer.AppendString(content);

    PDBValuePtr frame(m_processer.CreateFormXObject(buffer.GetBuffer(), static_cast<std::size_t>(buffer.GetLength()),
                                                    frameWidth, frameHeight, 1));
    PDBDict* xobjects = ResourceDict(*static_cast<PDBStream*>(frame.get()), "XObject");
    // One blank layer serves as both n1 and n3, so its plain pointer is kept after release for the
    // second store.
    auto* blank = static_cast<PDBStream*>(n1.release());
    xobjects->SetValue("n0", static_cast<PDBStream*>(n0.release()));
    xobjects->SetValue("n1", blank);
    xobjects->SetValue("n2", static_cast<PDBStream*>(n2.release()));
    xobjects->SetValue("n3", blank); // numbered by now: stored as a second reference
    return static_cast<PDBStream*>(frame.release());
}

PDBStream* SealAppearanceBuilder::BuildPicture(double width, double height) {
    // Checked first because the background indexes a table of three: 1 reads entry 0 and 3 reads
    // entry 2.
    if (m_background < 1 || m_background > 3) InvalidImprintType();
    const char* const* names = nullptr;
    if (m_sealKind == 2)
        names = kType2Pictures;
    else if (m_sealKind == 3)
        names = kType3Pictures;
    else
        BadImprintType();
    const std::vector<std::uint8_t> samples = LoadSamples(names[m_background - 1]);
    PDDocEx* document = DocumentOf(m_processer);
    PDBValuePtr picture(
        m_processer.CreateImageXObject(2 * width, 2 * height, samples.data(), samples.size(), "FlateDecode", nullptr));
    PDBDict* dict = static_cast<PDBStream*>(picture.get())->GetDict();
    dict->SetValue("DecodeParms", NewDecodeParms(document, 3, static_cast<int>(2 * width)));
    dict->SetName("ColorSpace", "DeviceRGB");
    // Background 1 is opaque and gets no soft mask; the other two take their transparency from
    // one.
    if (m_background == 2 || m_background == 3) dict->SetValue("SMask", BuildMask());
    return static_cast<PDBStream*>(picture.release());
}

PDBStream* SealAppearanceBuilder::BuildMask() {
    if (m_background < 2 || m_background > 3) InvalidImprintType();
    const char* name = nullptr;
    int columns = 0, rows = 0;
    if (m_sealKind == 2) {
        // The mask tables have no entry for background 1, hence the shift by two: background 2
        // reads entry 0.
        name = kType2Masks[m_background - 2];
        columns = kType2MaskWidth;
        rows = kType2MaskHeight;
    } else if (m_sealKind == 3) {
        name = kType3Masks[m_background - 2];
        columns = kType3MaskWidth;
        rows = kType3MaskHeight;
    } else {
        BadImprintType();
    }
    const std::vector<std::uint8_t> samples = LoadSamples(name);
    PDDocEx* document = DocumentOf(m_processer);
    PDBValuePtr mask(
        m_processer.CreateImageXObject(columns, rows, samples.data(), samples.size(), "FlateDecode", nullptr));
    PDBDict* dict = static_cast<PDBStream*>(mask.get())->GetDict();
    dict->SetName("ColorSpace", "DeviceGray");
    dict->SetValue("DecodeParms", NewDecodeParms(document, 1, columns));
    // Matte tells a viewer the color the picture's samples were already blended with, one number
    // per color component of the picture; three ones in DeviceRGB are white.
    dict->SetValue("Matte", NewNumberArray(document, {1, 1, 1}));
    return static_cast<PDBStream*>(mask.release());
}

// Puts the picture, which has two samples per point in each direction, into a form of the seal's
// own size under the name Im0.
PDBStream* SealAppearanceBuilder::BuildBackgroundLayer(double width, double height) {
    PDBValuePtr picture(BuildPicture(width, height));
    const std::string content =
        FormatIntegerTemplate(LoadTemplate(kPictureLayer, true), {Whole(width), Whole(height)}, kPictureLayer);
    LVStringBuffer buffer(m_text.data(), m_text.size());
    buffer.AppendString(content);
    PDBValuePtr layer(m_processer.CreateFormXObject(buffer.GetBuffer(), static_cast<std::size_t>(buffer.GetLength()),
                                                    width, height, 1));
    auto* stream = static_cast<PDBStream*>(layer.get());
    AddProcSet(*stream, "ImageC");
    ResourceDict(*stream, "XObject")->SetValue("Im0", static_cast<PDBStream*>(picture.release()));
    stream->GetDict()->SetName("Name", "FRM");
    // A form without Matrix uses the identity, so the layer is placed in the frame's own
    // coordinates.
    stream->GetDict()->RemoveKey("Matrix");
    return static_cast<PDBStream*>(layer.release());
}

PDBStream* SealAppearanceBuilder::BuildBlankLayer() {
    const std::string content = LoadTemplate(kBlankLayer, false);
    PDDocEx* document = DocumentOf(m_processer);
    // The zero size is a stand-by value: BBox is set to a fixed 100 by 100 below, so this layer
    // does not depend on the seal's size.
    PDBValuePtr layer(m_processer.CreateFormXObject(content.data(), content.size(), 0, 0, 1));
    PDBDict* dict = static_cast<PDBStream*>(layer.get())->GetDict();
    dict->SetValue("FormType", NewInt(document, 1));
    dict->SetValue("Matrix", NewNumberArray(document, {1, 0, 0, 1, 0, 0}));
    dict->SetValue("BBox", NewNumberArray(document, {0, 0, 100, 100}));
    return static_cast<PDBStream*>(layer.release());
}

// Composes the content piece by piece and notes where the three texts land. The offsets count
// bytes of this uncompressed content, so any change to the layer's bytes ahead of a text makes
// them wrong.
PDBStream* SealAppearanceBuilder::BuildTextLayer(double width, double height, const SealTexts& texts) {
    using Creator = KAVELMOR3161ImprintCreator;
    if (m_sealKind != 2 && m_sealKind != 3) BadImprintType();
    LVStringBuffer buffer(m_text.data(), m_text.size());
    SealTextPositions positions;
    // Each text's position is the buffer's length just before the text goes in.
    auto put = [&buffer](const std::string& text, std::uint32_t& offset, std::uint32_t& length) {
        offset = static_cast<std::uint32_t>(buffer.GetLength());
        buffer.AppendString(text);
        length = static_cast<std::uint32_t>(text.size());
    };
    const int zoneLength = static_cast<int>(std::min<std::size_t>(texts.zone.size(), 0x7FFFFFF));
    // Lengths are capped so that their sum fits an int: three times 134217727 plus the two blanks
    // is 402653183.
    auto lengthOf = [](const std::string& text) {
        return static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFF));
    };
    if (m_sealKind == 2) {
        // The header depends on whether the zone label has an odd or even length: 3 characters
        // take the first template, 6 the second.
        buffer.AppendString(LoadTemplate(zoneLength % 2 != 0 ? kType2HeaderOddZone : kType2HeaderEvenZone, false));
        // The padding goes in before put notes the offset, so the slot covers the date alone and
        // not the blanks in front of it.
        buffer.AppendBlanks(Creator::TextPadding(zoneLength, lengthOf(texts.date)));
        put(texts.date, positions.dateOffset, positions.dateLength);
        buffer.AppendString(LoadTemplate(kType2AfterDate, false));
        buffer.AppendBlanks(Creator::TextPadding(zoneLength, lengthOf(texts.time)));
        put(texts.time, positions.timeOffset, positions.timeLength);
        buffer.AppendString(LoadTemplate(kType2AfterTime, false));
        buffer.AppendBlanks(Creator::LastLinePadding(zoneLength));
        put(texts.zone, positions.zoneOffset, positions.zoneLength);
        buffer.AppendString(LoadTemplate(kType2Closing, false));
    } else {
        // The two ones are the blanks between the texts: a date of 10, a time of 8 and a zone of 3
        // characters make 10 + 1 + 8 + 1 + 3 = 23.
        const int lineLength = lengthOf(texts.date) + 1 + lengthOf(texts.time) + 1 + zoneLength;
        double g[Creator::kSingleLineGeometryCount];
        if (Creator::ComputeSingleLineGeometry(lineLength, g, Creator::kSingleLineGeometryCount) !=
            Creator::kSingleLineGeometryCount)
            throw KELDORException("error on create1linen2params", lv::kErrInternal);
        // Six geometry numbers fill nine slots, the first used three times and the fourth twice,
        // so the list must follow the template's order. The line's length has to be known before
        // this header is written, as the texts come after it.
        buffer.AppendString(FormatRealTemplate(
            LoadTemplate(kType3Header, true), std::vector<double>{g[0], g[1], g[0], g[2], g[0], g[3], g[3], g[4], g[5]},
            kType3Header));
        put(texts.date, positions.dateOffset, positions.dateLength);
        // The blank lies outside both slots, so replacing the date or the time leaves it in place.
        buffer.AppendString(" ");
        put(texts.time, positions.timeOffset, positions.timeLength);
        buffer.AppendString(" ");
        put(texts.zone, positions.zoneOffset, positions.zoneLength);
        buffer.AppendString(LoadTemplate(kType3Closing, false));
    }

    PDBValuePtr layer(m_processer.CreateFormXObject(buffer.GetBuffer(), static_cast<std::size_t>(buffer.GetLength()),
                                                    width, height, 1));
    auto* stream = static_cast<PDBStream*>(layer.get());
    AddProcSet(*stream, "Text");
    if (m_font != nullptr) ResourceDict(*stream, "Font")->SetValue("T1_0", m_font);
    // Recorded once the layer exists, so an exception before this keeps the earlier values.
    // m_textLayer does not own the stream; ownership goes to the caller with the return.
    m_positions = positions;
    m_textLayer = stream;
    return static_cast<PDBStream*>(layer.release());
}

} // namespace keldorpdf
