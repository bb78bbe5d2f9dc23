// The appearance of a visible time stamp's seal: the normal appearance drawing the frame /FRM,
// whose four layers are the picture (n0), a blank (n1, also n3) and the seal text (n2), all made
// from the templates of the resource library keldorimprt; and the /ImprintInfo array that records
// where the seal's variable texts lie in n2.
//
// Use: one SealAppearanceBuilder per seal. BuildNormalAppearance makes every object; afterwards
// GetTextLayer and GetTextPositions give the seal text stream and its text positions, which the
// writer patches with the token's time and BuildImprintInfo records.
//
// Contract:
//  - The processer's LoadImageResource reads every template; its builders make the objects. The
//    processer and its document must outlive the builder. The layers are numbered objects of the
//    document once they are stored in a frame; the answered appearance and frame streams are
//    free-standing until the caller stores them (the document deletes what it numbered).
//  - The font is the Courier font of /AcroForm /DR, a numbered object, referenced by n2 as /T1_0.
//  - Failures raise and leave no seal behind that lacks its picture: a missing or unloadable
//    template KAVELMORFormatException 3133 (texts of LoadImageResource), a template whose format
//    asks for what it is not given KAVELMORFormatException 3133 "resource name %s has a bad
//    format in keldorimprt.dll", a background outside 1..3 (picture) or 2..3 (mask)
//    KAVELMORFormatException "invalid imprint type" (1000), a seal kind other than 2 or 3
//    KELDORException "bad imprint type" (1000), a content beyond 1279 bytes KELDORException
//    "LVStringBuffer error" (1000). Objects built before a failure may stay numbered in the
//    document; the caller abandons the document then.
#ifndef PDFTS_SEALAPPEARANCE_H
#define PDFTS_SEALAPPEARANCE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class PDBArray;
class PDBaseObj;
class PDBStream;
class PDDocEx;
class PDDocProcesser;

namespace keldorpdf {

struct LibraryZone;
class RangeDigest;

// Seal sizes in points; KELDORException "bad imprint type" (1000) for another kind.
void GetSealSize(int sealKind, double& width, double& height);

// The three texts a seal shows.
struct SealTexts {
    std::string date;
    std::string time;
    std::string zone;
};

// The seal texts at time (UTC seconds) in the zone: date and time in the seal's formats (1..15,
// 1..4), and the zone's label.
SealTexts MakeSealTexts(std::int64_t time, const LibraryZone& zone, int dateFormat, int timeFormat);

// Offsets (in the data of the seal text stream) and lengths of the three texts.
struct SealTextPositions {
    std::uint32_t dateOffset = 0;
    std::uint32_t dateLength = 0;
    std::uint32_t timeOffset = 0;
    std::uint32_t timeLength = 0;
    std::uint32_t zoneOffset = 0;
    std::uint32_t zoneLength = 0;
};

// Whether the three slots lie inside data of dataLength bytes, each after the one before and none
// overlapping the next (positions from /ImprintInfo come from a file: check them before use).
bool SealTextSlotsFit(const SealTextPositions& positions, std::uint64_t dataLength);
// Writes the texts over their slots of the seal text stream's data (the token's time over the
// texts written when the seal was built). Nothing moves: a text of another length than its slot,
// or slots that do not fit data, raise KELDORException "seal text does not fit its slot" (1000)
// and leave data untouched.
void ReplaceSealTexts(std::string& data, const SealTextPositions& positions, const SealTexts& texts);

// Feeds data without the date text [dateOffset, +dateLength) and the time text [timeOffset,
// +timeLength) into digest: what a visible stamp's token covers of its seal text stream besides
// the byte ranges (those texts are written after the token). False when the slots do not lie in
// data in that order, or the digest refuses the bytes.
bool FeedSealTextLayer(RangeDigest& digest, const std::uint8_t* data, std::uint64_t length, std::uint64_t dateOffset,
                       std::uint64_t dateLength, std::uint64_t timeOffset, std::uint64_t timeLength);

// The seal options that /ImprintInfo records (the SealOptions of a creation request).
struct SealImprintOptions {
    std::uint32_t sealKind = 0;
    std::uint32_t background = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t unit = 0;
    std::uint32_t origin = 0;
    std::uint32_t dateFormat = 0;
    std::uint32_t timeFormat = 0;
};

// /ImprintInfo: 17 integers. Elements 7 and 8 are the placeholders of the seal text stream's
// object number (4294967295) and generation (65535) that the writer patches in the file.
inline constexpr std::size_t kImprintInfoSize = 17;
inline constexpr std::uint32_t kImprintObjectPlaceholder = 4294967295u;
inline constexpr std::uint32_t kImprintGenerationPlaceholder = 65535u;
inline constexpr std::size_t kImprintObjectIndex = 7;
inline constexpr std::size_t kImprintGenerationIndex = 8;
std::array<std::uint32_t, kImprintInfoSize> ImprintInfoValues(const SealImprintOptions& options,
                                                              const SealTextPositions& positions);
// The array of ImprintInfoValues, free-standing (the caller stores it).
PDBArray* BuildImprintInfo(PDDocEx* document, const SealImprintOptions& options, const SealTextPositions& positions);

class SealAppearanceBuilder {
public:
    static constexpr std::size_t kTextBufferSize = 1280;

    // sealKind 2 or 3; background 1 opaque, 2 transparent, 3 semi-transparent.
    SealAppearanceBuilder(PDDocProcesser& processer, int sealKind, int background, PDBaseObj* font);
    SealAppearanceBuilder(const SealAppearanceBuilder&) = delete;
    SealAppearanceBuilder& operator=(const SealAppearanceBuilder&) = delete;

    // The normal appearance of a seal of width x height points (the seal's own size) on a page of
    // that rotation: its /BBox is [0 0 width height], [0 0 height width] for 90 and 270.
    PDBStream* BuildNormalAppearance(double width, double height, int rotation, const SealTexts& texts);
    // /FRM: the four layers turned for the rotation (another rotation: an empty content).
    PDBStream* BuildFrame(int rotation, double width, double height, const SealTexts& texts);
    // n0: the picture /Im0 (with its soft mask for backgrounds 2 and 3) over the seal.
    PDBStream* BuildBackgroundLayer(double width, double height);
    // n1 and n3.
    PDBStream* BuildBlankLayer();
    // n2: the texts laid out by the seal kind's templates; kept with their positions.
    PDBStream* BuildTextLayer(double width, double height, const SealTexts& texts);

    PDBStream* GetTextLayer() const { return m_textLayer; }
    const SealTextPositions& GetTextPositions() const { return m_positions; }

private:
    std::string LoadTemplate(const char* name, bool expandEscapes);
    std::vector<std::uint8_t> LoadSamples(const char* name);
    PDBStream* BuildPicture(double width, double height);
    PDBStream* BuildMask();

    PDDocProcesser& m_processer;
    int m_sealKind;
    int m_background;
    PDBaseObj* m_font;
    PDBStream* m_textLayer = nullptr;
    SealTextPositions m_positions;
    std::array<std::uint8_t, kTextBufferSize> m_text{};
};

// A template's "%d" (FormatIntegerTemplate) or "%f" (FormatRealTemplate, six decimals whatever the
// locale) conversions filled in order; "%%" is a percent sign. Any other conversion, or more
// conversions than arguments, raises KAVELMORFormatException 3133 naming the template: the
// templates come from outside this library and never steer a printf.
std::string FormatIntegerTemplate(const std::string& format, const std::vector<long long>& integers, const char* name);
std::string FormatRealTemplate(const std::string& format, const std::vector<double>& reals, const char* name);

} // namespace keldorpdf

#endif
