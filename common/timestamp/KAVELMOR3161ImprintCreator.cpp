/*
 * Writes the PDF drawing operators of a stamp's text and picture layers into one buffer that every
 * build starts over. For a new stamp the current time is formatted as date and time, masked, and
 * passed to BuildTextContent, which chooses the layout by seal kind. The three-line layout places
 * its texts with fixed headers and counted blanks, while the one-line layout computes clip box,
 * font size and start from the number of characters.
 */
#include "KAVELMOR3161ImprintCreator.h"

#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVStringBuffer.h"

#include <charconv>
#include <cstring>

namespace {

// Text lengths here are a few dozen bytes at most; larger ones saturate instead of wrapping.
int LengthOf(std::string_view text) { return text.size() > 0x7FFFFFF ? 0x7FFFFFF : static_cast<int>(text.size()); }

// The placeholder of a formatted text: every letter and digit becomes "#".
std::string Placeholder(const std::string& text) {
    const char* masked = LVTimeUtil::MaskText('#', text.c_str());
    return masked != nullptr ? std::string(masked) : std::string();
}

} // namespace

KAVELMOR3161ImprintCreator::KAVELMOR3161ImprintCreator() : m_buffer(new std::uint8_t[kBufferSize]) {}

KAVELMOR3161ImprintCreator::~KAVELMOR3161ImprintCreator() { delete[] m_buffer; }

const std::uint8_t* KAVELMOR3161ImprintCreator::BuildTextLayerContent(const char* zoneLabel, int zoneOffsetMinutes,
                                                                      const std::int32_t* imprintInfo,
                                                                      std::size_t count, std::size_t* length) {
    // Index 12 is the highest one read, so 13 values are the least that will do. The buffer is
    // answered uncleared and may still hold the previous content, so callers must go by the
    // length.
    if (imprintInfo == nullptr || count <= kTimeFormatIndex) {
        if (length != nullptr) *length = 0;
        return m_buffer;
    }
    // One clock reading serves both texts; with two, a stamp made at midnight could pair the old
    // date with the new time.
    const std::int64_t now = LVTimeUtil::GetAdjustedNow();
    const int offsetSeconds = zoneOffsetMinutes * 60;
    std::string date, time;
    LVDateAndTimeFormat::FormatDate(now, offsetSeconds, imprintInfo[kDateFormatIndex], date);
    LVDateAndTimeFormat::FormatTime(now, offsetSeconds, imprintInfo[kTimeFormatIndex], time);
    return BuildTextContent(imprintInfo[kSealKindIndex], Placeholder(date), Placeholder(time),
                            zoneLabel != nullptr ? std::string_view(zoneLabel) : std::string_view(), length);
}

const std::uint8_t* KAVELMOR3161ImprintCreator::BuildTextContent(int sealKind, std::string_view date,
                                                                 std::string_view time, std::string_view zone,
                                                                 std::size_t* length) {
    if (length != nullptr) *length = 0;
    LVStringBuffer out(m_buffer, kBufferSize);
    const int zoneLength = LengthOf(zone);
    if (sealKind == 2) {
        // Header and padding must follow the same parity of the zone label: an odd label starts at
        // x 3 and centres on 13 cells, an even one at x 5.4 on 12.
        out.AppendString(zoneLength % 2 != 0 ? kType2HeaderOdd : kType2HeaderEven);
        out.AppendBlanks(TextPadding(zoneLength, LengthOf(date)));
        out.AppendString(date);
        out.AppendString(kType2AfterDate);
        out.AppendBlanks(TextPadding(zoneLength, LengthOf(time)));
        out.AppendString(time);
        out.AppendString(kType2AfterTime);
        out.AppendBlanks(LastLinePadding(zoneLength));
        out.AppendString(zone);
        out.AppendString(kType2Closing);
    } else if (sealKind == 3) {
        // The two ones are the blanks between the texts: a date of 10, a time of 8 and a label of
        // 6 characters make 26.
        const int lineLength = LengthOf(date) + 1 + LengthOf(time) + 1 + zoneLength;
        out.AppendString(FormatSingleLineHeader(lineLength));
        out.AppendString(date);
        out.AppendByte(' ');
        out.AppendString(time);
        out.AppendByte(' ');
        out.AppendString(zone);
        out.AppendString(kType3Closing);
    }
    if (length != nullptr) *length = static_cast<std::size_t>(out.GetLength());
    return m_buffer;
}

