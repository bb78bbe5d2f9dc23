// The bytes of a visible time stamp's seal text layer (n2) and of its picture layer (n0).
//
// The layer is written before the token exists, so its date and time are placeholders of the
// final texts' length (every letter and digit replaced by "#"); after the token arrives they are
// overwritten in place. Whoever finds them again (LocateSealTextSlots) relies on this layout to
// the byte: the date follows "Tm", "(" and blanks; on the three-line seal the time line follows
// "TD". Change nothing here without changing that search.
//
// Contract:
//  - A creator owns one 1280-byte buffer. Every Build... call writes its content from the start of
//    that buffer and answers the buffer with the content's length: consume a content before the
//    same creator builds the next one. The buffer lives as long as the creator.
//  - A content that does not fit into 1279 bytes raises KELDORException "LVStringBuffer error"
//    (1000) and answers nothing.
//  - Seal kind 2 is the three-line seal, 3 the one-line seal; any other kind gives an empty content
//    (length 0), from which the caller makes an empty layer.
//  - The padding and geometry rules are shared with the library's seal appearance, which lays out
//    the same texts from its own templates.
#ifndef COMMON_TIMESTAMP_KAVELMOR3161IMPRINTCREATOR_H
#define COMMON_TIMESTAMP_KAVELMOR3161IMPRINTCREATOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KAVELMOR3161ImprintCreator {
public:
    static constexpr std::size_t kBufferSize = 1280;
    // Where the seal's numbers sit among the 17 /ImprintInfo values.
    static constexpr std::size_t kSealKindIndex = 0;
    static constexpr std::size_t kDateFormatIndex = 9;
    static constexpr std::size_t kTimeFormatIndex = 12;
    static constexpr int kSingleLineGeometryCount = 6;

    // The fixed pieces of the three-line content (\\r is a PDF string escape, two characters).
    static constexpr std::string_view kType2HeaderOdd =
        "q\n1 12 289.917 32.0435 re\nW* n\nq\n1 0 0 1 1 12 cm\n1 1 287.917 30.0435 re\nW n\n1 0 0 1 -1 -12 cm\n"
        "0 g\n1 i \n/RelativeColorimetric ri\nBT\n/T1_0 1 Tf\n8.1345 0 0 8.1345 3 33.4861 Tm\n(";
    static constexpr std::string_view kType2HeaderEven =
        "q\n3.4 12 290 32 re\nW* n\nq\n1 0 0 1 3.4 12 cm\n1 1 288 30 re\nW n\n1 0 0 1 -3.4 -12 cm\n"
        "0 g\n1 i \n/RelativeColorimetric ri\nBT\n/T1_0 1 Tf\n8.1345 0 0 8.1345 5.4 33.4426 Tm\n(";
    static constexpr std::string_view kType2AfterDate = "\\r)Tj\n0 -1.052 TD\n(";
    static constexpr std::string_view kType2AfterTime = "\\r)Tj\nT*\n(";
    static constexpr std::string_view kType2Closing = " )Tj\nET\nQ Q \n";
    // The one-line content: its header format (nine reals, see ComputeSingleLineGeometry) and end.
    static constexpr const char* kType3HeaderFormat =
        "q\r%f 5 %f 26 re\rW* n\rq\r1 0 0 1 %f 5 cm\r1 1 %f 24 re\rW n\r1 0 0 1 -%f -5 cm\r0 g\r1 i \r"
        "/RelativeColorimetric ri\rBT\r/T1_0 1 Tf\r%f 0 0 %f %f %f Tm\r(";
    static constexpr std::string_view kType3Closing = " )Tj\rET\rQ Q \r";

    KAVELMOR3161ImprintCreator();
    virtual ~KAVELMOR3161ImprintCreator();
    KAVELMOR3161ImprintCreator(const KAVELMOR3161ImprintCreator&) = delete;
    KAVELMOR3161ImprintCreator& operator=(const KAVELMOR3161ImprintCreator&) = delete;

    // The n2 content of a stamp being made: placeholders of the current time's date and time in
    // the zone (offset in minutes), in the formats of imprintInfo[9] and [12], and the zone label
    // unchanged. imprintInfo holds count values (17 for a stamp); fewer than 13 give an empty
    // content.
    const std::uint8_t* BuildTextLayerContent(const char* zoneLabel, int zoneOffsetMinutes,
                                              const std::int32_t* imprintInfo, std::size_t count, std::size_t* length);
    // The same content for given texts (placeholders or final texts alike).
    const std::uint8_t* BuildTextContent(int sealKind, std::string_view date, std::string_view time,
                                         std::string_view zone, std::size_t* length);
    // The n0 content: the picture /Im0 scaled to width x height points.
    const std::uint8_t* BuildPictureContent(int width, int height, std::size_t* length);

    // Blanks before a date or time text of textLength characters on the three-line seal: the lines
    // are centred on 12 character cells, 13 when the zone label's length is odd. 0 or less: none.
    static int TextPadding(int zoneLength, int textLength);
    // Blanks before the zone label on the third line (6 for an empty label, 1 for 11 characters).
    static int LastLinePadding(int zoneLength);
    // The one-line seal's geometry for a line of lineLength characters, in this order: clip box
    // left edge, outer clip width, inner clip width, font size, text start x, baseline y. Writes
    // six values and answers 6; a count below 6 raises LVException -1 and writes nothing.
    static int ComputeSingleLineGeometry(int lineLength, double* values, int count);
    // The one-line seal's header: kType3HeaderFormat filled from the geometry of lineLength.
    static std::string FormatSingleLineHeader(int lineLength);
    // A real as the header writes it: six decimals, whatever the process locale.
    static std::string FormatReal(double value);

private:
    std::uint8_t* m_buffer;
};

#endif
