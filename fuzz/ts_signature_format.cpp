// Fuzz target: the readers of a signature's "/Contents" digits (own header, RFC 3161 token, document
// time stamp DER element), the spans found from "/ByteRange" values and the seal layer's text slots.
// The whole input is the digit text; its leading bytes double as the byte ranges and the slot
// finder's parameters, and the seal content text is what follows them.
#include "FuzzInput.h"
#include "LVException.h"
#include "MfcExceptions.h"
#include "TimeStampSignatureFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace lvsig;

namespace {

void ReadContents(std::string_view digits) {
    ContentsHeader header;
    try {
        if (DecodeContentsHeader(digits, header) && ClassifyContents(header) == ContentsKind::Legacy)
            GetLegacyContentsLayout(header.subKind).TotalBytes();
    } catch (const LVException&) {
    }
    try {
        DecodeTokenLength(digits.substr(digits.size() < kHeaderDigits ? digits.size() : kHeaderDigits));
    } catch (const LVException&) {
    }

    std::vector<std::uint8_t> token;
    if (ReadRfc3161Token(digits, token)) {
        // What was read fits the hole, and writing it back into a hole of the same size reads the same.
        if (token.empty() || token.size() > MaxTokenLengthFor(digits.size())) std::abort();
        std::string rebuilt;
        if (!BuildRfc3161Contents(token.data(), token.size(), digits.size(), rebuilt)) std::abort();
        std::vector<std::uint8_t> again;
        if (!ReadRfc3161Token(rebuilt, again) || again != token) std::abort();
    } else if (!token.empty()) {
        std::abort();
    }

    if (ReadDocTimeStampToken(digits, token)) {
        // The token is exactly one DER element, inside the decoded digits.
        unsigned fieldSize = 0;
        unsigned length = ReadDERLength(token.data(), token.size(), fieldSize);
        if (1 + static_cast<std::uint64_t>(fieldSize) + length != token.size() || token.size() > digits.size() / 2)
            std::abort();
    } else if (!token.empty()) {
        std::abort();
    }

    std::string key;
    try {
        ComputeVRIKeyFromDigits(digits, static_cast<std::int64_t>(digits.size() / 2), key);
    } catch (const LVException&) {
    }
}

void ReadSpans(FuzzInput& in) {
    std::int64_t values[8];
    const std::size_t count = in.Byte() % 9;
    for (std::size_t i = 0; i < count; ++i)
        values[i] = in.I64();
    LVByteRangeArray ranges;
    try {
        ranges.SetFromPairs(values, count);
    } catch (const LVException&) {
        return;
    }
    ContentsSpan span{};
    GetOwnStampContentsSpan(ranges, false, span);
    GetOwnStampContentsSpan(ranges, true, span);
    GetDocTimeStampContentsSpan(ranges, span);
}

// The content text is what follows the parameters.
void LocateSlots(FuzzInput& in) {
    const int mode = in.Byte() % 3; // 2: an unknown mode
    const int zone = in.I32();
    const int dateFormat = static_cast<std::int8_t>(in.Byte());
    const int timeFormat = static_cast<std::int8_t>(in.Byte());
    const int timeLength = in.I32();
    const std::string content = in.RestString();
    int dateSlot = -1, timeSlot = -1, end = -1;
    try {
        LocateSealTextSlots(content.c_str(), mode, zone, dateFormat, timeFormat, dateSlot, timeSlot, end);
        if (dateSlot < 0 || timeSlot < dateSlot || end < timeSlot) std::abort();
        if (mode == 1 && static_cast<std::size_t>(end) > content.size()) std::abort();
    } catch (const LVException&) {
    } catch (const CException&) {
        // A zone offset that puts the current time outside the formattable years.
    }
    MakeDatePadding(dateFormat, content.substr(0, 64));
    MakeTimePadding(timeLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    std::string_view digits(reinterpret_cast<const char*>(data), size);
    ReadContents(digits);
    FuzzInput in(data, size);
    ReadSpans(in);
    LocateSlots(in);
    return 0;
}
