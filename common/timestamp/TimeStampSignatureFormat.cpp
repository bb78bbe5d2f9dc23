#include "TimeStampSignatureFormat.h"

#include "BinaryTextConverter.h"
#include "ByteRangeManager.h"
#include "LVDateAndTimeFormat.h"
#include "LVException.h"
#include "LVResultCodes.h"
#include "keldor.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace lvsig {

namespace {

void AppendLittleEndian(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Decodes whole digit pairs (a trailing odd digit is left); raises LVException 8000 at a non-hex digit.
std::vector<std::uint8_t> DecodeDigits(std::string_view digits) { return lvhex::Decode(std::string(digits)); }

[[noreturn]] void SlotNotFound() { ThrowLVException(lv::kErrSealTextNotFound); }

std::size_t SkipLineBreaks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
        ++at;
    return at;
}

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ')
        ++at;
    return at;
}

// After an operator: line breaks, "(", blanks, then "#" is the slot.
std::size_t SlotAfterOperator(std::string_view text, std::string_view op, std::size_t from) {
    std::size_t at = text.find(op, from);
    if (at == std::string_view::npos) SlotNotFound();
    at = SkipLineBreaks(text, at + op.size());
    if (at >= text.size() || text[at] != '(') SlotNotFound();
    at = SkipBlanks(text, at + 1);
    if (at >= text.size() || text[at] != '#') SlotNotFound();
    return at;
}

int ToInt(std::size_t v) {
    if (v > static_cast<std::size_t>(INT_MAX)) SlotNotFound();
    return static_cast<int>(v);
}

} // namespace

std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void CheckFieldName(std::size_t length) {
    if (length > kMaxFieldNameBytes) ThrowLVException(lv::kErrFieldUnreadable);
}

const char* SelectBuildPropertiesKey(bool hasPropUnderscoreBuild, bool hasPropBuild) {
    if (hasPropUnderscoreBuild) return "Prop_Build";
    return hasPropBuild ? "PropBuild" : nullptr;
}

bool DecodeContentsHeader(std::string_view digits, ContentsHeader& out) {
    if (digits.size() < kHeaderDigits) return false;
    std::vector<std::uint8_t> b = DecodeDigits(digits.substr(0, kHeaderDigits));
    ContentsHeader h{static_cast<std::int32_t>(ReadLittleEndian32(b.data())),
                     static_cast<std::int32_t>(ReadLittleEndian32(b.data() + 4))};
    if (h.kind == 3 && h.subKind == 0) h.kind = 0;
    out = h;
    return true;
}

ContentsKind ClassifyContents(const ContentsHeader& header) {
    if (header.kind == 1) return ContentsKind::Legacy;
    if (header.kind == 2 && header.subKind == 0) return ContentsKind::Rfc3161Token;
    if (header.kind == 3 && header.subKind == 0) return ContentsKind::DocTimeStamp;
    return ContentsKind::Unsupported;
}

std::uint32_t MaxTokenLengthFor(std::size_t placeholderDigits) {
    const std::size_t fixed = kHeaderDigits + kTokenLengthDigits;
    if (placeholderDigits < fixed) return 0;
    return static_cast<std::uint32_t>(std::min<std::size_t>(kMaxTokenLength, (placeholderDigits - fixed) / 2));
}

std::uint32_t DecodeTokenLength(std::string_view digits) {
    if (digits.size() < kTokenLengthDigits) return 0;
    std::vector<std::uint8_t> b = DecodeDigits(digits.substr(0, kTokenLengthDigits));
    return ReadLittleEndian32(b.data());
}

bool ReadRfc3161Token(std::string_view contentsDigits, std::vector<std::uint8_t>& token) {
    token.clear();
    const std::size_t fixed = kHeaderDigits + kTokenLengthDigits;
    std::uint32_t length = 0;
    try {
        if (contentsDigits.size() < fixed) return false;
        length = DecodeTokenLength(contentsDigits.substr(kHeaderDigits));
        // Taken only when it lies inside the placeholder: never read past the hole.
        if (length < 1 || length > MaxTokenLengthFor(contentsDigits.size())) return false;
        token = DecodeDigits(contentsDigits.substr(fixed, 2 * static_cast<std::size_t>(length)));
    } catch (const LVException&) {
        token.clear();
        return false;
    }
    return true;
}