const std::uint8_t* KAVELMOR3161ImprintCreator::BuildPictureContent(int width, int height, std::size_t* length) {
    if (length != nullptr) *length = 0;
    LVStringBuffer out(m_buffer, kBufferSize);
    out.AppendString("q\n\rq\n\r");
    out.AppendString(std::to_string(width));
    out.AppendString(" 0 0 ");
    out.AppendString(std::to_string(height));
    out.AppendString(" 0 0 cm\n\r/Im0 Do\n\r\n\rQ\n\rQ\n\r");
    if (length != nullptr) *length = static_cast<std::size_t>(out.GetLength());
    return m_buffer;
}

int KAVELMOR3161ImprintCreator::TextPadding(int zoneLength, int textLength) {
    // Computed wide: a hostile length must not overflow; C++ division truncates toward zero.
    const std::int64_t v = static_cast<std::int64_t>(zoneLength % 2) - textLength + 12;
    // A label of 6 and a date of 10 characters give (0 - 10 + 12) / 2 = 1 blank; a label of 5 and
    // a time of 8 give 5 / 2 = 2.
    return static_cast<int>(v / 2);
}

int KAVELMOR3161ImprintCreator::LastLinePadding(int zoneLength) {
    std::int64_t m = 6 - static_cast<std::int64_t>(zoneLength);
    // An odd remainder is raised to the next even number, also below zero: a label of 11 gives -5,
    // then -4, and -4 / 2 + 3 = 1 blank. From 12 characters on the result is 0 or less.
    if (m % 2 != 0) m += 1;
    const std::int64_t n = m / 2 + 3;
    return n >= 23 ? 0 : static_cast<int>(n);
}

int KAVELMOR3161ImprintCreator::ComputeSingleLineGeometry(int lineLength, double* values, int count) {
    if (values == nullptr || count < kSingleLineGeometryCount) ThrowLVException(-1);
    // A line of 21 characters needs no correction. Each further one moves the left edge 2.5 to the
    // left and widens the clip by 5.5: for 26, k is -5, the edge 47, the outer width 148.5, and j,
    // truncated toward zero, is -2.
    const int k = 21 - lineLength;
    const int j = k / 2;
    values[0] = 59.5 + 2.5 * k;
    values[1] = 121.0 - 5.5 * k;
    values[2] = 119.0 - 5.5 * k;
    values[3] = 8.8557 + 0.0342 * j;
    values[4] = 61.5 + 2.5 * k;
    values[5] = 15.0599 - 0.0114 * j;
    return kSingleLineGeometryCount;
}

std::string KAVELMOR3161ImprintCreator::FormatReal(double value) {
    char text[64];
    // to_chars writes no terminating zero, so the string is built up to the end pointer. A value
    // too long for the array falls back to zero.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return "0.000000";
    return std::string(text, result.ptr);
}

std::string KAVELMOR3161ImprintCreator::FormatSingleLineHeader(int lineLength) {
    double g[kSingleLineGeometryCount];
    ComputeSingleLineGeometry(lineLength, g, kSingleLineGeometryCount);
    // The nine conversions of the format, in order.
    const double arguments[] = {g[0], g[1], g[0], g[2], g[0], g[3], g[3], g[4], g[5]};
    std::string out;
    std::size_t next = 0;
    for (const char* p = kType3HeaderFormat; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'f') {
            // The index is not checked against the table, so a %f added to the format needs its
            // own entry in arguments.
            out += FormatReal(arguments[next++]);
            ++p;
            continue;
        }
        out += *p;
    }
    return out;
}
