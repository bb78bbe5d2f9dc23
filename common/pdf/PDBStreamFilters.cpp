// The simple stream filters: ASCIIHexDecode, ASCII85Decode, RunLengthDecode and LZWDecode. Each
// reads its input once; output grows only while it stays under the caller's cap.
#include "PDBStream.h"
#include "PDFEngineUtil.h"

#include <algorithm>
#include <array>

using pdfengine::ThrowPdf;

namespace {

// Appends count bytes, refusing output past limit.
void Append(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t count, std::uint64_t limit) {
    if (out.size() + count > limit) {
        std::vector<std::uint8_t>().swap(out);
        pdfengine::ThrowNoMemory();
    }
    out.insert(out.end(), bytes, bytes + count);
}

} // namespace

std::size_t AsciiHexDecode(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t capacity) {
    const std::uint8_t* p = data;
    const std::uint8_t* end = p + length;
    std::size_t written = 0;
    auto nextDigit = [&](int& value) -> bool { // false at the end or at ">"
        while (p < end && pdfengine::IsPdfWhitespace(*p))
            ++p;
        if (p == end || *p == '>') return false;
        value = pdfengine::HexValue(*p);
        if (value < 0) ThrowPdf("invalid hex char");
        ++p;
        return true;
    };
    while (written < capacity) {
        int first = 0;
        if (!nextDigit(first)) break;
        int second = 0;
        bool pair = nextDigit(second);
        out[written++] = static_cast<std::uint8_t>(first * 16 + second);
        if (!pair) break;
    }
    return written;
}

void Ascii85Decode(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length, std::uint64_t limit) {
    out.clear();
    out.reserve(length / 5 * 4 + 4 <= limit ? length / 5 * 4 + 4 : 0);
    std::uint64_t group = 0;
    int count = 0;
    auto flush = [&](int digits) {
        // A short group is padded with the highest digit, and gives one byte less than its digits.
        for (int i = digits; i < 5; ++i)
            group = group * 85 + 84;
        if (group > 0xFFFFFFFFull) ThrowPdf("ascii85 group out of range");
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(group >> 24), static_cast<std::uint8_t>(group >> 16),
                                       static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(group)};
        Append(out, bytes, static_cast<std::size_t>(digits - 1), limit);
        group = 0;
        count = 0;
    };
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = data[i];
        if (pdfengine::IsPdfWhitespace(c)) continue;
        if (c == '~') break;
        if (c == 'z' && count == 0) {
            const std::uint8_t zeros[4] = {0, 0, 0, 0};
            Append(out, zeros, 4, limit);
            continue;
        }
        if (c < '!' || c > 'u') ThrowPdf("invalid ascii85 char");
        group = group * 85 + static_cast<std::uint64_t>(c - '!');
        if (++count == 5) flush(5);
    }
    if (count == 1) ThrowPdf("ascii85 group of one character");
    if (count > 1) flush(count);
}

void RunLengthDecode(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length,
                     std::uint64_t limit) {
    out.clear();
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t run = data[i++];
        if (run == 128) break;
        if (run < 128) {
            const std::size_t count = std::min<std::size_t>(run + 1u, length - i);
            Append(out, data + i, count, limit);
            i += count;
        } else {
            if (i == length) break;
            const std::size_t count = 257u - run;
            if (out.size() + count > limit) {
                std::vector<std::uint8_t>().swap(out);
                pdfengine::ThrowNoMemory();
            }
            out.insert(out.end(), count, data[i++]);
        }
    }
}

void LzwDecode(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length, int earlyChange,
               std::uint64_t limit) {
    constexpr int kClear = 256, kEnd = 257, kTableSize = 4096;
    // Each code stands for the string of its prefix code followed by one byte.
    struct Code {
        std::int16_t prefix;
        std::uint8_t last;
        std::uint8_t first;
        std::uint16_t length;
    };
    std::array<Code, kTableSize> table;
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = {-1, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 1};
    const int early = earlyChange == 0 ? 0 : 1;
    out.clear();
    int next = 258;
    int width = 9;
    int previous = -1;
    std::uint32_t bits = 0;
    int held = 0;
    std::size_t at = 0;
    // Writes a code's string at the end of the output, from its last byte back to its first.
    auto emit = [&](int code) {
        const Code& c = table[static_cast<std::size_t>(code)];
        if (out.size() + c.length > limit) {
            std::vector<std::uint8_t>().swap(out);
            pdfengine::ThrowNoMemory();
        }
        out.resize(out.size() + c.length);
        std::size_t pos = out.size();
        for (int k = code; k >= 0; k = table[static_cast<std::size_t>(k)].prefix)
            out[--pos] = table[static_cast<std::size_t>(k)].last;
    };
    for (;;) {
        while (held < width && at < length) {
            bits = (bits << 8) | data[at++];
            held += 8;
        }
        if (held < width) break; // the data ends without its end code
        const int code = static_cast<int>((bits >> (held - width)) & ((1u << width) - 1u));
        held -= width;
        if (code == kClear) {
            next = 258;
            width = 9;
            previous = -1;
            continue;
        }
        if (code == kEnd) break;
        if (previous < 0) {
            if (code > 255) ThrowPdf("invalid LZW code");
            emit(code);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kTableSize)) ThrowPdf("invalid LZW code");
        if (next < kTableSize) {
            // The new code is the previous string and the first byte of this one (of itself when
            // this code is the one being made).
            const Code& p = table[static_cast<std::size_t>(previous)];
            const std::uint8_t first = code == next ? p.first : table[static_cast<std::size_t>(code)].first;
            table[static_cast<std::size_t>(next)] = {static_cast<std::int16_t>(previous), first, p.first,
                                                     static_cast<std::uint16_t>(p.length + 1)};
            ++next;
        }
        emit(code);
        previous = code;
        if (next + early >= (1 << width) && width < 12) ++width;
    }
}