bool BuildRfc3161Contents(const std::uint8_t* token, std::size_t length, std::size_t placeholderDigits,
                          std::string& out) {
    if (token == nullptr || length == 0 || length > MaxTokenLengthFor(placeholderDigits)) return false;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(12 + length);
    AppendLittleEndian(bytes, 2);
    AppendLittleEndian(bytes, 0);
    AppendLittleEndian(bytes, static_cast<std::uint32_t>(length));
    bytes.insert(bytes.end(), token, token + length);
    out = lvhex::Encode(bytes.data(), bytes.size());
    out.resize(placeholderDigits, '0');
    return true;
}

int LegacyRecordVersion(int formatMajor, int formatMinor) {
    if (formatMajor == 0) return 1;
    if (formatMajor == 1) {
        if (formatMinor == 0) return 2;
        if (formatMinor == 1) return 3;
        if (formatMinor == 2) return 4;
    }
    return 0;
}

LegacyContentsLayout GetLegacyContentsLayout(int subKind) {
    LegacyContentsLayout layout{};
    layout.partA = LegacyRecordVersion(1, subKind) == 4 ? 38 : 12;
    layout.partB = subKind == 0 ? 28 : subKind == 1 ? 20 : 24;
    layout.serverRecord = 32;
    layout.signatureBlock = 256;
    layout.checkBlock = 256;
    layout.checkDigest = 20;
    return layout;
}

unsigned ReadDERLength(const std::uint8_t* bytes, std::size_t available, unsigned& fieldSize) {
    if (bytes == nullptr || available < 2 || bytes[0] != 0x30) ThrowLVException(lv::kErrBadDerLength);
    std::uint8_t first = bytes[1];
    if (first < 0x80) {
        fieldSize = 1;
        return first;
    }
    unsigned n = first & 0x7F;
    // More than four length bytes cannot describe anything a placeholder holds.
    if (n > 4 || available < 2 + static_cast<std::size_t>(n)) ThrowLVException(lv::kErrBadDerLength);
    unsigned length = 0;
    for (unsigned i = 0; i < n; ++i)
        length = (length << 8) | bytes[2 + i];
    fieldSize = n + 1;
    return length;
}

bool ReadDocTimeStampToken(std::string_view contentsDigits, std::vector<std::uint8_t>& token) {
    token.clear();
    try {
        std::vector<std::uint8_t> bytes = DecodeDigits(contentsDigits);
        unsigned fieldSize = 0;
        std::uint64_t content = ReadDERLength(bytes.data(), bytes.size(), fieldSize);
        std::uint64_t total = 1 + static_cast<std::uint64_t>(fieldSize) + content;
        if (total > bytes.size()) return false;
        bytes.resize(static_cast<std::size_t>(total));
        token.swap(bytes);
    } catch (const LVException&) {
        return false;
    }
    return true;
}

bool GetOwnStampContentsSpan(const LVByteRangeArray& ranges, bool lowerByOne, ContentsSpan& out) {
    if (ranges.size() < 2) return false;
    std::vector<std::uint64_t> pairs = ranges.ToPairs();
    ByteRangeManager manager(pairs.data(), pairs.size());
    ByteRangeManager::Gap gap{};
    if (!manager.GetGapAfter(1, gap)) return false;
    std::int64_t length = static_cast<std::int64_t>(gap.length) - (lowerByOne ? 1 : 0);
    std::int64_t digits = length - 1; // the hole starts with "<"
    if (digits < 1) return false;
    out.position = static_cast<std::int64_t>(gap.start) + 1;
    out.digits = digits;
    out.bytes = digits / 2;
    return true;
}

bool GetDocTimeStampContentsSpan(const LVByteRangeArray& ranges, ContentsSpan& out) {
    if (ranges.size() < 2) return false;
    std::int64_t firstLength = ranges[0].GetLength();
    std::int64_t secondOffset = ranges[1].GetOffset();
    // Both come from the file: compare before subtracting so that huge values cannot overflow.
    if (firstLength < 0 || secondOffset < 0 || secondOffset - firstLength < 3) return false;
    std::int64_t digits = secondOffset - firstLength - 2;
    out.position = firstLength + 1;
    out.digits = digits;
    out.bytes = digits / 2;
    return true;
}

int ComputeVRIKeyFromDigits(std::string_view digits, std::int64_t bytes, std::string& out) {
    if (bytes < 0 || static_cast<std::uint64_t>(bytes) * 2 > digits.size()) return lv::kErrBadArgument;
    std::vector<std::uint8_t> data = DecodeDigits(digits.substr(0, static_cast<std::size_t>(bytes) * 2));
    KELDORHashHandle ctx = nullptr;
    int rc = KELDORHashInitEx(&ctx, KELDOR_HASH_SHA1);
    if (rc != KELDOR_OK) return rc;
    rc = KELDORHashUpdateEx(ctx, data.data(), data.size());
    if (rc != KELDOR_OK) {
        KELDORHashFinalEx(ctx, nullptr);
        return rc;
    }
    DigestRecord record{};
    rc = KELDORHashFinalEx(ctx, &record);
    if (rc != KELDOR_OK) return rc;
    out = lvhex::Encode(record.digest, std::min<std::size_t>(record.length, sizeof record.digest));
    return 1;
}

std::string EncodeSealLayerHex(const std::uint8_t* data, std::size_t length) {
    std::string digits = lvhex::Encode(data, length);
    std::string out;
    out.reserve(digits.size() + digits.size() / 64 + 1);
    for (std::size_t i = 0; i < digits.size(); i += 64) {
        out.append(digits, i, 64);
        if (i + 64 <= digits.size()) out.push_back('\n');
    }
    out.push_back('>');
    return out;
}

bool SealLayerSignedPieces(std::uint64_t length, std::uint64_t dateOffset, std::uint64_t dateLength,
                           std::uint64_t timeOffset, std::uint64_t timeLength, SealLayerPiece pieces[3]) {
    // Differences only: no sum can wrap.
    if (dateOffset > length || dateLength > length - dateOffset) return false;
    const std::uint64_t afterDate = dateOffset + dateLength;
    if (timeOffset < afterDate || timeOffset > length || timeLength > length - timeOffset) return false;
    const std::uint64_t afterTime = timeOffset + timeLength;
    pieces[0] = SealLayerPiece{0, dateOffset};
    pieces[1] = SealLayerPiece{afterDate, timeOffset - afterDate};
    pieces[2] = SealLayerPiece{afterTime, length - afterTime};
    return true;
}

void LocateSealTextSlots(const char* content, int mode, int zoneOffsetSeconds, int dateFormatNo, int timeFormatNo,
                         int& dateSlot, int& timeSlot, int& end) {
    if (content == nullptr || (mode != 0 && mode != 1)) SlotNotFound();
    std::string_view text(content);
    std::size_t date = SlotAfterOperator(text, "Tm", 0);
    if (mode == 0) {
        std::int64_t now = LVTimeUtil::GetAdjustedNow();
        std::string dateText, timeText;
        LVDateAndTimeFormat::FormatDate(now, zoneOffsetSeconds, dateFormatNo, dateText);
        LVDateAndTimeFormat::FormatTime(now, zoneOffsetSeconds, timeFormatNo, timeText);
        std::size_t time = date + dateText.size() + 1;
        std::size_t stop = time + timeText.size() + 1;
        ToInt(stop);
        dateSlot = ToInt(date);
        timeSlot = ToInt(time);
        end = ToInt(stop);
        return;
    }
    std::size_t time = SlotAfterOperator(text, "TD", date);
    std::size_t open = text.find('(', time);
    if (open == std::string_view::npos) SlotNotFound();
    std::size_t stop = SkipBlanks(text, open + 1);
    ToInt(stop);
    dateSlot = ToInt(date);
    timeSlot = ToInt(time);
    end = ToInt(stop);
}

const char* MakeDatePadding(int dateFormatNo, const std::string& dateText) {
    thread_local char buffer[22];
    std::int64_t v = (dateFormatNo & 1) + 12 - static_cast<std::int64_t>(dateText.size());
    std::size_t count = (v < 0 || v >= 40) ? 0 : static_cast<std::size_t>(v / 2);
    std::memset(buffer, ' ', count);
    buffer[count] = '\0';
    return buffer;
}

const char* MakeTimePadding(int timeTextLength) {
    thread_local char buffer[25];
    std::int64_t d = 6 - static_cast<std::int64_t>(timeTextLength);
    if (d % 2 != 0) d += 1;
    std::int64_t n = d / 2 + 3;
    std::size_t count = (n < 0 || n >= 23) ? 0 : static_cast<std::size_t>(n);
    std::memset(buffer, ' ', count);
    buffer[count] = '\0';
    return buffer;
}

} // namespace lvsig
